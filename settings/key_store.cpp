// SPDX-License-Identifier: MIT
#include "settings/key_store.h"

#include "crypt/hex.h"
#include "crypt/string_transform.h"
#include "crypt/wipe.h"
#include "fileio/file_content.h"
#include "platform/file.h"
#include "platform/system.h"
#include "settings/config_paths.h"
#include "settings/read_once.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavo {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeyHexDigits = 32;

std::string SystemError(int error) {
    return std::strerror(error);
}

// A path given where a key file is named that is itself a well-formed key: never
// echoed, since messages end up in logs.
void RefuseKeyAsPath(const fs::path& path, const std::string& namedBy) {
    TCipherKey key;
    const bool isKey = ParseKeyText(path.native(), key);
    SecureWipeObject(key);
    if (isKey)
        throw EKeyStoreException("the key file name" + namedBy +
                                 " is 32 hexadecimal digits, a key rather than the path of a "
                                 "key file; give the path of the file that holds the key (" +
                                 kKeyVariable + " takes the key itself)");
}

TCipherKey ReadKeyFile(const fs::path& path, const std::string& namedBy, bool isDefault) {
    RefuseKeyAsPath(path, namedBy);
    const TFileContent content = ReadRegularFile(path, kKeyHexDigits + 2);
    switch (content.outcome) {
    case TFileContent::TOutcome::Missing: {
        const std::string message =
            "no key: the key file " + Quoted(path) + namedBy + " does not exist; " +
            (isDefault
                 ? std::string("create one with 'tavocrypt-cli key new', or set ") + kKeyVariable +
                       " or " + kKeyFileVariable
                 : "create one with 'tavocrypt-cli key new --key-file " + path.string() + "'");
        if (isDefault)
            throw EKeyFileMissing(message, path);
        throw EKeyStoreException(message);
    }
    case TFileContent::TOutcome::Failed:
        throw EKeyStoreException(
            (content.step == TFileContent::TStep::Open      ? "cannot open the key file "
             : content.step == TFileContent::TStep::Examine ? "cannot examine the key file "
                                                            : "cannot read the key file ") +
            Quoted(path) + (content.step == TFileContent::TStep::Open ? namedBy : "") + ": " +
            SystemError(content.error));
    case TFileContent::TOutcome::NotRegular:
        throw EKeyStoreException("the key file " + Quoted(path) + namedBy +
                                 " is not a regular file");
    case TFileContent::TOutcome::Read:
        break;
    }
    if (content.status.othersMayAccess)
        throw EKeyStoreException("the key file " + Quoted(path) + " has mode " +
                                 platform::PermissionsText(content.status.permissions) +
                                 " and may be read or changed by others; it must be 0600 "
                                 "(readable by you alone): chmod 600 " +
                                 Quoted(path));

    TCipherKey key;
    if (!ParseKeyFileText(AsText(content.bytes), key)) {
        SecureWipeObject(key);
        throw EKeyStoreException("the key file " + Quoted(path) + namedBy +
                                 " is malformed: it must hold exactly 32 hexadecimal digits "
                                 "(the 16-byte key) and at most one line break");
    }
    return key;
}

// Makes the missing folders above path, each with mode 0700.
void MakeParentFolders(const fs::path& path) {
    const fs::path parent = path.parent_path();
    std::error_code failure;
    if (parent.empty() || fs::exists(parent, failure))
        return;
    MakeParentFolders(parent);
    if (const int error = platform::MakeFolder(parent, 0700); error != 0 && error != EEXIST)
        throw EKeyStoreException("cannot make the folder " + Quoted(parent) +
                                 " for the key file: " + SystemError(error));
}

} // namespace

bool ParseKeyText(std::string_view text, TCipherKey& key) noexcept {
    if (text.size() != kKeyHexDigits)
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        key[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

bool ParseKeyFileText(std::string_view text, TCipherKey& key) noexcept {
    return ParseKeyText(WithoutFinalLineBreak(text), key);
}

TLoadedKey::~TLoadedKey() {
    SecureWipeObject(key);
}

fs::path DefaultKeyFile() {
    return ConfigDirectory() / "textkey";
}

TKeySources KeySourcesFromEnvironment() {
    TKeySources sources;
    sources.hasKeyVariable = EnvironmentValue(kKeyVariable).has_value();
    if (auto path = EnvironmentValue(kKeyFileVariable))
        sources.keyFileVariable = fs::path(*path);
    sources.defaultKeyFile = DefaultKeyFile();
    return sources;
}

TLoadedKey LoadTextKey(const TKeySources& sources) {
    TLoadedKey loaded;
    if (sources.commandLineKeyFile) {
        loaded.key = ReadKeyFile(*sources.commandLineKeyFile,
                                 " (given by " + sources.commandLineOption + ")", false);
        loaded.origin = "key file " + Quoted(*sources.commandLineKeyFile);
    } else if (sources.hasKeyVariable) {
        const char* value = std::getenv(kKeyVariable);
        if (value == nullptr || !ParseKeyText(value, loaded.key))
            throw EKeyStoreException(std::string("the environment variable ") + kKeyVariable +
                                     " is malformed: it must hold exactly 32 hexadecimal digits "
                                     "(the 16-byte key)");
        loaded.origin = std::string("the environment variable ") + kKeyVariable;
    } else if (sources.keyFileVariable) {
        loaded.key = ReadKeyFile(*sources.keyFileVariable,
                                 std::string(" (given by ") + kKeyFileVariable + ")", false);
        loaded.origin = "key file " + Quoted(*sources.keyFileVariable);
    } else {
        loaded.key = ReadKeyFile(sources.defaultKeyFile, "", true);
        loaded.origin = "key file " + Quoted(sources.defaultKeyFile);
    }
    return loaded;
}

const TCipherKey& TextKey() {
    return ReadOnce<EKeyStoreException>([] { return LoadTextKey(KeySourcesFromEnvironment()); })
        .key;
}

void CreateKeyFile(const fs::path& path, bool makeFolders) {
    RefuseKeyAsPath(path, "");
    if (makeFolders)
        MakeParentFolders(path);
    TFileDescriptor file = platform::OpenFile(path, platform::TOpen::CreateNew, 0600);
    if (!file.IsOpen()) {
        const int error = errno;
        if (error == ENOENT && !makeFolders) {
            const std::string folder = Quoted(path.has_parent_path() ? path.parent_path() : ".");
            throw EKeyStoreException("cannot create the key file " + Quoted(path) +
                                     ": the folder " + folder +
                                     " does not exist; make it first: mkdir -m 700 " + folder);
        }
        if (error == EEXIST)
            throw EKeyStoreException(
                "the key file " + Quoted(path) +
                " exists already; it is never replaced, since texts encrypted under it could "
                "no longer be decrypted");
        throw EKeyStoreException("cannot create the key file " + Quoted(path) + ": " +
                                 SystemError(error));
    }

    TCipherKey key;
    std::array<char, kKeyHexDigits + 1> text{};
    int error = platform::FillRandom(key);
    if (error == 0) {
        WriteHex(key, text.data());
        text[kKeyHexDigits] = '\n';
        error = file.WriteAll(AsBytes(std::string_view(text.data(), text.size())));
    }
    if (error == 0)
        error = platform::SyncToDisk(file);
    if (error == 0)
        error = file.Close();
    SecureWipeObject(key);
    SecureWipeObject(text);
    if (error != 0) {
        platform::RemoveFile(path); // no half-written key file is left behind
        throw EKeyStoreException("cannot write the key file " + Quoted(path) + ": " +
                                 SystemError(error));
    }
}

} // namespace tavo
