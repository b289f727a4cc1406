// SPDX-License-Identifier: MIT
#pragma once
// The sealed format: crypto_secretstream_xchacha20poly1305 from libsodium under keys
// derived from TextKey, carried as one line: the tag "{tavo2}", then standard
// Base64 of the key id, the stream header and the chunks. docs/FORMAT.md has the
// byte layout.
#include "crypt/base64.h"
#include "crypt/blank_rule.h"
#include "crypt/block_cipher.h"
#include "crypt/wipe.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <sodium.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

inline constexpr std::string_view kSealedTag = "{tavo2}";
// Every sealed tag begins so; the old format's texts never do ("{" is no Base64).
inline constexpr std::string_view kSealedTagStart = "{tavo";
inline constexpr std::size_t kSealedKeyIdBytes = 8;
// Plain bytes in every chunk but the last, which holds 0 to kSealedChunk - 1 bytes
// padded to a multiple of 16 (so 16 to kSealedChunk).
inline constexpr std::size_t kSealedChunk = 64 * 1024;
inline constexpr std::size_t kSealedPadBlock = 16;

using TSealKeyId = std::array<std::uint8_t, kSealedKeyIdBytes>;

// What TextKey gives the sealed format: the cipher key and the key id, each by
// keyed BLAKE2b with a context string of its own. Wiped when released.
struct TSealKeys {
    std::array<std::uint8_t, crypto_secretstream_xchacha20poly1305_KEYBYTES> cipherKey;
    TSealKeyId keyId;
    ~TSealKeys();
};
TSealKeys DeriveSealKeys(const TCipherKey& textKey);

// The key id as 16 lower-case hexadecimal digits: the same for a key on every
// machine, and inside every sealed text made under it.
std::string KeyIdText(const TCipherKey& textKey);
std::string KeyIdText(const TSealKeyId& keyId);

// The keys a sealed text may have been made under, found by the key id it names:
// the current key and the keys it replaced. Indexed, not tried in turn.
class TSealKeySet {
  public:
    explicit TSealKeySet(const TCipherKey& current);
    // Adds a key; one already in the set (by its id) is not added twice.
    void Add(const TCipherKey& key);
    const TSealKeys& Current() const noexcept { return current_; }
    // The keys of that id, or nullptr.
    const TSealKeys* Find(const TSealKeyId& keyId) const noexcept;
    std::size_t Size() const noexcept { return 1 + others_.size(); }

  private:
    TSealKeys current_;
    std::vector<TSealKeys> others_; // sorted by key id
};

// Base64 characters after the tag that hold the key id.
inline constexpr std::size_t kKeyIdCharacters = 12;
// The key id that a sealed text names, from its start: the tag and at least
// kKeyIdCharacters of Base64. Nothing where the start is not that of a sealed text
// of this version; whether the rest is sound, only reading it tells.
std::optional<TSealKeyId> KeyIdOfSealedText(std::string_view start) noexcept;

class TSealEncryptor {
  public:
    TSealEncryptor(const TCipherKey& textKey, TBlankRule blankRule);
    ~TSealEncryptor();
    TSealEncryptor(const TSealEncryptor&) = delete;
    TSealEncryptor& operator=(const TSealEncryptor&) = delete;
    void Update(std::span<const std::uint8_t> plain, TSecureBytes& text);
    void Finish(TSecureBytes& text);

  private:
    void Start(TSecureBytes& text);
    void Push(std::span<const std::uint8_t> plain, unsigned char tag, TSecureBytes& text);
    void Take(std::span<const std::uint8_t> plain, TSecureBytes& text);
    TSealKeys keys_;
    crypto_secretstream_xchacha20poly1305_state state_;
    TBlankHold blankHold_;
    TBase64Encoder base64_;
    TSecureBytes chunk_;  // plain bytes of the chunk being filled
    TSecureBytes sealed_; // one chunk's sealed bytes
    bool started_ = false;
};

// Reads one sealed text given in pieces; white space around it is passed over.
// Throws Exception with the codes TErrorCode::SealedMalformed, SealedUnknownVersion,
// SealedOtherKey and SealedDamaged.
class TSealDecryptor {
  public:
    explicit TSealDecryptor(const TCipherKey& textKey);
    // Reads a text made under any key of the set.
    explicit TSealDecryptor(std::shared_ptr<const TSealKeySet> keys);
    ~TSealDecryptor();
    TSealDecryptor(const TSealDecryptor&) = delete;
    TSealDecryptor& operator=(const TSealDecryptor&) = delete;
    void Update(std::span<const std::uint8_t> text, TSecureBytes& plain);
    void Finish(TSecureBytes& plain);

  private:
    void TakeTag(char character);
    void TakeBase64(std::string_view characters, TSecureBytes& plain);
    void TakeBytes(std::span<const std::uint8_t> bytes, TSecureBytes& plain);
    void Pull(std::span<const std::uint8_t> sealed, bool last, TSecureBytes& plain);
    std::shared_ptr<const TSealKeySet> keys_;
    crypto_secretstream_xchacha20poly1305_state state_;
    enum class TPlace { Before, Tag, Body, After } place_ = TPlace::Before;
    std::string tag_;
    std::string heldBase64_;     // the last group, which may hold padding
    TSecureBytes bytes_;         // decoded bytes not yet used
    TSecureBytes undelivered_;   // decoded bytes of the slice being read
    std::size_t base64Seen_ = 0; // Base64 characters decoded
    bool headerRead_ = false;
};

// A whole text at once: nothing for a blank text, as in the old format.
std::string SealString(std::string_view plain, const TCipherKey& textKey);
std::string UnsealString(std::string_view text, const TCipherKey& textKey);

} // namespace tavo
