// SPDX-License-Identifier: MIT
// values and get: which values of a settings file are cipher texts, and one of
// them decrypted.
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/edit_store.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "cli/pipeline.h"
#include "cli/settings_commands.h"
#include "cli/terminal.h"
#include "cli/text_streams.h"
#include "formats/text_formats.h"
#include "i18n/messages.h"
#include "platform/file.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace tavo::cli {

using syntax::TEntry;
using syntax::TSyntax;

namespace {

// The cipher value of one entry that the user named: a sealed value, or an
// old-format one that decrypts as a text.
TCipherValue CipherValueOf(const TSettingsFile& file, std::size_t at, const TCipherKey& key,
                           const std::optional<std::string>& codePage) {
    // at is an index into entries, the same numbering that TCipherValue::entry uses, which lets
    // the loop below compare the two.
    const TEntry& entry = file.document.entries[at];
    if (file.syntax == TSyntax::Env && !entry.isString)
        throw Exception(TErrorCode::Failed,
                        Message("{place} is a name alone, which holds no value: the program "
                                "takes its value from the environment",
                                {{"place", EntryPlace(file, entry)}}));
    // The search goes by name, and a name can stand in the file more than once. With the same name
    // at entries 2 and 5 and at = 5, the loop passes over a value found at 2 and returns the one
    // at 5.
    const TCipherValues found = FindCipherValues(file, {entry.name}, key, codePage);
    for (const TCipherValue& value : found.values)
        if (value.entry == at)
            return value;
    // Gets the first word about what was found; the general message below is reached only when
    // this call returns.
    RefuseNotTexts(file, found);
    throw Exception(TErrorCode::Failed,
                    Message("{place} holds no cipher text: its value is not in either format",
                            {{"place", EntryPlace(file, entry)}}));
}

// After a rotation old-format values are read under the old-format key, not this one.
std::string KeyColumn(const TCipherValue& value, const TCommandKeys& commandKeys) {
    const TKeyRing& keys = commandKeys.ring;
    // An old-format value carries no key ID to show, so the column depends on the ring alone:
    // while the old-format key is still the current one it is "this key", otherwise the name kept
    // for it.
    if (value.format == TTextFormat::Legacy)
        return keys.LegacyKey() == keys.Current() ? Translate("this key")
                                                  : commandKeys.legacyKeyName.localized;
    // keyId is optional, so it is tested before it is read. A sealed value without one fails this
    // test and is caught by the next.
    if (value.keyId && *value.keyId == keys.CurrentKeyId())
        return Translate("this key");
    if (!value.keyId)
        return Translate("malformed tag");
    // An ID the ring holds is a kept key, whose values can still be read here; any other ID is
    // shown as a bare key, to tell the user which one is wanted.
    return Message(keys.HasKeyId(*value.keyId) ? N_("kept key {id}") : N_("key {id}"),
                   {{"id", KeyIdText(*value.keyId)}})
        .localized;
}

using TRow =
    std::function<void(const std::string& line, const std::string& name, const std::string& rest)>;

// The entries FindCipherValues did not take, under headings: those --name named
// (every line of a file of lines), and the old-format look-alikes it did not.
void ListNotTaken(const TOptions& options, const TSettingsFile& file, const TCipherValues& found,
                  const TRow& row) {
    const auto& entries = file.document.entries;
    // Whether the table of values was printed above, in which case a blank line sets the next
    // heading apart.
    const bool separate = !found.values.empty();
    // Both lists come under one heading, which is printed when either has an entry. The wording
    // follows options.names, since without names nobody asked for these entries.
    if (!found.notCipherTexts.empty() || !found.notTexts.empty()) {
        Print(stdout, std::string(separate ? "\n" : "") +
                          (options.names.empty() ? Translate("Not taken:")
                                                 : Translate("Named by --name, not taken:")) +
                          "\n");
        // A value with the old format's shape gets its own reason: the user may have the wrong key
        // rather than the wrong entry.
        for (std::size_t at : found.notCipherTexts)
            row(std::to_string(entries[at].line), entries[at].name,
                HasLegacyShape(entries[at].value)
                    ? Translate("looks like an old-format cipher text, but not under this key")
                    : Translate("not a cipher text"));
        for (const auto& [at, why] : found.notTexts)
            row(std::to_string(entries[at].line), entries[at].name,
                Translate("does not decrypt to a text under this key"));
    }
    if (found.lookAlikes.empty())
        return;
    // The blank line is needed when anything was printed before, be it the table or the first
    // heading; as the very first output this heading starts without one.
    Print(stdout,
          std::string(separate || !found.notCipherTexts.empty() || !found.notTexts.empty() ? "\n"
                                                                                           : "") +
              Translate("Not named by --name, not taken:") + "\n");
    for (std::size_t at : found.lookAlikes)
        row(std::to_string(entries[at].line), entries[at].name,
            Translate("looks like an old-format cipher text: take it with --name"));
    // lookAlikes cannot be empty here because of the return above, so front() is valid. One note
    // with the first name serves as the example for them all.
    Note(Message("note: old-format values are taken only under the names --name gives: "
                 "--name '{name}' takes the first that looks like one",
                 {{"name", entries[found.lookAlikes.front()].name}}));
}

// The statements the file's owner passes over, which the reader passes over too.
void NotePassedOver(const TSettingsFile& file) {
    for (const syntax::TSkipped& skipped : file.document.skipped)
        Note(Message("line {line} of {file} is not an entry; passed over, as the programs "
                     "that read such files pass it over",
                     {{"line", std::to_string(skipped.line)}, {"file", file.name}}));
}

// The entries listed that the file's owner does not read, and the ones it reads.
void NoteEntriesNotRead(const TSettingsFile& file, const TCipherValues& found) {
    // Gathers the indexes from three lists. Look-alikes are left out, as they were not taken and
    // not named.
    std::vector<std::size_t> listed(found.notCipherTexts);
    for (const TCipherValue& value : found.values)
        listed.push_back(value.entry);
    for (const auto& [at, why] : found.notTexts)
        listed.push_back(at);
    // The lists were joined one after another; sorting puts the notes in the order of the entries
    // rather than by kind.
    std::sort(listed.begin(), listed.end());
    for (std::size_t at : listed)
        if (!file.document.entries[at].read)
            Note(Message("note: {what}", {{"what", NotReadNote(file, at)}}));
}

} // namespace

int RunValues(const TOptions& options) {
    // Done before the keys and the file are read, so leftovers are dealt with even when one of
    // those steps then fails.
    RemoveAbandonedEditCopies();
    const TLoadedKeys loaded = LoadKeys(options);
    // A reference into loaded, which has to live as long as keys is used.
    const TKeyRing& keys = loaded.keys.ring;
    const TSettingsFile file = ReadFileOf(options);
    NotePassedOver(file);
    // The result holds four lists: values, notCipherTexts, notTexts and lookAlikes. The column
    // width, the rows and the test for an empty result must each take account of all four.
    const TCipherValues found =
        FindCipherValues(file, options.names, keys.LegacyKey(), TextCodePage(options));
    const auto& entries = file.document.entries;

    // TRANSLATORS: the heads of the columns of 'values'.
    const std::string lineHead = Translate("LINE"), nameHead = Translate("NAME"),
                      formatHead = Translate("FORMAT"), keyHead = Translate("KEY");
    // The width is settled over every name before the first row is printed, because rows under all
    // headings share one column. It counts columns on the display rather than bytes, which differ
    // for names outside ASCII.
    std::size_t width = DisplayWidth(nameHead);
    for (const TCipherValue& value : found.values)
        width = std::max(width, DisplayWidth(entries[value.entry].name));
    // Pointers, because a braced list of the vectors themselves would copy them.
    for (const std::vector<std::size_t>* list : {&found.notCipherTexts, &found.lookAlikes})
        for (std::size_t at : *list)
            width = std::max(width, DisplayWidth(entries[at].name));
    for (const auto& [at, why] : found.notTexts)
        width = std::max(width, DisplayWidth(entries[at].name));
    // Takes width by reference, so it must not be called before the loops above have finished.
    // ListNotTaken gets this same function and so lines up with the table.
    const TRow row = [&](const std::string& line, const std::string& name,
                         const std::string& rest) {
        Print(stdout, PaddedTo(line, 6) + " " + PaddedTo(name, width) + " " + rest + "\n");
    };
    // Without values there is no table to head; the entries not taken have headings of their own.
    if (!found.values.empty())
        row(lineHead, nameHead, PaddedTo(formatHead, 7) + " " + keyHead);
    for (const TCipherValue& value : found.values)
        row(std::to_string(entries[value.entry].line), entries[value.entry].name,
            PaddedTo(value.format == TTextFormat::Sealed ? "sealed" : "legacy", 7) + " " +
                KeyColumn(value, loaded.keys));
    ListNotTaken(options, file, found, row);
    // Said only when nothing at all was listed. The hint about --name is for a search without
    // names, and is left out for a file of lines.
    if (found.values.empty() && found.notCipherTexts.empty() && found.notTexts.empty() &&
        found.lookAlikes.empty())
        Note(options.names.empty() && file.syntax != TSyntax::Lines
                 ? Message("no cipher-text values in {file} (old-format values are looked for "
                           "only under the names --name gives)",
                           {{"file", file.name}})
                 : Message("no cipher-text values in {file}", {{"file", file.name}}));
    NoteEntriesNotRead(file, found);
    NoteUnusedNames(file, found);
    return kExitOk;
}

int RunGet(const TOptions& options) {
    const TLoadedKeys loaded = LoadKeys(options);
    const TKeyRing& keys = loaded.keys.ring;
    const std::optional<std::string> codePage = TextCodePage(options);
    // Asked before the file is read and anything decrypted. With -o the terminal does not matter,
    // as the bytes go to the file.
    if (options.binary && !options.output && platform::IsTerminal(kStandardOutput))
        throw ECommandLine(TCommandLineError::Usage,
                           Message("get --binary writes raw bytes, not to a terminal: give -o FILE "
                                   "or send the output into a pipe"));
    const TSettingsFile file = ReadFileOf(options);
    NotePassedOver(file);
    bool missing = false;
    const std::size_t at = OneEntryNamed(file, options.entryName, false, missing);
    const TCipherValue value = CipherValueOf(file, at, keys.LegacyKey(), codePage);
    // Finding the value took the old-format key alone; decrypting takes the whole ring, since a
    // sealed value may be under a kept key.
    const TSecureBytes plain = DecryptValue(file, value, keys, FormatRuleOf(options));
    const TWipedString text = PlainForPeople(plain, codePage);
    // Made only after the value is found and decrypted, so a failure there comes before any output
    // is begun. Mode 0600 lets only the owner read and write the file.
    TOutput output(options.output, 0600);
    TOutputStage sink(output);
    // Without a code page the bytes go out as they are, with no conversion and no line break
    // added.
    if (!codePage) {
        sink.Update(AsBytes(*text));
        sink.Finish();
        return kExitOk;
    }
    // As decrypt writes a text.
    const platform::TTextStream stream = TextStreamOf(options.output, kStandardOutput, options);
    // The chain is built from its end: toStream converts and hands on to lineBreak, which writes
    // to sink. Each stage refers to the one before it here, so the order of declaration also keeps
    // them alive long enough.
    TAppendLineBreak lineBreak(sink, stream.lineBreak);
    TToTextStream toStream(stream, lineBreak);
    toStream.Update(AsBytes(*text));
    // Only the front of the chain is finished here; the end of the text has to travel through it
    // to reach the sink.
    toStream.Finish();
    return kExitOk;
}

} // namespace tavo::cli
