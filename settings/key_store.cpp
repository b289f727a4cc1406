// SPDX-License-Identifier: MIT
#include "settings/key_store.h"

#include "crypt/string_transform.h"
#include "crypt/wipe.h"
#include "fileio/file_descriptor.h"
#include "settings/config_paths.h"
#include "settings/read_once.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavo {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeyHexDigits = 32;

std::string SystemError(int error) {
    return std::strerror(error);
}

int HexValue(char digit) noexcept {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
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
    // O_NONBLOCK: a FIFO put in the key file's place must not hang the program.
    const TFileDescriptor file = TFileDescriptor::Open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!file.IsOpen()) {
        const int error = errno;
        if (error == ENOENT) {
            const std::string message =
                "no key: the key file " + Quoted(path) + namedBy + " does not exist; " +
                (isDefault
                     ? std::string("create one with 'tavocrypt-cli key new', or set ") +
                           kKeyVariable + " or " + kKeyFileVariable
                     : "create one with 'tavocrypt-cli key new --key-file " + path.string() + "'");
            if (isDefault)
                throw EKeyFileMissing(message, path);
            throw EKeyStoreException(message);
        }
        throw EKeyStoreException("cannot open the key file " + Quoted(path) + namedBy + ": " +
                                 SystemError(error));
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        throw EKeyStoreException("cannot examine the key file " + Quoted(path) + ": " +
                                 SystemError(errno));
    if (!S_ISREG(status.st_mode))
        throw EKeyStoreException("the key file " + Quoted(path) + namedBy +
                                 " is not a regular file");
    if ((status.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0)
        throw EKeyStoreException("the key file " + Quoted(path) + " has mode " +
                                 ModeText(status.st_mode) +
                                 " and may be read or changed by others; it must be 0600 "
                                 "(readable by you alone): chmod 600 " +
                                 Quoted(path));

    TSecureBytes content;
    if (const int error = file.ReadAtMost(kKeyHexDigits + 2, content); error != 0)
        throw EKeyStoreException("cannot read the key file " + Quoted(path) + ": " +
                                 SystemError(error));
    TCipherKey key;
    if (!ParseKeyFileText(AsText(content), key)) {
        SecureWipeObject(key);
        throw EKeyStoreException("the key file " + Quoted(path) + namedBy +
                                 " is malformed: it must hold exactly 32 hexadecimal digits "
                                 "(the 16-byte key) and at most one line break");
    }
    return key;
}

// Fills key from the kernel's random source; returns 0 or the errno of the failure.
int FillRandom(TCipherKey& key) noexcept {
    for (std::size_t filled = 0; filled < key.size();) {
        const ssize_t count = ::getrandom(key.data() + filled, key.size() - filled, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        filled += static_cast<std::size_t>(count);
    }
    return 0;
}

// Makes the missing folders above path, each with mode 0700.
void MakeParentFolders(const fs::path& path) {
    const fs::path parent = path.parent_path();
    struct stat status {};
    if (parent.empty() || ::stat(parent.c_str(), &status) == 0)
        return;
    MakeParentFolders(parent);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
        throw EKeyStoreException("cannot make the folder " + Quoted(parent) +
                                 " for the key file: " + SystemError(errno));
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
    TFileDescriptor file =
        TFileDescriptor::Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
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
    int error = FillRandom(key);
    if (error == 0) {
        static constexpr char digits[] = "0123456789abcdef";
        for (std::size_t i = 0; i < key.size(); ++i) {
            text[2 * i] = digits[key[i] >> 4];
            text[2 * i + 1] = digits[key[i] & 15];
        }
        text[kKeyHexDigits] = '\n';
        error = file.WriteAll(AsBytes(std::string_view(text.data(), text.size())));
    }
    if (error == 0)
        error = ::fsync(file.Get()) != 0 ? errno : file.Close();
    SecureWipeObject(key);
    SecureWipeObject(text);
    if (error != 0) {
        ::unlink(path.c_str()); // no half-written key file is left behind
        throw EKeyStoreException("cannot write the key file " + Quoted(path) + ": " +
                                 SystemError(error));
    }
}

} // namespace tavo
