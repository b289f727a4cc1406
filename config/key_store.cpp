// SPDX-License-Identifier: MIT
#include "config/key_store.h"

#include "config/config_paths.h"
#include "crypt/hex.h"
#include "crypt/string_transform.h"
#include "crypt/wipe.h"
#include "fileio/file_content.h"
#include "i18n/messages.h"
#include "platform/file.h"
#include "platform/system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavo {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeyHexDigits = 32;

// What a file open to others gets: how it is open, how it must be, and the command
// that makes it so.
TText OpenToOthers(const char* english, const fs::path& path, const platform::TFileStatus& status,
                   platform::TFileKind kind) {
    return Message(english,
                   {{"path", Quoted(path)},
                    {"access", Message(platform::OpenAccessText(status),
                                       {{"mode", platform::PermissionsText(status.permissions)}})},
                    {"private", Message(platform::PrivateAccessText(kind))},
                    {"command", platform::MakePrivateCommand(path, kind)}});
}

// A path given where a key file is named that is itself a well-formed key: never
// echoed, since messages end up in logs.
void RefuseKeyAsPath(const fs::path& path, const TText& namedBy) {
    TCipherKey key;
    std::string text = path.string(); // a key, perhaps: wiped
    const bool isKey = ParseKeyText(text, key);
    SecureWipe(text.data(), text.size());
    SecureWipeObject(key);
    if (isKey)
        throw EKeyStoreException(
            Message("the key file name{named_by} is 32 hexadecimal digits, a key rather than the "
                    "path of a key file; give the path of the file that holds the key ({variable} "
                    "takes the key itself)",
                    {{"named_by", namedBy}, {"variable", kKeyVariable}}));
}

TCipherKey ReadKeyFile(const fs::path& path, const TText& namedBy, bool isDefault,
                       platform::TFileStatus* made = nullptr) {
    RefuseKeyAsPath(path, namedBy);
    const TFileContent content = ReadRegularFile(path, kKeyHexDigits + 2);
    switch (content.outcome) {
    case TFileContent::TOutcome::Missing: {
        const TText message =
            isDefault
                ? Message("no key: the key file {path}{named_by} does not exist; create one with "
                          "'tavocrypt-cli key new', or set {key_variable} or {file_variable}",
                          {{"path", Quoted(path)},
                           {"named_by", namedBy},
                           {"key_variable", kKeyVariable},
                           {"file_variable", kKeyFileVariable}})
                // The command to type, as the user's shell takes it.
                : Message(platform::InUsersDialect(
                              N_("no key: the key file {path}{named_by} does not exist; create "
                                 "one with 'tavocrypt-cli key new --key-file {file}'"),
                              N_("no key: the key file {path}{named_by} does not exist; create "
                                 "one with: tavocrypt-cli key new --key-file {path}")),
                          {{"path", Quoted(path)}, {"named_by", namedBy}, {"file", path.string()}});
        if (isDefault)
            throw EKeyFileMissing(message, path);
        throw EKeyStoreException(message);
    }
    case TFileContent::TOutcome::Failed:
        throw EKeyStoreException(
            Message(content.step == TFileContent::TStep::Open
                        ? N_("cannot open the key file {path}{named_by}: {reason}")
                    : content.step == TFileContent::TStep::Examine
                        ? N_("cannot examine the key file {path}: {reason}")
                        : N_("cannot read the key file {path}: {reason}"),
                    {{"path", Quoted(path)},
                     {"named_by", namedBy},
                     {"reason", SystemError(content.error)}}));
    case TFileContent::TOutcome::NotRegular:
        throw EKeyStoreException(Message("the key file {path}{named_by} is not a regular file",
                                         {{"path", Quoted(path)}, {"named_by", namedBy}}));
    case TFileContent::TOutcome::Read:
        break;
    }
    if (content.status.othersMayAccess)
        throw EKeyStoreException(
            OpenToOthers(N_("the key file {path} {access} and may be read or changed by others; "
                            "it must be {private}: {command}"),
                         path, content.status, platform::TFileKind::Regular));
    // Root as well: whoever owns the file may put a key of their choosing in it.
    if (content.status.ownedByOthers)
        throw EKeyStoreException(
            Message("the key file {path}{named_by} belongs to another user, who may put a key of "
                    "their choosing in it; it must be yours: {command}",
                    {{"path", Quoted(path)},
                     {"named_by", namedBy},
                     {"command", platform::MakeOwnCommand(path)}}));

    if (made)
        *made = content.status;
    TCipherKey key;
    if (!ParseKeyFileText(AsText(content.bytes), key)) {
        SecureWipeObject(key);
        throw EKeyStoreException(
            Message("the key file {path}{named_by} is malformed: it must hold exactly 32 "
                    "hexadecimal digits (the 16-byte key) and at most one line break",
                    {{"path", Quoted(path)}, {"named_by", namedBy}}));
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

TText GivenBy(std::string_view source) {
    return Message(" (given by {source})", {{"source", std::string(source)}});
}

TText KeyFileOrigin(const fs::path& path) {
    return Message("key file {path}", {{"path", Quoted(path)}});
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
        throw EKeyStoreException(
            Message("cannot make the folder {folder} for the key file: {reason}",
                    {{"folder", Quoted(parent)}, {"reason", SystemError(error)}}));
}

// The temporary names of the store: a kept copy being written (in keys/), a kept key
// being retired (in keys/), a new key file being written (beside the key file).
constexpr std::string_view kKeepingPrefix = ".kept-";
constexpr std::string_view kRetiringPrefix = ".retired-";
constexpr std::string_view kNewKeyPrefix = ".textkey-";

bool IsTemporaryName(std::string_view name, std::string_view prefix) {
    return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

// What rotations and retires that were stopped left in folder: removed, wiped where
// no other name holds the file.
void RemoveLeftovers(const fs::path& folder, std::initializer_list<std::string_view> prefixes) {
    std::vector<std::string> names;
    if (platform::ListFolder(folder, names) != 0)
        return;
    for (const std::string& name : names)
        for (const std::string_view prefix : prefixes)
            if (IsTemporaryName(name, prefix))
                platform::WipeAndRemoveFile(folder / platform::PathFromText(name));
}

// The folder of kept keys as found, refused unless it is a private folder of the
// user's own: a symbolic link would put the lock and the keys elsewhere.
void RefuseKeptKeysFolder(const fs::path& folder, const platform::TFileStatus& status) {
    if (status.kind == platform::TFileKind::SymbolicLink)
        throw EKeyStoreException(
            Message("the folder of kept keys {folder} is a symbolic link, which the key store "
                    "does not follow; put the folder it leads to in its place",
                    {{"folder", Quoted(folder)}}));
    if (status.kind != platform::TFileKind::Folder)
        throw EKeyStoreException(
            Message("the folder of kept keys {folder} is not a folder; move it elsewhere",
                    {{"folder", Quoted(folder)}}));
    if (status.othersMayAccess)
        throw EKeyStoreException(
            OpenToOthers(N_("the folder of kept keys {path} {access} and may be read or changed "
                            "by others; it must be {private}: {command}"),
                         folder, status, platform::TFileKind::Folder));
    if (status.ownedByOthers)
        throw EKeyStoreException(
            Message("the folder of kept keys {folder} belongs to another user, who may put keys "
                    "of their choosing in it; it must be yours: {command}",
                    {{"folder", Quoted(folder)}, {"command", platform::MakeOwnCommand(folder)}}));
}

// One rotation or retire at a time: the next one keeps the key this one makes.
TFileDescriptor LockStore(const fs::path& folder) {
    TFileDescriptor lock = platform::OpenFile(folder / "lock", platform::TOpen::OpenOrCreate, 0600);
    if (!lock.IsOpen() || platform::LockExclusively(lock) != 0)
        throw EKeyStoreException(
            Message("cannot lock the key store in {folder}: {reason}",
                    {{"folder", Quoted(folder)}, {"reason", SystemError(errno)}}));
    return lock;
}

// Where the default key file really is: a symbolic link in its place is followed to
// the file it leads to, where the new key goes.
fs::path KeyFileBehindLinks(const fs::path& keyFile) {
    platform::TFileStatus status;
    if (platform::StatusOfName(keyFile, status) != 0 ||
        status.kind != platform::TFileKind::SymbolicLink)
        return keyFile;
    std::error_code failure;
    fs::path real = fs::canonical(keyFile, failure);
    if (failure)
        throw EKeyStoreException(
            Message("cannot follow the symbolic link {path} to the key file: {reason}",
                    {{"path", Quoted(keyFile)}, {"reason", failure.message()}}));
    return real;
}

// Keeps key in a file of its own in folder, never a second name of the key file:
// written under a temporary name through to the disk, with the time the key was
// made (which key list shows), then given its name, which it never takes from
// another file. Returns that name.
fs::path KeepCopy(const fs::path& folder, const TCipherKey& key, std::int64_t madeAtNanoseconds,
                  bool asLegacyKey) {
    std::string pattern = (folder / (std::string(kKeepingPrefix) + "XXXXXX")).string();
    TFileDescriptor file;
    {
        const platform::TBlockedSignals blocked;
        file = platform::CreateUniqueFile(pattern);
        if (file.IsOpen())
            platform::SetTemporaryFileToRemove(pattern.c_str());
    }
    const bool made = file.IsOpen();
    const fs::path temporary = platform::PathFromText(pattern);
    int error = made ? 0 : errno;
    if (error == 0) {
        std::array<char, kKeyHexDigits + 1> text{};
        WriteHex(key, text.data());
        text[kKeyHexDigits] = '\n';
        error = file.WriteAll(AsBytes(std::string_view(text.data(), text.size())));
        SecureWipeObject(text);
    }
    if (error == 0)
        error = platform::SetModifiedTime(file, madeAtNanoseconds);
    if (error == 0)
        error = platform::SyncToDisk(file);
    if (error == 0)
        error = file.Close();
    fs::path keptAs = temporary;
    for (int attempt = 0; error == 0; ++attempt) {
        keptAs =
            folder / (asLegacyKey ? std::string(kLegacyKeyName) : "kept-" + RandomHex(6) + ".key");
        error = platform::LinkFile(temporary, keptAs);
        if (error != EEXIST || asLegacyKey || attempt == 10)
            break;
    }
    {
        const platform::TBlockedSignals blocked;
        file.Close();
        if (made)
            platform::RemoveFile(temporary);
        platform::SetTemporaryFileToRemove(nullptr);
    }
    // The copy's name must be on the disk before the key file is replaced.
    if (error == 0)
        error = platform::SyncFolder(folder);
    if (error != 0)
        throw EKeyStoreException(
            Message("cannot keep the current key as {path}: {reason}",
                    {{"path", Quoted(keptAs)}, {"reason", SystemError(error)}}));
    return keptAs;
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
    // Whether it is set and not empty; its value is not copied here.
    const char* key = std::getenv(kKeyVariable);
    sources.hasKeyVariable = key != nullptr && *key != '\0';
    if (auto path = EnvironmentValue(kKeyFileVariable))
        sources.keyFileVariable = fs::path(*path);
    sources.defaultKeyFile = DefaultKeyFile();
    return sources;
}

namespace {

// A key variable that is a key but for blanks at its end, as cmd's 'set NAME=KEY &&'
// leaves one, is named so, with the way to set it; it is still refused.
EKeyStoreException MalformedKeyVariable(std::string_view value) {
    const std::size_t end = value.find_last_not_of(" \t");
    TCipherKey key;
    const bool blankAtEnd = end != std::string_view::npos && end + 1 < value.size() &&
                            ParseKeyText(value.substr(0, end + 1), key);
    SecureWipeObject(key);
    if (blankAtEnd)
        return EKeyStoreException(
            Message("the environment variable {variable} is malformed: its 32 hexadecimal digits "
                    "are followed by a blank (a space or a tab), which a key never holds; set it "
                    "without the blank (in cmd, 'set {variable}=KEY && ...' keeps the space before "
                    "'&&': write 'set \"{variable}=KEY\" && ...')",
                    {{"variable", kKeyVariable}}));
    return EKeyStoreException(Message("the environment variable {variable} is malformed: it must "
                                      "hold exactly 32 hexadecimal digits (the 16-byte key)",
                                      {{"variable", kKeyVariable}}));
}

// The current key; made, for a key file, gets its status as it was read.
TLoadedKey LoadCurrentKey(const TKeySources& sources, platform::TFileStatus* made) {
    TLoadedKey loaded;
    if (sources.commandLineKeyFile) {
        loaded.key = ReadKeyFile(*sources.commandLineKeyFile, GivenBy(sources.commandLineOption),
                                 false, made);
        loaded.origin = KeyFileOrigin(*sources.commandLineKeyFile);
    } else if (sources.hasKeyVariable) {
        // Held in a wiping buffer from the moment it is read.
        const char* variable = std::getenv(kKeyVariable);
        TSecureBytes value;
        if (variable != nullptr)
            value.assign(variable, variable + std::strlen(variable));
        if (variable == nullptr || !ParseKeyText(AsText(value), loaded.key))
            throw MalformedKeyVariable(AsText(value));
        loaded.origin =
            Message("the environment variable {variable}", {{"variable", kKeyVariable}});
    } else if (sources.keyFileVariable) {
        loaded.key = ReadKeyFile(*sources.keyFileVariable, GivenBy(kKeyFileVariable), false, made);
        loaded.origin = KeyFileOrigin(*sources.keyFileVariable);
    } else {
        loaded.key = ReadKeyFile(sources.defaultKeyFile, "", true, made);
        loaded.origin = KeyFileOrigin(sources.defaultKeyFile);
    }
    return loaded;
}

} // namespace

TLoadedKey LoadTextKey(const TKeySources& sources) {
    return LoadCurrentKey(sources, nullptr);
}

TKeyRing KeyRingOf(const TKeyStore& store, const TCipherKey* oldTextsKey) {
    std::vector<TCipherKey> kept;
    kept.reserve(store.kept.size()); // no copy left behind by a reallocation
    const TCipherKey* legacyKey = oldTextsKey;
    for (const TKeptKey& key : store.kept) {
        kept.push_back(key.key);
        if (key.isLegacyKey && !oldTextsKey)
            legacyKey = &key.key;
    }
    TKeyRing ring(store.current.key, kept, legacyKey);
    for (TCipherKey& key : kept)
        SecureWipeObject(key);
    return ring;
}

TKeptKey::~TKeptKey() {
    SecureWipeObject(key);
}

TRotation::~TRotation() {
    SecureWipeObject(replaced);
    SecureWipeObject(made);
}

namespace {

platform::TFileStatus KeptKeysFolderStatus(const fs::path& folder) {
    platform::TFileStatus status;
    if (const int error = platform::StatusOfName(folder, status); error != 0)
        throw EKeyStoreException(
            Message("cannot examine the folder of kept keys {folder}: {reason}",
                    {{"folder", Quoted(folder)}, {"reason", SystemError(error)}}));
    return status;
}

} // namespace

TKeyStore LoadKeyStore(const TKeySources& sources) {
    TKeyStore store;
    // Whoever may change the folder may put a key of their choosing in it.
    if (IsDefaultStore(sources))
        if (auto untrusted = UntrustedConfigurationFolder(sources.defaultKeyFile.parent_path()))
            throw EKeyStoreException(*untrusted);
    platform::TFileStatus made;
    store.current = LoadCurrentKey(sources, &made);
    if (!IsDefaultStore(sources))
        return store;
    store.isDefaultStore = true;
    store.currentMadeAt = made.modifiedAt;
    store.currentMadeAtNanoseconds = made.modifiedAtNanoseconds;
    const fs::path folder = sources.defaultKeyFile.parent_path() / kKeptKeysFolderName;
    const platform::TFileStatus status = KeptKeysFolderStatus(folder);
    if (status.kind == platform::TFileKind::Missing)
        return store;
    RefuseKeptKeysFolder(folder, status);
    std::vector<std::string> names;
    if (const int error = platform::ListFolder(folder, names); error != 0)
        throw EKeyStoreException(
            Message("cannot read the folder of kept keys {folder}: {reason}",
                    {{"folder", Quoted(folder)}, {"reason", SystemError(error)}}));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // The lock, and what a stopped rotation or retire left (the next rotation
        // removes it).
        if (name == "lock" || IsTemporaryName(name, kKeepingPrefix) ||
            IsTemporaryName(name, kRetiringPrefix))
            continue;
        if (!name.ends_with(".key") || name.size() == 4)
            throw EKeyStoreException(
                Message("the folder of kept keys {folder} holds {name}, which is no kept key "
                        "(they are named NAME.key): move it elsewhere",
                        {{"folder", Quoted(folder)}, {"name", Quoted(name)}}));
        const fs::path path = folder / platform::PathFromText(name);
        platform::TFileStatus keptStatus;
        TCipherKey key = ReadKeyFile(path, Message(" (a kept key)"), false, &keptStatus);
        const bool isLegacyKey = name == kLegacyKeyName;
        const auto same = std::find_if(store.kept.begin(), store.kept.end(),
                                       [&](const TKeptKey& kept) { return kept.key == key; });
        if (key == store.current.key) {
            store.keptCurrent.push_back(path);
        } else if (same != store.kept.end()) {
            same->alsoAt.push_back(path);
            same->isLegacyKey = same->isLegacyKey || isLegacyKey;
        } else {
            TKeptKey& kept = store.kept.emplace_back();
            kept.path = path;
            kept.key = key;
            kept.madeAt = keptStatus.modifiedAt;
            kept.isLegacyKey = isLegacyKey;
        }
        SecureWipeObject(key);
    }
    return store;
}

TRotation RotateKeyStore(const TKeySources& sources) {
    if (!IsDefaultStore(sources))
        throw EKeyStoreException(
            Message("key rotate works on the key store of {path} and the keys it keeps beside it; "
                    "{source} names a key of its own, which keeps no other: leave it out to rotate "
                    "the store",
                    {{"path", Quoted(sources.defaultKeyFile)},
                     {"source", sources.commandLineKeyFile ? "--key-file"
                                : sources.hasKeyVariable   ? kKeyVariable
                                                           : kKeyFileVariable}}));
    const fs::path folder = sources.defaultKeyFile.parent_path() / kKeptKeysFolderName;
    // Judged before the lock is made in it.
    const platform::TFileStatus status = KeptKeysFolderStatus(folder);
    if (status.kind != platform::TFileKind::Missing)
        RefuseKeptKeysFolder(folder, status);
    else if (const int error = platform::MakeFolder(folder, 0700); error != 0 && error != EEXIST)
        throw EKeyStoreException(
            Message("cannot make the folder of kept keys {folder}: {reason}",
                    {{"folder", Quoted(folder)}, {"reason", SystemError(error)}}));
    const TFileDescriptor lock = LockStore(folder);
    const TKeyStore store = LoadKeyStore(sources);
    const fs::path keyFile = KeyFileBehindLinks(sources.defaultKeyFile);
    RemoveLeftovers(folder, {kKeepingPrefix, kRetiringPrefix});
    RemoveLeftovers(keyFile.parent_path(), {kNewKeyPrefix});

    TRotation rotation;
    rotation.keyFile = sources.defaultKeyFile;
    rotation.keptKeysFolder = folder;
    rotation.replaced = store.current.key;
    rotation.keptAsLegacyKey = std::none_of(store.kept.begin(), store.kept.end(),
                                            [](const TKeptKey& kept) { return kept.isLegacyKey; });
    if (store.keptCurrent.empty()) {
        KeepCopy(folder, store.current.key, store.currentMadeAtNanoseconds,
                 rotation.keptAsLegacyKey);
    } else {
        // A rotation stopped after it kept the key: its copy is kept, one of them
        // (the old-format key's name first); the others hold the same key and go.
        const auto legacyKey =
            std::find_if(store.keptCurrent.begin(), store.keptCurrent.end(),
                         [](const fs::path& path) { return path.filename() == kLegacyKeyName; });
        const fs::path& keep =
            legacyKey != store.keptCurrent.end() ? *legacyKey : store.keptCurrent.front();
        for (const fs::path& path : store.keptCurrent)
            if (path != keep)
                platform::RemoveFile(path);
    }

    // The new key beside the file it replaces, renamed over it in one step.
    std::string pattern =
        (keyFile.parent_path() / (std::string(kNewKeyPrefix) + "XXXXXX")).string();
    TFileDescriptor file;
    {
        const platform::TBlockedSignals blocked;
        file = platform::CreateUniqueFile(pattern);
        if (file.IsOpen())
            platform::SetTemporaryFileToRemove(pattern.c_str());
    }
    if (!file.IsOpen())
        throw EKeyStoreException(
            Message("cannot make the new key file beside {path}: {reason}",
                    {{"path", Quoted(keyFile)}, {"reason", SystemError(errno)}}));
    int error = WriteNewKey(file, rotation.made);
    if (error == 0)
        error = platform::ReplaceFile(platform::PathFromText(pattern), keyFile);
    {
        const platform::TBlockedSignals blocked;
        if (error != 0)
            platform::RemoveFile(platform::PathFromText(pattern));
        platform::SetTemporaryFileToRemove(nullptr);
    }
    if (error != 0)
        throw EKeyStoreException(
            Message("cannot write the new key file {path}: {reason}; the current key stays as it "
                    "was, and is kept as well",
                    {{"path", Quoted(keyFile)}, {"reason", SystemError(error)}}));
    return rotation;
}

void RetireKeptKey(const TKeptKey& kept) {
    const fs::path folder = kept.path.parent_path();
    // Not while a rotation removes what stopped retires left.
    const TFileDescriptor lock = LockStore(folder);
    std::vector<fs::path> names = {kept.path};
    names.insert(names.end(), kept.alsoAt.begin(), kept.alsoAt.end());
    for (const fs::path& name : names) {
        // The name goes first, in one step: stopped at any point after, the store no
        // longer holds the key, and never a part-wiped one.
        const fs::path away = folder / (std::string(kRetiringPrefix) + RandomHex(3));
        if (const int error = platform::ReplaceFile(name, away); error != 0)
            throw EKeyStoreException(
                Message("cannot remove the kept key {path}: {reason}",
                        {{"path", Quoted(name)}, {"reason", SystemError(error)}}));
        // Out of the store now; a file that could not be overwritten (perhaps in
        // part) stays under its temporary name, which the next rotation wipes.
        if (const int error = platform::WipeAndRemoveFile(away); error != 0)
            throw EKeyStoreException(Message(
                "the kept key {path} is out of the store, but its file {file} could not "
                "be overwritten: {reason}; the next 'tavocrypt-cli key rotate' tries "
                "again, or remove it by hand",
                {{"path", Quoted(name)}, {"file", Quoted(away)}, {"reason", SystemError(error)}}));
    }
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
            throw EKeyStoreException(
                Message("cannot create the key file {path}: the folder {folder} does not exist; "
                        "make it first: mkdir -m 700 {folder}",
                        {{"path", Quoted(path)}, {"folder", folder}}));
        }
        if (error == EEXIST)
            throw EKeyStoreException(
                Message("the key file {path} exists already; it is never replaced, since texts "
                        "encrypted under it could no longer be decrypted",
                        {{"path", Quoted(path)}}));
        throw EKeyStoreException(Message("cannot create the key file {path}: {reason}",
                                         {{"path", Quoted(path)}, {"reason", SystemError(error)}}));
    }

    TCipherKey key;
    const int error = WriteNewKey(file, key);
    SecureWipeObject(key);
    if (error != 0) {
        platform::RemoveFile(path); // no half-written key file is left behind
        throw EKeyStoreException(Message("cannot write the key file {path}: {reason}",
                                         {{"path", Quoted(path)}, {"reason", SystemError(error)}}));
    }
}

} // namespace tavo
