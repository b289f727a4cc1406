// SPDX-License-Identifier: MIT
// What the commands on settings files share; each command is in a file of its own
// (values_get.cpp, set_command.cpp, recrypt_settings.cpp, exec_command.cpp,
// edit_command.cpp).
#include "cli/settings_commands.h"

#include "cli/command_support.h"
#include "cli/command_table.h"
#include "cli/failure.h"
#include "i18n/messages.h"
#include "platform/system.h"

#include <algorithm>
#include <set>
#include <vector>

namespace tavo::cli {

// Reads a settings file for a command, turns a name a person gave into one entry of it, and words
// what is wrong when that fails. ReadFileOf gives the TSettingsFile that the other functions take;
// options.input must be set, as it is used unchecked. Entries are passed about as indexes into
// file.document.entries, which hold for that one read: a caller that reads the file again must
// look the name up again, as set does. Notes let the command go on, while the refusals throw.
TSettingsFile ReadFileOf(const TOptions& options, TSettingsRead read) {
    TSettingsFile file =
        ReadSettingsFile(*options.input, options.syntax, SettingsCodePage(options), read);
    // set reads the file twice, the second time to rewrite it: told once.
    if (file.syntaxByContent && read != TSettingsRead::ToRewrite)
        Note(Message("note: {file} is read as {syntax}, as its content looks; --syntax chooses",
                     {{"file", file.name}, {"syntax", syntax::SyntaxName(file.syntax)}}));
    return file;
}

std::string MeantName(const TSettingsFile& file, std::string_view name) {
    // Views into the entries' own names, which stay valid while file does; the result is copied
    // into a string. The set keeps a name that occurs twice from being offered to Closest twice.
    std::set<std::string_view> unique;
    for (const syntax::TEntry& entry : file.document.entries)
        unique.insert(entry.name);
    // JSON and YAML names begin with "$.", which a name from elsewhere may lack.
    const std::string rooted = "$." + std::string(name);
    // A name that lacks nothing but the root is settled here without guessing: "db.Token" gives
    // "$.db.Token" if the file has that entry.
    if (!name.starts_with('$') && unique.contains(rooted))
        return rooted;
    const std::vector<std::string_view> names(unique.begin(), unique.end());
    // The name as given is tried first, and the rooted form when that finds nothing. An empty
    // result means there is nothing to suggest, which the callers test for.
    std::string_view meant = Closest(name, names);
    if (meant.empty() && !name.starts_with('$'))
        meant = Closest(rooted, names);
    return std::string(meant);
}

void NoteUnusedNames(const TSettingsFile& file, const TCipherValues& found) {
    for (const std::string& name : found.unusedNames) {
        // A name with * or ? is a pattern, for which a closest entry name would make no sense, so
        // it is noted without a suggestion.
        const std::string meant =
            name.find_first_of("*?") == std::string::npos ? MeantName(file, name) : "";
        Note(meant.empty() ? Message("note: --name '{name}' takes no entry of {file}",
                                     {{"name", name}, {"file", file.name}})
                           : Message("note: --name '{name}' takes no entry of {file}; did you "
                                     "mean '{meant}'?",
                                     {{"name", name}, {"file", file.name}, {"meant", meant}}));
    }
}

// Leaves the command running: these values are reported and skipped, unlike those in notTexts, for
// which RefuseNotTexts throws.
void NoteLeftAlone(const TSettingsFile& file, const TCipherValues& found) {
    NoteUnusedNames(file, found);
    for (std::size_t at : found.notCipherTexts)
        Note(Message("note: {place} holds no old-format text under the key; left as it stands",
                     {{"place", EntryPlace(file, file.document.entries[at])}}));
}

void RefuseNotTexts(const TSettingsFile& file, const TCipherValues& found) {
    if (found.notTexts.empty())
        return;
    // The first value stands for all: the exception names its place and reason, and any others
    // come up on a later run.
    const auto& [at, why] = found.notTexts.front();
    throw Exception(
        TErrorCode::TextNotConvertible,
        Message("{place}: {reason}; if the value is no cipher text, leave its entry "
                "out of --name",
                {{"place", EntryPlace(file, file.document.entries[at])}, {"reason", why}}));
}

namespace {

// "a (line 3), b (line 9)": the entries a name takes, for a message.
TText EntryList(const TSettingsFile& file, const std::vector<std::size_t>& matches) {
    const auto& entries = file.document.entries;
    TText list("");
    for (std::size_t at : matches) {
        const TText one =
            Message("{name} (line {line})",
                    {{"name", entries[at].name}, {"line", std::to_string(entries[at].line)}});
        // Joined through Message rather than by appending, so that the English and the localized
        // text grow together. The first entry goes in without a separator.
        list =
            list.english.empty() ? one : Message("{list}, {one}", {{"list", list}, {"one", one}});
    }
    return list;
}

// Does not return: both branches throw the same kind of error, and they differ in whether a near
// name could be offered.
[[noreturn]] void NoEntryNamed(const TSettingsFile& file, const std::string& name) {
    const std::string meant = MeantName(file, name);
    if (meant.empty())
        throw ECommandLine(TCommandLineError::InputOutput,
                           Message("there is no entry '{name}' in {file} ('tavocrypt-cli values' "
                                   "lists the cipher-text values)",
                                   {{"name", name}, {"file", file.name}}));
    throw ECommandLine(TCommandLineError::InputOutput,
                       Message("there is no entry '{name}' in {file}; did you mean '{meant}'?",
                               {{"name", name}, {"file", file.name}, {"meant", meant}}));
}

} // namespace

std::size_t OneEntryNamed(const TSettingsFile& file, const std::string& name, bool mayBeMissing,
                          bool& missing) {
    std::vector<std::size_t> matches;
    const auto& entries = file.document.entries;
    for (std::size_t at = 0; at < entries.size(); ++at)
        if (entries[at].name == name)
            matches.push_back(at);
    // The looser match is tried when no entry has exactly this name, so a whole name always takes
    // its own entries even if it would also match others.
    if (matches.empty())
        for (std::size_t at = 0; at < entries.size(); ++at)
            if (syntax::NameMatches(file.syntax, name, entries[at]))
                matches.push_back(at);
    // A name the owner reads once: the entry it reads stands for every one of it.
    for (std::size_t& at : matches)
        at = entries[at].readInstead.value_or(at);
    // The step above can give one index several times and out of order, and unique drops
    // neighbours alone, hence the sort. If entries 2 and 5 match and 2 has 5 as its readInstead,
    // {5, 5} becomes {5} and the name is not ambiguous.
    std::sort(matches.begin(), matches.end());
    matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
    missing = matches.empty();
    // The 0 is no entry: a caller that allows a missing one must look at missing before it uses
    // the index.
    if (missing && mayBeMissing)
        return 0;
    if (missing)
        NoEntryNamed(file, name);
    if (matches.size() > 1)
        throw ECommandLine(TCommandLineError::Usage,
                           Message("'{name}' names {count} entries of {file}: {list}; give the "
                                   "whole name of one",
                                   {{"name", name},
                                    {"count", std::to_string(matches.size())},
                                    {"file", file.name},
                                    {"list", EntryList(file, matches)}}));
    // Refused because a value the owner of the file does not read would be changed or shown to no
    // effect.
    if (!entries[matches.front()].read)
        throw ECommandLine(TCommandLineError::Usage, NotReadNote(file, matches.front()));
    return matches.front();
}

// For an entry whose read is false. Either another entry is read in its place, and the message
// names both, or it stands in a repeated section, which has no such entry to point to.
TText NotReadNote(const TSettingsFile& file, std::size_t at) {
    const syntax::TEntry& entry = file.document.entries[at];
    if (entry.readInstead)
        return Message("{place} is not read by the program that owns the file, which reads "
                       "{other} instead",
                       {{"place", EntryPlace(file, entry)},
                        {"other", EntryPlace(file, file.document.entries[*entry.readInstead])}});
    return Message("{place} is never read: Windows reads only the first section of a name, "
                   "and this one repeats an earlier one",
                   {{"place", EntryPlace(file, entry)}});
}

// Being noexcept, it must not let an exception out, which would end the program; set calls it
// before anything else. The prefix limits the removal to edit's folders within the private runtime
// folder.
void RemoveAbandonedEditCopies() noexcept {
    platform::RemoveAbandonedPrivateFolders(platform::PrivateRuntimeFolder(), kEditFolderPrefix);
}

} // namespace tavo::cli
