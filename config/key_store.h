// SPDX-License-Identifier: MIT
#pragma once
// The key store: the current key and where it comes from, the keys it replaced
// (kept beside the default key file), among them the old-format key; how they are
// checked, read, rotated and retired, and how a new key file is made. No message
// ever contains a key or a part of it.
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

// The places the current key may come from; the first one present wins, in this
// order. Only the default key file has kept keys beside it.
struct TKeySources {
    std::optional<std::filesystem::path> commandLineKeyFile; // --key-file
    bool hasKeyVariable = false; // TAVOCRYPT_TEXTKEY is set (read where the key is loaded)
    std::optional<std::filesystem::path> keyFileVariable; // TAVOCRYPT_KEY_FILE
    std::filesystem::path defaultKeyFile;                 // in ConfigDirectory()
    std::string commandLineOption = "--key-file";         // the option that named it, for messages
};

TKeySources KeySourcesFromEnvironment();
std::filesystem::path DefaultKeyFile();

struct TLoadedKey {
    TCipherKey key;
    TText origin{""}; // "the environment variable TAVOCRYPT_TEXTKEY" or "key file PATH"
    ~TLoadedKey();
};

// Reads the current key from the first source present. Throws EKeyStoreException.
TLoadedKey LoadTextKey(const TKeySources& sources);

// The default key store: the key file and, beside it in a folder of their own, the
// keys it replaced (each a key file, 0600), one of them the old-format key: the key
// that was current when the store was first rotated, under which old-format texts
// are read and made from then on. A store of the key file alone is valid as well.
inline constexpr const char* kKeptKeysFolderName = "keys";
inline constexpr const char* kLegacyKeyName = "old-format.key";

struct TKeptKey {
    std::filesystem::path path;
    TCipherKey key{};
    std::int64_t madeAt = 0; // when it was made: its file's time
    bool isLegacyKey = false;
    // Other files that hold the same key (left so by older versions): one id, all of
    // them retired with it.
    std::vector<std::filesystem::path> alsoAt;
    ~TKeptKey();
};

struct TKeyStore {
    TLoadedKey current;
    std::int64_t currentMadeAt = 0;
    std::int64_t currentMadeAtNanoseconds = 0;
    std::vector<TKeptKey> kept;  // the default store's alone
    bool isDefaultStore = false; // the key is the default key file's
    // Kept files that hold the current key: the copy a rotation kept before it was
    // stopped, which is no other key (the next rotation keeps it).
    std::vector<std::filesystem::path> keptCurrent;
};

// The current key from the first source present and, for the default key file, the
// kept keys beside it, each file read once. A damaged store (a kept key unreadable, open to others,
// another user's or malformed, a stray file in the folder, a configuration folder others may change) is
// refused, naming the file and the fix. What a stopped rotation or retire leaves (a temporary file,
// a kept copy of the current key) is passed over.
TKeyStore LoadKeyStore(const TKeySources& sources);

struct TRotation {
    TCipherKey replaced{};
    TCipherKey made{};
    bool keptAsLegacyKey = false;         // the first rotation of the store
    std::filesystem::path keyFile;        // the default key file, as named
    std::filesystem::path keptKeysFolder; // where the replaced key is kept
    ~TRotation();
};
// Makes a new current key for the default store and keeps the one it replaces (the
// first one kept is the old-format key). Rotations at the same moment wait for each
// other: each keeps the key the one before made. Refuses a key that comes from
// anywhere else, which is one key and cannot keep another. The replaced key is kept
// as a copy of its own, never a second name of the key file, and the new key is
// renamed into place (where a symbolic link as the key file leads): stopped at any
// step, the store reads whole, and the next rotation removes what was left.
TRotation RotateKeyStore(const TKeySources& sources);

// Takes the kept key's name away, then overwrites its file with zeros (unless
// another name still holds it) and removes it: stopped at any step, the store holds
// the key whole or not at all.
void RetireKeptKey(const TKeptKey& kept);

// The keys of a store, as the faces read and write texts under them. With
// oldTextsKey (the key the old texts were made under, given apart from the store),
// that key is read as well and is the old-format key in place of the store's.
TKeyRing KeyRingOf(const TKeyStore& store, const TCipherKey* oldTextsKey = nullptr);

// The process's own ring of these keys: config/text_key_ring.h.

// Makes a new random key file at path with mode 0600; with makeFolders (the default
// key file only), missing folders are made with mode 0700. Never replaces a file
// that exists. Throws EKeyStoreException.
void CreateKeyFile(const std::filesystem::path& path, bool makeFolders);

// 32 hexadecimal digits, either case, and nothing else.
bool ParseKeyText(std::string_view text, TCipherKey& key) noexcept;
// The content of a key file: the digits, optionally followed by one LF or CR LF.
bool ParseKeyFileText(std::string_view text, TCipherKey& key) noexcept;

} // namespace tavo
