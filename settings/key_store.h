// SPDX-License-Identifier: MIT
#pragma once
// The one configured key, TextKey: where it comes from, how it is checked, and how
// a new one is made. No message ever contains the key or a part of it.
#include "crypt/block_cipher.h"
#include "crypt/exceptions.h"
#include "formats/key_ring.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavo {

// The key cannot be had; the message names the source, the cause and the fix.
class EKeyStoreException : public Exception {
  public:
    explicit EKeyStoreException(const TText& message) : Exception(TErrorCode::KeyStore, message) {}
};

// The default key file does not exist (and nothing else names a key).
class EKeyFileMissing : public EKeyStoreException {
  public:
    EKeyFileMissing(const TText& message, std::filesystem::path path)
        : EKeyStoreException(message), path_(std::move(path)) {}
    const std::filesystem::path& Path() const noexcept { return path_; }

  private:
    std::filesystem::path path_;
};

inline constexpr const char* kKeyVariable = "TAVOCRYPT_TEXTKEY";
inline constexpr const char* kKeyFileVariable = "TAVOCRYPT_KEY_FILE";

// The places a key may come from; the first one present wins, in this order.
struct TKeySources {
    std::optional<std::filesystem::path> commandLineKeyFile; // --key-file
    bool hasKeyVariable = false;                             // TAVOCRYPT_TEXTKEY is set
    std::optional<std::filesystem::path> keyFileVariable;    // TAVOCRYPT_KEY_FILE
    std::filesystem::path defaultKeyFile;                    // in ConfigDirectory()
    std::string commandLineOption = "--key-file"; // the option that named it, for messages
};

TKeySources KeySourcesFromEnvironment();
std::filesystem::path DefaultKeyFile();

struct TLoadedKey {
    TCipherKey key;
    TText origin{""}; // "the environment variable TAVOCRYPT_TEXTKEY" or "key file PATH"
    ~TLoadedKey();
};

// Reads the key from the first source present. Throws EKeyStoreException.
TLoadedKey LoadTextKey(const TKeySources& sources);

// The default key store: the key file and, beside it in a folder of their own, the
// keys it replaced (each a key file, 0600), one of them the old-format key: the key
// that was current when the store was first rotated, under which old-format texts
// are read and made from then on. A store of the key file alone is valid as well.
inline constexpr const char* kKeptKeysFolderName = "keys";
inline constexpr const char* kOldFormatKeyName = "old-format.key";
std::filesystem::path KeptKeysFolder();

struct TKeptKey {
    std::filesystem::path path;
    TCipherKey key{};
    std::int64_t madeAt = 0; // when it was made: its file's time
    bool isOldFormatKey = false;
    ~TKeptKey();
};

struct TKeyStore {
    TLoadedKey current;
    std::int64_t currentMadeAt = 0;
    std::vector<TKeptKey> kept;  // the default store's alone
    bool isDefaultStore = false; // the key is the default key file's
};

// The key from the first source present and, for the default key file, the kept
// keys beside it. A damaged store (a kept key unreadable, open to others or
// malformed, a stray file in the folder) is refused, naming the file and the fix.
TKeyStore LoadKeyStore(const TKeySources& sources);

struct TRotation {
    TCipherKey replaced{};
    TCipherKey made{};
    ~TRotation();
};
// Makes a new current key for the default store and keeps the one it replaces (the
// first one kept is the old-format key). Rotations at the same moment wait for each
// other: each keeps the key the one before made. Refuses a key that comes from
// anywhere else, which is one key and cannot keep another.
TRotation RotateKeyStore(const TKeySources& sources);

// Overwrites the kept key's file with zeros and removes it.
void RetireKeptKey(const TKeptKey& kept);

// The keys of a store, as the faces read and write texts under them.
TKeyRing KeyRingOf(const TKeyStore& store);

// The keys from the environment's sources, read on first use (thread-safe) and kept
// for the life of the process. Throws EKeyStoreException every time when they could
// not be read.
std::shared_ptr<const TKeyRing> TextKeyRing();
// Reads the store again, once for the ring that was seen (a text under a key id it
// does not hold may be under a key made since): whether a ring other than seen is
// there now. A store that cannot be read now leaves the one read before.
bool ReloadTextKeyRing(const std::shared_ptr<const TKeyRing>& seen);

// Makes a new random key file at path with mode 0600; with makeFolders (the default
// key file only), missing folders are made with mode 0700. Never replaces a file
// that exists. Throws EKeyStoreException.
void CreateKeyFile(const std::filesystem::path& path, bool makeFolders);

// 32 hexadecimal digits, either case, and nothing else.
bool ParseKeyText(std::string_view text, TCipherKey& key) noexcept;
// The content of a key file: the digits, optionally followed by one LF or CR LF.
bool ParseKeyFileText(std::string_view text, TCipherKey& key) noexcept;

} // namespace tavo
