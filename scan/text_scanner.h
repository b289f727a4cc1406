// SPDX-License-Identifier: MIT
#pragma once
// Finds the stored cipher texts in any bytes, given in pieces: sealed texts by their
// tag, old-format texts by trying each Base64 run under the old-format key. Memory
// stays bounded whatever the size of the input: runs longer than a bound are read
// again from their source to be tried.
#include "crypt/block_cipher.h"
#include "seal/sealed_format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tavo::scan {

enum class TFoundFormat : std::uint8_t {
    Legacy,          // decrypts under the old-format key to a text in the code page
    Sealed,          // a sealed tag and a key id
    SealedMalformed, // a sealed tag without a readable key id, or of no known version
    // Framed as an old-format text under the key, but its bytes are no text in the
    // code page: one made with --binary, or a token that passes by chance. Found only
    // where TScanKeys asks, for a check that must miss nothing.
    LegacyNotText,
};

// How the characters of a text lie in the bytes.
enum class TLayout : std::uint8_t { Bytes, Utf16LE, Utf16BE };

struct TFoundText {
    TFoundFormat format = TFoundFormat::Legacy;
    TLayout layout = TLayout::Bytes;
    std::uint64_t offset = 0; // of its first byte (its first code unit in UTF-16)
    std::uint64_t line = 1;   // LF, CR LF and a lone CR each end a line
    std::optional<TSealKeyId> keyId;
};

struct TScanKeys {
    // Old-format texts are looked for only under a key.
    std::optional<TCipherKey> legacyKey;
    std::string codePage = "CP936";
    bool reportNotTexts = false; // TFoundFormat::LegacyNotText too
};

// Reads the source again from offset on, handing take its bytes in pieces until take
// returns false or the source ends; false when it cannot be read.
using TReadAgain = std::function<bool(
    std::uint64_t offset, const std::function<bool(std::span<const std::uint8_t>)>& take)>;

// Base64 runs kept whole in memory to be tried; a longer one is read again.
inline constexpr std::size_t kKeptRunLimit = 1 << 20;

class TTextScanner {
  public:
    TTextScanner(const TScanKeys& keys, std::function<void(const TFoundText&)> found,
                 TReadAgain readAgain = {});
    ~TTextScanner();
    TTextScanner(const TTextScanner&) = delete;
    TTextScanner& operator=(const TTextScanner&) = delete;

    void Update(std::span<const std::uint8_t> bytes);
    void Finish();

  private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// Whether plain is a text in the code page: valid in it, and no control character
// but tab, CR and LF (what a wrong key cannot fake, as recrypt checks).
bool IsTextInCodePage(std::span<const std::uint8_t> plain, const std::string& codePage);

} // namespace tavo::scan
