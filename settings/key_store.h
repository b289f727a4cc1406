// SPDX-License-Identifier: MIT
#pragma once
// The one configured key, TextKey: where it comes from, how it is checked, and how
// a new one is made. No message ever contains the key or a part of it.
#include "crypt/block_cipher.h"
#include "crypt/exceptions.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavo {

// The key cannot be had; the message names the source, the cause and the fix.
class EKeyStoreException : public Exception {
  public:
    explicit EKeyStoreException(const std::string& message)
        : Exception(TErrorCode::KeyStore, message) {}
};

// The default key file does not exist (and nothing else names a key).
class EKeyFileMissing : public EKeyStoreException {
  public:
    EKeyFileMissing(const std::string& message, std::filesystem::path path)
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
    std::string origin; // "TAVOCRYPT_TEXTKEY" or "key file PATH": for messages
    ~TLoadedKey();
};

// Reads the key from the first source present. Throws EKeyStoreException.
TLoadedKey LoadTextKey(const TKeySources& sources);

// The key from the environment's sources, read once on first use (thread-safe) and
// kept for the life of the process. Throws EKeyStoreException every time when it
// could not be read.
const TCipherKey& TextKey();

// Makes a new random key file at path with mode 0600; with makeFolders (the default
// key file only), missing folders are made with mode 0700. Never replaces a file
// that exists. Throws EKeyStoreException.
void CreateKeyFile(const std::filesystem::path& path, bool makeFolders);

// 32 hexadecimal digits, either case, and nothing else.
bool ParseKeyText(std::string_view text, TCipherKey& key) noexcept;
// The content of a key file: the digits, optionally followed by one LF or CR LF.
bool ParseKeyFileText(std::string_view text, TCipherKey& key) noexcept;

} // namespace tavo
