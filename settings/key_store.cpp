// SPDX-License-Identifier: MIT
#include "settings/key_store.h"

#include "crypt/hex.h"
#include "crypt/string_transform.h"
#include "crypt/wipe.h"
#include "fileio/file_content.h"
#include "i18n/messages.h"
#include "platform/file.h"
#include "platform/system.h"
#include "settings/config_paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavo {

namespace fs = std::filesystem;

namespace {

// Finds, checks, makes and rotates the keys that texts are read and written under. LoadTextKey
// turns the first source present into a key; for the default key file, LoadKeyStore adds the kept
// keys beside it, and KeyRingOf hands them all on as a ring. RotateKeyStore runs the same load
// under a lock, then links the current key file into the kept folder before a new file takes its
// place, so the old key has a second name before it loses the first. Failures leave as
// EKeyStoreException, with paths and sources in the message but no key text.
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
    // The verdict is taken before the wipes and acted on after them, so the throw leaves no
    // possible key in these two locals. Only a bare name of 32 digits is caught: with "./" in
    // front it has 34 characters and passes as a path.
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

// Every outcome but Read throws, so past the switch the content and its status are there to be
// checked. isDefault matters only for a missing file: it picks the advice given and throws
// EKeyFileMissing, which a caller can catch apart from its base class. madeAt may be null;
// otherwise it gets the file's modification time.
TCipherKey ReadKeyFile(const fs::path& path, const TText& namedBy, bool isDefault,
                       std::int64_t* madeAt = nullptr) {
    RefuseKeyAsPath(path, namedBy);
    // The longest well-formed key file has 34 bytes: 32 digits and CR LF.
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
                : Message("no key: the key file {path}{named_by} does not exist; create one with "
                          "'tavocrypt-cli key new --key-file {file}'",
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
    // Access is judged before the digits are parsed, so even a well-formed key is refused while
    // others can reach its file.
    if (content.status.othersMayAccess)
        throw EKeyStoreException(
            OpenToOthers(N_("the key file {path} {access} and may be read or changed by others; "
                            "it must be {private}: {command}"),
                         path, content.status, platform::TFileKind::Regular));

    if (madeAt)
        *madeAt = content.status.modifiedAt;
    TCipherKey key;
    if (!ParseKeyFileText(AsText(content.bytes), key)) {
        // ParseKeyText stores byte by byte, so a bad digit near the end leaves the earlier bytes
        // of a key here.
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
    // The first error sticks and skips the later steps, so 0 means that all 33 characters were
    // written, synced and closed. RotateKeyStore relies on this order: it renames the file over
    // the current key only after that. The text is wiped on success and failure alike, while key
    // stays filled for the caller to use and wipe.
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

// The leading space belongs to the text, since the messages put {named_by} straight after the
// path; a caller with no source to name passes "" and no stray space is left.
TText GivenBy(std::string_view source) {
    return Message(" (given by {source})", {{"source", std::string(source)}});
}

TText KeyFileOrigin(const fs::path& path) {
    return Message("key file {path}", {{"path", Quoted(path)}});
}

// Presence alone decides: a TAVOCRYPT_TEXTKEY that is set but malformed still makes this false, as
// LoadTextKey would pick it too and then refuse it.
bool IsDefaultStore(const TKeySources& sources) {
    return !sources.commandLineKeyFile && !sources.hasKeyVariable && !sources.keyFileVariable;
}

// Gives two digits a byte, so 6 bytes make 12 digits; bytes must not exceed 16, the size of the
// buffer. The result serves for file names, and the caller deals with a name already taken.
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
    // The recursion ends at the first folder that exists, or at the empty parent of a relative
    // path. Where exists() itself fails it counts as missing, and MakeFolder then reports the
    // reason.
    if (parent.empty() || fs::exists(parent, failure))
        return;
    MakeParentFolders(parent);
    // Outer folders come first, since a folder can't be made inside a missing one. EEXIST is no
    // failure: another process may have made the folder since the check above.
    if (const int error = platform::MakeFolder(parent, 0700); error != 0 && error != EEXIST)
        throw EKeyStoreException(
            Message("cannot make the folder {folder} for the key file: {reason}",
                    {{"folder", Quoted(parent)}, {"reason", SystemError(error)}}));
}

} // namespace

bool ParseKeyText(std::string_view text, TCipherKey& key) noexcept {
    if (text.size() != kKeyHexDigits)
        return false;
    // Two digits make a byte, the high one first: "4f" gives 4 and 15, so 4 << 4 | 15 = 79. A
    // negative HexValue marks a character that is no digit. On failure the bytes before it are
    // already stored, so a caller must wipe key even when this returns false.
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

// Declaring a destructor leaves the class without implicit moves, so assigning a returned
// TLoadedKey copies the key, and the temporary wipes its own copy here.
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
    // The first source present is final: if its key is missing or malformed this throws rather
    // than trying the next, so a mistyped option can't quietly lead to another key.
    if (sources.commandLineKeyFile) {
        loaded.key =
            ReadKeyFile(*sources.commandLineKeyFile, GivenBy(sources.commandLineOption), false);
        loaded.origin = KeyFileOrigin(*sources.commandLineKeyFile);
    } else if (sources.hasKeyVariable) {
        // TKeySources records only that the variable is set, so the key text is fetched here, at
        // its use. It goes to ParseKeyText, not ParseKeyFileText: a line break at its end is
        // refused.
        const char* value = std::getenv(kKeyVariable);
        if (value == nullptr || !ParseKeyText(value, loaded.key))
            throw EKeyStoreException(Message("the environment variable {variable} is malformed: it "
                                             "must hold exactly 32 hexadecimal digits (the 16-byte "
                                             "key)",
                                             {{"variable", kKeyVariable}}));
        loaded.origin =
            Message("the environment variable {variable}", {{"variable", kKeyVariable}});
    } else if (sources.keyFileVariable) {
        loaded.key = ReadKeyFile(*sources.keyFileVariable, GivenBy(kKeyFileVariable), false);
        loaded.origin = KeyFileOrigin(*sources.keyFileVariable);
    } else {
        loaded.key = ReadKeyFile(sources.defaultKeyFile, "", true);
        loaded.origin = KeyFileOrigin(sources.defaultKeyFile);
    }
    return loaded;
}

TKeyRing KeyRingOf(const TKeyStore& store) {
    std::vector<TCipherKey> kept;
    const TCipherKey* oldFormat = nullptr;
    for (const TKeptKey& key : store.kept) {
        kept.push_back(key.key);
        // Points into the store, not into the local copies, which may move as the vector grows and
        // are wiped below. It stays null for a store without an old-format key.
        if (key.isOldFormatKey)
            oldFormat = &key.key;
    }
    TKeyRing ring(store.current.key, kept, oldFormat);
    for (TCipherKey& key : kept)
        SecureWipeObject(key);
    return ring;
}

// Also runs on the old elements when the vector of kept keys grows: they are copied, not moved,
// and each wipes itself as it is destroyed.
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
    // A key named by any other source stands alone: kept stays empty and currentMadeAt stays 0.
    if (!IsDefaultStore(sources))
        return store;
    store.isDefaultStore = true;
    ReadKeyFile(sources.defaultKeyFile, "", true, &store.currentMadeAt);
    const fs::path folder = sources.defaultKeyFile.parent_path() / kKeptKeysFolderName;
    platform::TFileStatus status;
    if (const int error = platform::StatusOfName(folder, status); error != 0)
        throw EKeyStoreException(
            Message("cannot examine the folder of kept keys {folder}: {reason}",
                    {{"folder", Quoted(folder)}, {"reason", SystemError(error)}}));
    // No folder means that the store was never rotated, which is valid: the current key is then
    // the only one.
    if (status.kind == platform::TFileKind::Missing)
        return store;
    if (status.kind != platform::TFileKind::Folder)
        throw EKeyStoreException(
            Message("the folder of kept keys {folder} is not a folder; move it elsewhere",
                    {{"folder", Quoted(folder)}}));
    if (status.othersMayAccess)
        throw EKeyStoreException(
            OpenToOthers(N_("the folder of kept keys {path} {access} and may be read or changed "
                            "by others; it must be {private}: {command}"),
                         folder, status, platform::TFileKind::Folder));
    std::vector<std::string> names;
    if (const int error = platform::ListFolder(folder, names); error != 0)
        throw EKeyStoreException(
            Message("cannot read the folder of kept keys {folder}: {reason}",
                    {{"folder", Quoted(folder)}, {"reason", SystemError(error)}}));
    // Sorting makes the order of the kept keys, and which bad entry is reported first, independent
    // of the order in which the folder lists them.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // RotateKeyStore leaves its lock file in this folder, so that one name must pass. Any
        // other stray name stops the load; size 4 catches a file called just ".key", which has no
        // NAME part.
        if (name == "lock")
            continue;
        if (!name.ends_with(".key") || name.size() == 4)
            throw EKeyStoreException(
                Message("the folder of kept keys {folder} holds {name}, which is no kept key "
                        "(they are named NAME.key): move it elsewhere",
                        {{"folder", Quoted(folder)}, {"name", Quoted(name)}}));
        // The reference holds only until the next emplace_back, which may move the elements; each
        // round fills its entry before that.
        TKeptKey& kept = store.kept.emplace_back();
        kept.path = folder / name;
        kept.key = ReadKeyFile(kept.path, Message(" (a kept key)"), false, &kept.madeAt);
        kept.isOldFormatKey = name == kOldFormatKeyName;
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
    if (const int error = platform::MakeFolder(folder, 0700); error != 0 && error != EEXIST)
        throw EKeyStoreException(
            Message("cannot make the folder of kept keys {folder}: {reason}",
                    {{"folder", Quoted(folder)}, {"reason", SystemError(error)}}));
    // One rotation at a time: the next one keeps the key this one makes.
    const TFileDescriptor lock =
        platform::OpenFile(folder / "lock", platform::TOpen::OpenOrCreate, 0600);
    if (!lock.IsOpen() || platform::LockExclusively(lock) != 0)
        throw EKeyStoreException(
            Message("cannot lock the key store in {folder}: {reason}",
                    {{"folder", Quoted(folder)}, {"reason", SystemError(errno)}}));
    // Loaded only once the lock is held: a rotation that had to wait then sees the key the one
    // before it made, and its old-format key too. Loading also refuses a damaged store before any
    // key file is touched.
    const TKeyStore store = LoadKeyStore(sources);
    const bool hasOldFormatKey =
        std::any_of(store.kept.begin(), store.kept.end(),
                    [](const TKeptKey& kept) { return kept.isOldFormatKey; });
    // The replaced key keeps its file (a second name for it), and so its time.
    for (int attempt = 0;; ++attempt) {
        // The first rotation takes the fixed old-format name, later ones a random name such as
        // kept- with 12 digits and .key. Only a random name is worth another try when taken, so
        // EEXIST on the fixed name fails at once, and random names get 11 tries, attempts 0 to 10.
        const fs::path keptAs =
            folder / (hasOldFormatKey ? "kept-" + RandomHex(6) + ".key" : kOldFormatKeyName);
        const int error = platform::LinkFile(sources.defaultKeyFile, keptAs);
        if (error == 0)
            break;
        if (error != EEXIST || !hasOldFormatKey || attempt == 10)
            throw EKeyStoreException(
                Message("cannot keep the current key as {path}: {reason}",
                        {{"path", Quoted(keptAs)}, {"reason", SystemError(error)}}));
    }
    std::string pattern = (sources.defaultKeyFile.parent_path() / ".textkey-XXXXXX").string();
    TFileDescriptor file;
    {
        // Signals wait until the new file is registered for removal; one arriving between the two
        // calls could end the process and leave the file behind. From here on pattern holds the
        // real name and must stay unchanged until the registration is cleared.
        const platform::TBlockedSignals blocked;
        file = platform::CreateUniqueFile(pattern);
        if (file.IsOpen())
            platform::SetTemporaryFileToRemove(pattern.c_str());
    }
    if (!file.IsOpen())
        throw EKeyStoreException(
            Message("cannot make the new key file beside {path}: {reason}",
                    {{"path", Quoted(sources.defaultKeyFile)}, {"reason", SystemError(errno)}}));
    TRotation rotation;
    rotation.replaced = store.current.key;
    int error = WriteNewKey(file, rotation.made);
    // The default name leads to the old key until this succeeds, so a failure up to here leaves
    // the store readable. The kept name still leads to the old file afterwards, because replacing
    // a name doesn't alter the file it led to.
    if (error == 0)
        error = platform::ReplaceFile(platform::PathFromText(pattern), sources.defaultKeyFile);
    {
        // Removal and deregistration are one step as far as signals go, and the registration ends
        // on success too, when the temporary name has already become the key file.
        const platform::TBlockedSignals blocked;
        if (error != 0)
            platform::RemoveFile(platform::PathFromText(pattern));
        platform::SetTemporaryFileToRemove(nullptr);
    }
    if (error != 0)
        throw EKeyStoreException(
            Message("cannot write the new key file {path}: {reason}; the current key stays as it "
                    "was, and is kept as well",
                    {{"path", Quoted(sources.defaultKeyFile)}, {"reason", SystemError(error)}}));
    return rotation;
}

void RetireKeptKey(const TKeptKey& kept) {
    // Only the file goes: a TKeyStore or key ring loaded earlier still holds the key until it is
    // loaded again.
    if (const int error = platform::WipeAndRemoveFile(kept.path); error != 0)
        throw EKeyStoreException(
            Message("cannot remove the kept key {path}: {reason}",
                    {{"path", Quoted(kept.path)}, {"reason", SystemError(error)}}));
}

void CreateKeyFile(const fs::path& path, bool makeFolders) {
    RefuseKeyAsPath(path, "");
    if (makeFolders)
        MakeParentFolders(path);
    // CreateNew fails with EEXIST instead of opening a file that is there, so checking and
    // creating are one step and two processes can't both make the key.
    TFileDescriptor file = platform::OpenFile(path, platform::TOpen::CreateNew, 0600);
    if (!file.IsOpen()) {
        // Saved at once, since building the path and message texts below may change errno.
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
        // Removing by name is right here because CreateNew succeeded, so the file is the one just
        // made and not an older key.
        platform::RemoveFile(path); // no half-written key file is left behind
        throw EKeyStoreException(Message("cannot write the key file {path}: {reason}",
                                         {{"path", Quoted(path)}, {"reason", SystemError(error)}}));
    }
}

} // namespace tavo
