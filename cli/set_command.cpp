// SPDX-License-Identifier: MIT
// set: one entry of a settings file given a new cipher text of a value typed or
// piped in, or added where the syntax has a place for it.
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/edit_store.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "cli/settings_commands.h"
#include "cli/text_streams.h"
#include "formats/text_formats.h"
#include "i18n/messages.h"

namespace tavo::cli {

using syntax::TEntry;
using syntax::TSyntax;

namespace {

// The entry that set names in the file; missing where it is to be added.
std::size_t EntryToSet(const TOptions& options, const TSettingsFile& file, bool& missing) {
    if (file.syntax == TSyntax::Lines)
        throw ECommandLine(TCommandLineError::Usage,
                           Message("a file of lines has no entry names: give --syntax, or add "
                                   "a line with 'tavocrypt-cli encrypt >> FILE'"));
    missing = false;
    return OneEntryNamed(file, options.entryName, true, missing);
}

// The value, read as encrypt reads a text, in the code page.
TWipedString TypedValue(const TOptions& options, const std::optional<std::string>& codePage) {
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
    // A text piped in is read as Windows programs write it there; one typed is UTF-8.
    if (codePage)
        typed = TextFromStream(AsText(typed), TextStreamOf(std::nullopt, kStandardInput, options));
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
    return PlainFromPeople(text, codePage);
}

// The named entry's value replaced by the cipher text; its whole name.
std::string ReplaceValue(const TSettingsFile& file, std::size_t at, const std::string& cipher,
                         syntax::TRewrite& rewrite) {
    const TEntry& entry = file.document.entries[at];
    if (!entry.isString)
        throw Exception(
            TErrorCode::Failed,
            // Else an alias, or a value the reader takes as no string.
            file.syntax == TSyntax::Yaml && entry.begin < file.stored.utf8.size() &&
                    (file.stored.utf8[entry.begin] == '|' || file.stored.utf8[entry.begin] == '>')
                ? Message("{place} is a block scalar (after '|' or '>'), which is left as it "
                          "stands: a cipher text is one line; write the value on the key's "
                          "own line instead ({key}: VALUE), then run set again; nothing was "
                          "changed",
                          {{"place", EntryPlace(file, entry)}, {"key", entry.key}})
                : Message("{place} holds no string value that a cipher text can stand "
                          "in; nothing was changed",
                          {{"place", EntryPlace(file, entry)}}));
    rewrite.Replace(at, cipher);
    return entry.name;
}

// A new entry of the name set was given, holding the cipher text.
void AddEntry(const TOptions& options, const TSettingsFile& file, const std::string& cipher,
              syntax::TRewrite& rewrite) {
    if (!rewrite.Insert(options.entryName, cipher))
        throw ECommandLine(TCommandLineError::InputOutput,
                           Message("there is no entry '{name}' in {file}, and no obvious place "
                                   "for a new one: add it by hand with an empty value, then "
                                   "run set again",
                                   {{"name", options.entryName}, {"file", file.name}}));
}

} // namespace

int RunSet(const TOptions& options) {
    RemoveAbandonedEditCopies();
    const TLoadedKeys loaded = LoadKeys(options);
    const TKeyRing& keys = loaded.keys.ring;
    const TTextFormat format = WrittenFormat(FormatRuleOf(options));
    const std::optional<std::string> codePage = TextCodePage(options);
    bool missing = false;
    // What is wrong with the file is told before the value is asked for; the lock is
    // taken only once it is typed, so that no other rewrite waits for the typing.
    (void)EntryToSet(options, ReadFileOf(options), missing);

    const std::string cipher = EncryptInFormat(*TypedValue(options, codePage), keys, format);
    const TSettingsFile file = ReadFileOf(options, TSettingsRead::ToRewrite);
    const std::size_t at = EntryToSet(options, file, missing);
    syntax::TRewrite rewrite(file.syntax, file.stored.utf8, file.document);
    std::string name = options.entryName;
    if (missing)
        AddEntry(options, file, cipher, rewrite);
    else
        name = ReplaceValue(file, at, cipher, rewrite);
    WriteSettingsFile(file, rewrite, options.output);
    const bool sealed = format == TTextFormat::Sealed;
    Note(Message(missing ? (sealed ? N_("added {name} in {file} (sealed)")
                                   : N_("added {name} in {file} (old format)"))
                         : (sealed ? N_("set {name} in {file} (sealed)")
                                   : N_("set {name} in {file} (old format)")),
                 {{"name", name}, {"file", options.output ? Quoted(*options.output) : file.name}}));
    return kExitOk;
}

} // namespace tavo::cli
