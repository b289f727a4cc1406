// SPDX-License-Identifier: MIT
#include "settings/key_store.h"

#include "crypt/hex.h"
#include "crypt/string_transform.h"
#include "crypt/wipe.h"
#include "fileio/file_content.h"
#include "platform/file.h"
#include "platform/system.h"
#include "settings/config_paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
    std::string text = path.string(); // a key, perhaps: wiped
    const bool isKey = ParseKeyText(text, key);
    SecureWipe(text.data(), text.size());
    SecureWipeObject(key);
    if (isKey)
        throw EKeyStoreException("the key file name" + namedBy +
                                 " is 32 hexadecimal digits, a key rather than the path of a "
                                 "key file; give the path of the file that holds the key (" +
                                 kKeyVariable + " takes the key itself)");
}

TCipherKey ReadKeyFile(const fs::path& path, const std::string& namedBy, bool isDefault,
                       std::int64_t* madeAt = nullptr) {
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
        throw EKeyStoreException("the key file " + Quoted(path) + " " +
                                 platform::OpenAccessText(content.status) +
                                 " and may be read or changed by others; it must be " +
                                 platform::PrivateAccessText(platform::TFileKind::Regular) + ": " +
                                 platform::MakePrivateCommand(path, platform::TFileKind::Regular));

    if (madeAt)
        *madeAt = content.status.modifiedAt;
    TCipherKey key;
    if (!ParseKeyFileText(AsText(content.bytes), key)) {
        SecureWipeObject(key);
        throw EKeyStoreException("the key file " + Quoted(path) + namedBy +
                                 " is malformed: it must hold exactly 32 hexadecimal digits "
                                 "(the 16-byte key) and at most one line break");
    }
    return key;
}

// A new random key into a file just made, written through to the disk and closed;
// 0 or the errno.
int WriteNewKey(TFileDescriptor& file, TCipherKey& key) {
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
    SecureWipeObject(text);
    return error;
}

bool IsDefaultStore(const TKeySources& sources) {
    return !sources.commandLineKeyFile && !sources.hasKeyVariable && !sources.keyFileVariable;
}

std::string RandomHex(std::size_t bytes) {
    std::array<std::uint8_t, 16> random{};
    std::array<char, 33> text{};
    platform::FillRandom(std::span(random).first(bytes));
    WriteHex(std::span<const std::uint8_t>(random).first(bytes), text.data());
    return std::string(text.data(), 2 * bytes);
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

TKeyRing KeyRingOf(const TKeyStore& store) {
    std::vector<TCipherKey> kept;
    const TCipherKey* oldFormat = nullptr;
    for (const TKeptKey& key : store.kept) {
        kept.push_back(key.key);
        if (key.isOldFormatKey)
            oldFormat = &key.key;
    }
    TKeyRing ring(store.current.key, kept, oldFormat);
    for (TCipherKey& key : kept)
        SecureWipeObject(key);
    return ring;
}

namespace {

struct TRingCache {
    std::mutex mutex;
    std::shared_ptr<const TKeyRing> ring;
    std::string failure;
    bool read = false;
};

TRingCache& RingCache() {
    static TRingCache cache;
    return cache;
}

std::shared_ptr<const TKeyRing> ReadTextKeyRing() {
    return std::make_shared<const TKeyRing>(KeyRingOf(LoadKeyStore(KeySourcesFromEnvironment())));
}

} // namespace

std::shared_ptr<const TKeyRing> TextKeyRing() {
    TRingCache& cache = RingCache();
    const std::lock_guard hold(cache.mutex);
    if (!cache.read) {
        try {
            cache.ring = ReadTextKeyRing();
        } catch (const EKeyStoreException& failure) {
            cache.failure = failure.what();
        }
        cache.read = true;
    }
    if (!cache.ring)
        throw EKeyStoreException(cache.failure);
    return cache.ring;
}

bool ReloadTextKeyRing(const std::shared_ptr<const TKeyRing>& seen) {
    TRingCache& cache = RingCache();
    const std::lock_guard hold(cache.mutex);
    if (cache.ring != seen)
        return true; // another thread read it again meanwhile
    try {
        cache.ring = ReadTextKeyRing();
    } catch (const EKeyStoreException&) {
        return false;
    }
    return true;
}

TKeptKey::~TKeptKey() {
    SecureWipeObject(key);
}

TRotation::~TRotation() {
    SecureWipeObject(replaced);
    SecureWipeObject(made);
}

fs::path KeptKeysFolder() {
    return ConfigDirectory() / kKeptKeysFolderName;
}

TKeyStore LoadKeyStore(const TKeySources& sources) {
    TKeyStore store;
    store.current = LoadTextKey(sources);
    if (!IsDefaultStore(sources))
        return store;
    store.isDefaultStore = true;
    ReadKeyFile(sources.defaultKeyFile, "", true, &store.currentMadeAt);
    const fs::path folder = sources.defaultKeyFile.parent_path() / kKeptKeysFolderName;
    platform::TFileStatus status;
    if (const int error = platform::StatusOfName(folder, status); error != 0)
        throw EKeyStoreException("cannot examine the folder of kept keys " + Quoted(folder) + ": " +
                                 SystemError(error));
    if (status.kind == platform::TFileKind::Missing)
        return store;
    if (status.kind != platform::TFileKind::Folder)
        throw EKeyStoreException("the folder of kept keys " + Quoted(folder) +
                                 " is not a folder; move it elsewhere");
    if (status.othersMayAccess)
        throw EKeyStoreException("the folder of kept keys " + Quoted(folder) + " " +
                                 platform::OpenAccessText(status) +
                                 " and may be read or changed by others; it must be " +
                                 platform::PrivateAccessText(platform::TFileKind::Folder) + ": " +
                                 platform::MakePrivateCommand(folder, platform::TFileKind::Folder));
    std::vector<std::string> names;
    if (const int error = platform::ListFolder(folder, names); error != 0)
        throw EKeyStoreException("cannot read the folder of kept keys " + Quoted(folder) + ": " +
                                 SystemError(error));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name == "lock")
            continue;
        if (!name.ends_with(".key") || name.size() == 4)
            throw EKeyStoreException(
                "the folder of kept keys " + Quoted(folder) + " holds " + Quoted(name) +
                ", which is no kept key (they are named NAME.key): move it elsewhere");
        TKeptKey& kept = store.kept.emplace_back();
        kept.path = folder / name;
        kept.key = ReadKeyFile(kept.path, " (a kept key)", false, &kept.madeAt);
        kept.isOldFormatKey = name == kOldFormatKeyName;
    }
    return store;
}

TRotation RotateKeyStore(const TKeySources& sources) {
    if (!IsDefaultStore(sources))
        throw EKeyStoreException(
            "key rotate works on the key store of " + Quoted(sources.defaultKeyFile) +
            " and the keys it keeps beside it; " +
            (sources.commandLineKeyFile ? "--key-file"
             : sources.hasKeyVariable   ? kKeyVariable
                                        : kKeyFileVariable) +
            " names a key of its own, which keeps no other: leave it out to rotate the store");
    const fs::path folder = sources.defaultKeyFile.parent_path() / kKeptKeysFolderName;
    if (const int error = platform::MakeFolder(folder, 0700); error != 0 && error != EEXIST)
        throw EKeyStoreException("cannot make the folder of kept keys " + Quoted(folder) + ": " +
                                 SystemError(error));
    // One rotation at a time: the next one keeps the key this one makes.
    const TFileDescriptor lock =
        platform::OpenFile(folder / "lock", platform::TOpen::OpenOrCreate, 0600);
    if (!lock.IsOpen() || platform::LockExclusively(lock) != 0)
        throw EKeyStoreException("cannot lock the key store in " + Quoted(folder) + ": " +
                                 SystemError(errno));
    const TKeyStore store = LoadKeyStore(sources);
    const bool hasOldFormatKey =
        std::any_of(store.kept.begin(), store.kept.end(),
                    [](const TKeptKey& kept) { return kept.isOldFormatKey; });
    // The replaced key keeps its file (a second name for it), and so its time.
    for (int attempt = 0;; ++attempt) {
        const fs::path keptAs =
            folder / (hasOldFormatKey ? "kept-" + RandomHex(6) + ".key" : kOldFormatKeyName);
        const int error = platform::LinkFile(sources.defaultKeyFile, keptAs);
        if (error == 0)
            break;
        if (error != EEXIST || !hasOldFormatKey || attempt == 10)
            throw EKeyStoreException("cannot keep the current key as " + Quoted(keptAs) + ": " +
                                     SystemError(error));
    }
    std::string pattern = (sources.defaultKeyFile.parent_path() / ".textkey-XXXXXX").string();
    TFileDescriptor file;
    {
        const platform::TBlockedSignals blocked;
        file = platform::CreateUniqueFile(pattern);
        if (file.IsOpen())
            platform::SetTemporaryFileToRemove(pattern.c_str());
    }
    if (!file.IsOpen())
        throw EKeyStoreException("cannot make the new key file beside " +
                                 Quoted(sources.defaultKeyFile) + ": " + SystemError(errno));
    TRotation rotation;
    rotation.replaced = store.current.key;
    int error = WriteNewKey(file, rotation.made);
    if (error == 0)
        error = platform::ReplaceFile(platform::PathFromText(pattern), sources.defaultKeyFile);
    {
        const platform::TBlockedSignals blocked;
        if (error != 0)
            platform::RemoveFile(platform::PathFromText(pattern));
        platform::SetTemporaryFileToRemove(nullptr);
    }
    if (error != 0)
        throw EKeyStoreException("cannot write the new key file " + Quoted(sources.defaultKeyFile) +
                                 ": " + SystemError(error) +
                                 "; the current key stays as it was, and is kept as well");
    return rotation;
}

void RetireKeptKey(const TKeptKey& kept) {
    if (const int error = platform::WipeAndRemoveFile(kept.path); error != 0)
        throw EKeyStoreException("cannot remove the kept key " + Quoted(kept.path) + ": " +
                                 SystemError(error));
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
    const int error = WriteNewKey(file, key);
    SecureWipeObject(key);
    if (error != 0) {
        platform::RemoveFile(path); // no half-written key file is left behind
        throw EKeyStoreException("cannot write the key file " + Quoted(path) + ": " +
                                 SystemError(error));
    }
}

} // namespace tavo
