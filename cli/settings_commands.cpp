// SPDX-License-Identifier: MIT
// The commands on settings files: values, get, set, recrypt of a settings file,
// edit and exec.
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/edit_store.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "cli/settings_file.h"
#include "cli/terminal.h"
#include "codepage/code_page.h"
#include "fileio/file_content.h"
#include "formats/text_formats.h"
#include "i18n/messages.h"
#include "platform/file.h"
#include "platform/system.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace tavo::cli {

namespace fs = std::filesystem;
using syntax::TEntry;
using syntax::TSyntax;

namespace {

TSettingsFile ReadFileOf(const TOptions& options, TSettingsRead read = TSettingsRead::ToRead) {
    return ReadSettingsFile(*options.input, options.syntax, FileCodePage(options), read);
}

void NoteUnusedNames(const TSettingsFile& file, const TCipherValues& found) {
    for (const std::string& name : found.unusedNames)
        Note(Message("note: --name '{name}' takes no entry of {file}",
                     {{"name", name}, {"file", file.name}}));
}

// What --name took that is no cipher text is left as it stands, with a word.
void NoteLeftAlone(const TSettingsFile& file, const TCipherValues& found) {
    NoteUnusedNames(file, found);
    for (std::size_t at : found.notCipherTexts)
        Note(Message("note: {place} holds no old-format text under the key; left as it stands",
                     {{"place", EntryPlace(file, file.document.entries[at])}}));
}

// Old-format values under a --name that do not decrypt as texts stop a rewrite:
// the key may be wrong, or a plain value passes for a cipher text.
void RefuseNotTexts(const TSettingsFile& file, const TCipherValues& found) {
    if (found.notTexts.empty())
        return;
    const auto& [at, why] = found.notTexts.front();
    throw Exception(
        TErrorCode::TextNotConvertible,
        Message("{place}: {reason}; if the value is no cipher text, leave its entry "
                "out of --name",
                {{"place", EntryPlace(file, file.document.entries[at])}, {"reason", why}}));
}

// The one entry name names: by its whole name, else by its own key.
std::size_t OneEntryNamed(const TSettingsFile& file, const std::string& name, bool mayBeMissing,
                          bool& missing) {
    std::vector<std::size_t> matches;
    const auto& entries = file.document.entries;
    for (std::size_t at = 0; at < entries.size(); ++at)
        if (entries[at].name == name)
            matches.push_back(at);
    if (matches.empty())
        for (std::size_t at = 0; at < entries.size(); ++at)
            if (syntax::NameMatches(file.syntax, name, entries[at]))
                matches.push_back(at);
    missing = matches.empty();
    if (missing && mayBeMissing)
        return 0;
    if (missing)
        throw ECommandLine(TCommandLineError::InputOutput,
                           Message("there is no entry '{name}' in {file} ('tavocrypt-cli values' "
                                   "lists the cipher-text values)",
                                   {{"name", name}, {"file", file.name}}));
    if (matches.size() > 1) {
        TText list("");
        for (std::size_t at : matches) {
            const TText one =
                Message("{name} (line {line})",
                        {{"name", entries[at].name}, {"line", std::to_string(entries[at].line)}});
            list = list.english.empty() ? one
                                        : Message("{list}, {one}", {{"list", list}, {"one", one}});
        }
        throw ECommandLine(TCommandLineError::Usage,
                           Message("'{name}' names {count} entries of {file}: {list}; give the "
                                   "whole name of one",
                                   {{"name", name},
                                    {"count", std::to_string(matches.size())},
                                    {"file", file.name},
                                    {"list", list}}));
    }
    return matches.front();
}

// The cipher value of one entry that the user named: a sealed value, or an
// old-format one that decrypts as a text.
TCipherValue CipherValueOf(const TSettingsFile& file, std::size_t at, const TCipherKey& key,
                           const std::optional<std::string>& codePage) {
    const TEntry& entry = file.document.entries[at];
    const TCipherValues found = FindCipherValues(file, {entry.name}, key, codePage);
    for (const TCipherValue& value : found.values)
        if (value.entry == at)
            return value;
    RefuseNotTexts(file, found);
    throw Exception(TErrorCode::Failed,
                    Message("{place} holds no cipher text: its value is not in either format",
                            {{"place", EntryPlace(file, entry)}}));
}

std::string KeyColumn(const TCipherValue& value, const TKeyRing& keys) {
    if (value.format == TTextFormat::Legacy || (value.keyId && *value.keyId == keys.CurrentKeyId()))
        return Translate("this key");
    if (!value.keyId)
        return Translate("malformed tag");
    return Message(keys.HasKeyId(*value.keyId) ? N_("kept key {id}") : N_("key {id}"),
                   {{"id", KeyIdText(*value.keyId)}})
        .localized;
}

constexpr std::string_view kEditFolderPrefix = "tavocrypt-edit-";

// The private copies (plain texts) of edits whose process was killed, wiped.
void RemoveAbandonedEditCopies() noexcept {
    platform::RemoveAbandonedPrivateFolders(platform::PrivateRuntimeFolder(), kEditFolderPrefix);
}

} // namespace

int RunValues(const TOptions& options) {
    RemoveAbandonedEditCopies();
    const TLoadedKeys loaded = LoadKeys(options);
    const TKeyRing& keys = loaded.keys.ring;
    const TSettingsFile file = ReadFileOf(options);
    const TCipherValues found =
        FindCipherValues(file, options.names, keys.OldFormat(), TextCodePage(options));
    const auto& entries = file.document.entries;

    // TRANSLATORS: the heads of the columns of 'values'.
    const std::string lineHead = Translate("LINE"), nameHead = Translate("NAME"),
                      formatHead = Translate("FORMAT"), keyHead = Translate("KEY");
    std::size_t width = DisplayWidth(nameHead);
    for (const TCipherValue& value : found.values)
        width = std::max(width, DisplayWidth(entries[value.entry].name));
    for (std::size_t at : found.notCipherTexts)
        width = std::max(width, DisplayWidth(entries[at].name));
    for (const auto& [at, why] : found.notTexts)
        width = std::max(width, DisplayWidth(entries[at].name));
    const auto row = [&](const std::string& line, const std::string& name,
                         const std::string& rest) {
        std::printf("%s %s %s\n", PaddedTo(line, 6).c_str(), PaddedTo(name, width).c_str(),
                    rest.c_str());
    };
    if (!found.values.empty())
        row(lineHead, nameHead, PaddedTo(formatHead, 7) + " " + keyHead);
    for (const TCipherValue& value : found.values)
        row(std::to_string(entries[value.entry].line), entries[value.entry].name,
            PaddedTo(value.format == TTextFormat::Sealed ? "sealed" : "legacy", 7) + " " +
                KeyColumn(value, keys));
    if (!found.notCipherTexts.empty() || !found.notTexts.empty()) {
        std::printf("%s%s\n", found.values.empty() ? "" : "\n",
                    Translate("Named by --name, not taken:"));
        for (std::size_t at : found.notCipherTexts)
            row(std::to_string(entries[at].line), entries[at].name, Translate("not a cipher text"));
        for (const auto& [at, why] : found.notTexts)
            row(std::to_string(entries[at].line), entries[at].name,
                Translate("does not decrypt to a text under this key"));
    }
    if (found.values.empty() && found.notCipherTexts.empty() && found.notTexts.empty())
        Note(options.names.empty() && file.syntax != TSyntax::Lines
                 ? Message("no cipher-text values in {file} (old-format values are looked for "
                           "only under the names --name gives)",
                           {{"file", file.name}})
                 : Message("no cipher-text values in {file}", {{"file", file.name}}));
    NoteUnusedNames(file, found);
    return kExitOk;
}

int RunGet(const TOptions& options) {
    const TLoadedKeys loaded = LoadKeys(options);
    const TKeyRing& keys = loaded.keys.ring;
    const std::optional<std::string> codePage = TextCodePage(options);
    if (options.binary && !options.output && platform::IsTerminal(kStandardOutput))
        throw ECommandLine(TCommandLineError::Usage,
                           Message("get --binary writes raw bytes, not to a terminal: give -o FILE "
                                   "or send the output into a pipe"));
    const TSettingsFile file = ReadFileOf(options);
    bool missing = false;
    const std::size_t at = OneEntryNamed(file, options.entryName, false, missing);
    const TCipherValue value = CipherValueOf(file, at, keys.OldFormat(), codePage);
    const TSecureBytes plain = DecryptValue(file, value, keys, FormatRuleOf(options));
    TWipedString text = PlainForPeople(plain, codePage);
    if (codePage)
        *text += '\n';
    TOutput output(options.output, 0600);
    output.Write(*text);
    output.Commit();
    return kExitOk;
}

int RunSet(const TOptions& options) {
    RemoveAbandonedEditCopies();
    const TLoadedKeys loaded = LoadKeys(options);
    const TKeyRing& keys = loaded.keys.ring;
    const TTextFormat format = WrittenFormat(FormatRuleOf(options));
    const std::optional<std::string> codePage = TextCodePage(options);
    bool missing = false;
    const auto entryOf = [&](const TSettingsFile& file) {
        if (file.syntax == TSyntax::Lines)
            throw ECommandLine(TCommandLineError::Usage,
                               Message("a file of lines has no entry names: give --syntax, or add "
                                       "a line with 'tavocrypt-cli encrypt >> FILE'"));
        missing = false;
        return OneEntryNamed(file, options.entryName, true, missing);
    };
    // What is wrong with the file is told before the value is asked for; the lock is
    // taken only once it is typed, so that no other rewrite waits for the typing.
    (void)entryOf(ReadFileOf(options));

    // The value, read as encrypt reads a text.
    const auto source =
        MakeSource(std::nullopt,
                   {Message("Value of {name}: ", {{"name", options.entryName}}).localized,
                    Message("Value of {name} (again): ", {{"name", options.entryName}}).localized});
    TSecureBytes typed;
    for (auto piece = source->Read(); !piece.empty(); piece = source->Read()) {
        typed.insert(typed.end(), piece.begin(), piece.end());
        if (typed.size() > kSettingsFileLimit)
            throw ECommandLine(TCommandLineError::Usage,
                               Message("the value is larger than 64 MiB, which no settings file "
                                       "holds"));
    }
    std::string_view text = AsText(typed);
    if (codePage) {
        if (text.ends_with("\r\n"))
            text.remove_suffix(2);
        else if (text.ends_with('\n'))
            text.remove_suffix(1);
    }
    if (codePage && text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        throw ECommandLine(TCommandLineError::Usage,
                           Message("the value is empty or blank; nothing was changed"));
    const TWipedString plain = PlainFromPeople(text, codePage);
    const std::string cipher = EncryptInFormat(*plain, keys, format);
    const TSettingsFile file = ReadFileOf(options, TSettingsRead::ToRewrite);
    const std::size_t at = entryOf(file);

    std::vector<syntax::TSplice> splices;
    std::vector<std::size_t> replaced;
    std::string name = options.entryName;
    if (!missing) {
        const TEntry& entry = file.document.entries[at];
        if (!entry.isString)
            throw Exception(
                TErrorCode::Failed,
                file.syntax == TSyntax::Yaml
                    // The only YAML values that are no strings to the reader.
                    ? Message("{place} is a block scalar (after '|' or '>'), which is left as it "
                              "stands: a cipher text is one line; write the value on the key's "
                              "own line instead ({key}: VALUE), then run set again; nothing was "
                              "changed",
                              {{"place", EntryPlace(file, entry)}, {"key", entry.key}})
                    : Message("{place} holds no string value that a cipher text can stand "
                              "in; nothing was changed",
                              {{"place", EntryPlace(file, entry)}}));
        splices.push_back(
            {entry.begin, entry.end, syntax::WrittenValue(file.syntax, entry, cipher)});
        replaced.push_back(at);
        name = entry.name;
    } else {
        const auto insertion = syntax::NewEntry(file.syntax, file.stored.utf8, file.document,
                                                options.entryName, cipher);
        if (!insertion)
            throw ECommandLine(TCommandLineError::InputOutput,
                               Message("there is no entry '{name}' in {file}, and no obvious place "
                                       "for a new one: add it by hand with an empty value, then "
                                       "run set again",
                                       {{"name", options.entryName}, {"file", file.name}}));
        splices.push_back({insertion->at, insertion->at, insertion->text});
    }
    const std::string changed = syntax::Spliced(file.stored.utf8, splices);
    WriteSettingsFile(file, changed, file.document, replaced, {{name, cipher}}, options.output);
    const bool sealed = format == TTextFormat::Sealed;
    Note(Message(missing ? (sealed ? N_("added {name} in {file} (sealed)")
                                   : N_("added {name} in {file} (old format)"))
                         : (sealed ? N_("set {name} in {file} (sealed)")
                                   : N_("set {name} in {file} (old format)")),
                 {{"name", name}, {"file", options.output ? Quoted(*options.output) : file.name}}));
    return kExitOk;
}

int RunRecryptSettingsFile(const TOptions& options) {
    const TLoadedKeys loaded = LoadKeys(options);
    const TKeyRing& keys = loaded.keys.ring;
    const bool oldKeyGiven = options.fromKeyFile.has_value();
    const TFormatRule rule = RecryptRuleOf(options);
    const TTextFormat format = WrittenFormat(rule);
    const std::optional<std::string> codePage = TextCodePage(options);
    const TSettingsFile file = ReadFileOf(options, TSettingsRead::ToRewrite);
    const TCipherValues found = FindCipherValues(file, options.names, keys.OldFormat(), codePage);
    RefuseNotTexts(file, found);

    std::vector<syntax::TSplice> splices;
    std::vector<std::size_t> replaced;
    std::vector<TExpectedValue> expected;
    std::size_t kept = 0;
    for (const TCipherValue& value : found.values) {
        const TEntry& entry = file.document.entries[value.entry];
        // Already as asked: a sealed value under the current key, or an old-format
        // value under it where old-format texts are written (they would come out the same).
        const bool asAsked =
            value.format == format &&
            (format == TTextFormat::Sealed ? value.keyId == keys.CurrentKeyId() : !oldKeyGiven);
        if (asAsked && value.format == TTextFormat::Sealed)
            (void)DecryptValue(file, value, keys, rule); // read whole: not damaged
        if (asAsked) {
            ++kept;
            continue;
        }
        const TSecureBytes plain = DecryptValue(file, value, keys, rule);
        const std::string cipher = EncryptInFormat(
            AsText(plain),
            format == TTextFormat::Legacy ? loaded.keys.legacyWriteKey : keys.Current(), format);
        splices.push_back(
            {entry.begin, entry.end, syntax::WrittenValue(file.syntax, entry, cipher)});
        replaced.push_back(value.entry);
        expected.push_back({entry.name, cipher});
    }
    NoteLeftAlone(file, found);
    const std::string where = options.output ? Quoted(*options.output) : file.name;
    if (splices.empty() && !options.output) {
        Note(MessagePlural("{file} unchanged: {count} cipher-text value, none to move",
                           "{file} unchanged: {count} cipher-text values, none to move", kept,
                           {{"file", file.name}}));
        return kExitOk;
    }
    WriteSettingsFile(file, syntax::Spliced(file.stored.utf8, splices), file.document, replaced,
                      expected, options.output);
    Note(MessagePlural("moved {count} value in {file} ({kept} kept as they stood)",
                       "moved {count} values in {file} ({kept} kept as they stood)", splices.size(),
                       {{"file", where}, {"kept", std::to_string(kept)}}));
    return kExitOk;
}

namespace {

// What an environment carries as a variable's name: no '=' (which ends it), no
// zero byte (which ends the entry), and none of the control characters a
// program's reader would take for the end of a line or of a field.
bool CarriesAsVariableName(std::string_view name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char letter) {
        const auto code = static_cast<unsigned char>(letter);
        return letter == '=' || code < 0x20 || code == 0x7F;
    });
}

} // namespace

int RunExec(const TOptions& options) {
    const TLoadedKeys loaded = LoadKeys(options);
    const TKeyRing& keys = loaded.keys.ring;
    const std::optional<std::string> codePage = TextCodePage(options);
    const TSettingsFile file = ReadFileOf(options);
    if (file.syntax != TSyntax::Env && file.syntax != TSyntax::Properties &&
        file.syntax != TSyntax::Ini)
        throw ECommandLine(
            TCommandLineError::Usage,
            Message("exec takes the entries of .env, .properties and INI files, "
                    "which are names and values as an environment is; {file} is "
                    "read as {syntax}, whose entries are not (a file in one of "
                    "those syntaxes under another name: --syntax env, properties "
                    "or ini)",
                    {{"file", file.name}, {"syntax", syntax::SyntaxName(file.syntax)}}));
    const TCipherValues found = FindCipherValues(file, options.names, keys.OldFormat(), codePage);
    RefuseNotTexts(file, found);
    NoteLeftAlone(file, found);
    std::map<std::size_t, const TCipherValue*> cipherAt;
    for (const TCipherValue& value : found.values)
        cipherAt[value.entry] = &value;

    std::vector<std::pair<std::string, std::string>> variables;
    std::vector<TWipedString> plains; // wiped if the command cannot be run
    const auto& entries = file.document.entries;
    std::map<std::string, const TEntry*, std::less<>> named; // by variable name
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const TEntry& entry = entries[at];
        if (!entry.isString)
            continue;
        std::string value = entry.value;
        if (const auto cipher = cipherAt.find(at); cipher != cipherAt.end()) {
            const TSecureBytes plain =
                DecryptValue(file, *cipher->second, keys, FormatRuleOf(options));
            plains.push_back(PlainForPeople(plain, codePage));
            value = *plains.back();
        }
        std::string name = EnvironmentName(entry.name, options.envNames);
        if (!CarriesAsVariableName(name) || value.find('\0') != std::string::npos)
            throw Exception(
                TErrorCode::Failed,
                Message("{place} cannot go into the environment: its name is empty or holds '=' "
                        "or a control character, or its value holds a zero byte",
                        {{"place", EntryPlace(file, entry)}}));
        // Two entries that the mapping makes one variable: the program would see one.
        if (const auto [other, isNew] = named.emplace(name, &entry);
            !isNew && other->second->name != entry.name)
            throw ECommandLine(TCommandLineError::Usage,
                               Message("{place} and {other} would both be the variable {name} "
                                       "under --env-names upper; leave the option out, or rename "
                                       "one of them",
                                       {{"place", EntryPlace(file, entry)},
                                        {"other", EntryPlace(file, *other->second)},
                                        {"name", name}}));
        variables.emplace_back(std::move(name), std::move(value));
    }
    std::fflush(stdout);
    const int error =
        platform::ReplaceProcess(options.command, variables, {kKeyVariable, kKeyFileVariable});
    for (auto& [name, value] : variables)
        SecureWipe(value.data(), value.size());
    Note(Message("cannot run '{command}': {reason}",
                 {{"command", options.command.front()}, {"reason", SystemError(error)}}));
    return error == ENOENT ? 127 : 126;
}

namespace {

// The private copy of a settings file that edit opens in the editor: in a folder of
// its own, readable by the user alone, wiped and removed when it goes, also when a
// signal ends the program.
// Its folder holds a lock while this process lives: a later run takes the folders
// of edits that were killed (RemoveAbandonedEditCopies).
class TPrivateCopy {
  public:
    explicit TPrivateCopy(const fs::path& original) {
        std::string pattern =
            (platform::PrivateRuntimeFolder() / (std::string(kEditFolderPrefix) + "XXXXXX"))
                .string();
        int error = platform::CreateUniqueFolder(pattern);
        if (error == 0) {
            folder_ = platform::PathFromText(pattern);
            lock_ = platform::OpenFile(folder_ / platform::kPrivateFolderLock,
                                       platform::TOpen::CreateNew, 0600);
            error = lock_.IsOpen() ? platform::LockExclusively(lock_) : errno;
            if (error != 0) {
                lock_ = {};
                platform::WipeAndRemoveFolder(folder_);
            }
        }
        if (error != 0)
            throw ECommandLine(TCommandLineError::InputOutput,
                               Message("cannot make a private folder for the copy to edit in "
                                       "{folder}: {reason} (XDG_RUNTIME_DIR or TMPDIR names it)",
                                       {{"folder", Quoted(platform::PrivateRuntimeFolder())},
                                        {"reason", SystemError(error)}}));
        path_ = folder_ / original.filename();
        const platform::TBlockedSignals blocked;
        platform::SetPrivateCopyToWipe(path_.string().c_str(), pattern.c_str());
    }
    ~TPrivateCopy() { Remove(); }
    void Remove() const noexcept {
        const platform::TBlockedSignals blocked;
        lock_ = {}; // on Windows a folder with an open file in it stays
        platform::WipeAndRemoveFolder(folder_);
        platform::SetPrivateCopyToWipe(nullptr, nullptr);
    }
    TPrivateCopy(const TPrivateCopy&) = delete;
    TPrivateCopy& operator=(const TPrivateCopy&) = delete;

    const fs::path& Path() const noexcept { return path_; }

    void Write(std::string_view bytes) const {
        platform::RemoveFile(path_);
        TFileDescriptor file = platform::OpenFile(path_, platform::TOpen::CreateNew, 0600);
        int error = file.IsOpen() ? file.WriteAll(AsBytes(bytes)) : errno;
        if (error == 0)
            error = file.Close();
        if (error != 0)
            throw ECommandLine(TCommandLineError::InputOutput,
                               Message("cannot write the copy to edit {path}: {reason}",
                                       {{"path", Quoted(path_)}, {"reason", SystemError(error)}}));
    }

  private:
    fs::path folder_;
    fs::path path_;
    mutable TFileDescriptor lock_;
};

// Asks on the terminal; anything but yes (or Enter) is no.
bool AskYes(const char* question) {
    if (!platform::IsTerminal(kStandardInput))
        return false;
    std::fprintf(stderr, "%s [Y/n] ", question);
    std::fflush(stderr);
    char answer[16] = {};
    if (!std::fgets(answer, sizeof answer, stdin))
        return false;
    return answer[0] == '\n' || answer[0] == 'y' || answer[0] == 'Y';
}

} // namespace

int RunEdit(const TOptions& options) {
    RemoveAbandonedEditCopies();
    const TLoadedKeys loaded = LoadKeys(options);
    const TKeyRing& keys = loaded.keys.ring;
    const TTextFormat format = WrittenFormat(FormatRuleOf(options));
    const std::optional<std::string> codePage = TextCodePage(options);
    const TSettingsFile file = ReadFileOf(options, TSettingsRead::ToWriteBack);
    const TCipherValues found = FindCipherValues(file, options.names, keys.OldFormat(), codePage);
    RefuseNotTexts(file, found);
    NoteLeftAlone(file, found);
    RefuseMarkedValues(file);

    // The copy: every cipher-text value decrypted and marked, but those sealed under
    // another key, which stay as they are.
    std::vector<TShownValue> shown;
    for (const TCipherValue& value : found.values) {
        if (value.keyId && !keys.HasKeyId(*value.keyId)) {
            Note(Message("note: {place} was sealed under another key (id {id}); it stays as it "
                         "stands",
                         {{"place", EntryPlace(file, file.document.entries[value.entry])},
                          {"id", KeyIdText(*value.keyId)}}));
            continue;
        }
        const TSecureBytes plain = DecryptValue(file, value, keys, FormatRuleOf(options));
        shown.push_back({value.entry, PlainForPeople(plain, codePage)});
    }
    const auto [copy, opened] = MarkedCopy(file, std::move(shown));

    const TPrivateCopy privateCopy(file.path);
    privateCopy.Write(syntax::EncodeStoredText(file.stored, *copy));
    const char* visual = std::getenv("VISUAL");
    const char* editorVariable = std::getenv("EDITOR");
    const std::string editor = visual && *visual                   ? visual
                               : editorVariable && *editorVariable ? editorVariable
                                                                   : "";
    for (;;) {
        const platform::TChildOutcome outcome =
            platform::RunEditor(editor, privateCopy.Path(), {kKeyVariable, kKeyFileVariable});
        if (outcome.terminatedBy != 0) {
            privateCopy.Remove();
            platform::EndAsSignalled(outcome.terminatedBy);
        }
        const std::string shownEditor = editor.empty() ? "editor" : editor;
        if (outcome.startError != 0)
            throw ECommandLine(TCommandLineError::InputOutput,
                               Message("cannot start the editor: {reason}",
                                       {{"reason", SystemError(outcome.startError)}}));
        if (outcome.killedBy != 0 || outcome.exitStatus != 0)
            throw ECommandLine(
                TCommandLineError::InputOutput,
                Message(outcome.killedBy != 0
                            ? N_("the editor ({editor}) was ended by signal {number}; {file} was "
                                 "not changed")
                            : N_("the editor ({editor}) failed with exit status {number}; {file} "
                                 "was not changed"),
                        {{"editor", shownEditor},
                         {"number", std::to_string(outcome.killedBy != 0 ? outcome.killedBy
                                                                         : outcome.exitStatus)},
                         {"file", file.name}}));
        TFileContent content = ReadRegularFile(privateCopy.Path(), kSettingsFileLimit);
        if (content.outcome != TFileContent::TOutcome::Read)
            throw ECommandLine(TCommandLineError::InputOutput,
                               Message("cannot read the edited copy back; {file} was not changed",
                                       {{"file", file.name}}));
        try {
            // The copy holds plain texts: from the wiping buffer into a wiped string.
            TWipedString editedText(
                syntax::DecodeStoredText(std::string(AsText(content.bytes)), FileCodePage(options))
                    .utf8);
            if (*editedText == *copy) {
                Note(Message("no change; {file} was not written", {{"file", file.name}}));
                return kExitOk;
            }
            // Sealed under the key current now: the store may have been rotated meanwhile.
            const TLoadedKeys now = LoadKeys(options);
            const TEditResult result =
                StoreEdited(file, *editedText, opened, now.keys.ring, format, codePage);
            if (result.text == file.stored.utf8) {
                Note(Message("no change; {file} was not written", {{"file", file.name}}));
                return kExitOk;
            }
            WriteSettingsFile(file, result.text, result.shape, result.replaced, result.expected,
                              std::nullopt);
            Note(Message("{file} written", {{"file", file.name}}));
            return kExitOk;
        } catch (const EChangedMeanwhile&) {
            throw; // another edit of this copy would not help
        } catch (const Exception& failure) {
            // The write-back's lock goes with it: no rewrite waits for the editor again.
            file.lock.Close();
            Note(Message("the edited copy of {file} cannot be stored: {reason}",
                         {{"file", file.name}, {"reason", failure.Text()}}));
            if (!AskYes(Translate("Edit it again?")))
                throw ECommandLine(TCommandLineError::InputOutput,
                                   Message("{file} was not changed", {{"file", file.name}}));
        }
    }
}

} // namespace tavo::cli
