// SPDX-License-Identifier: MIT
#include "cli/edit_store.h"

#include "cli/failure.h"
#include "codepage/code_page.h"
#include "formats/text_formats.h"
#include "i18n/messages.h"

#include <map>
#include <utility>

namespace tavo::cli {

using syntax::TEntry;

namespace {

// How the edited copy marks a value to be stored encrypted.
constexpr std::string_view kMarkOpen = "ENCRYPT[";
// The marks are taken off by length and not by searching, so a plain text may itself hold a
// bracket: ENCRYPT[a]b] stands for a]b.
constexpr std::string_view kMarkClose = "]";

} // namespace

std::string MarkPattern() {
    return std::string(kMarkOpen) + "..." + std::string(kMarkClose);
}

// The length check guarantees that the subtraction in Unmarked cannot wrap around. ENCRYPT[] is
// just long enough with 9 characters and marks an empty plain text.
bool IsMarked(std::string_view value) {
    return value.size() >= kMarkOpen.size() + kMarkClose.size() && value.starts_with(kMarkOpen) &&
           value.ends_with(kMarkClose);
}

// Only for a value that IsMarked accepts. ENCRYPT[abc] has 12 characters, so 12 - 8 - 1 = 3 are
// taken from position 8. The result points into the value and must not outlive it.
std::string_view Unmarked(std::string_view value) {
    return value.substr(kMarkOpen.size(), value.size() - kMarkOpen.size() - kMarkClose.size());
}

TWipedString PlainForPeople(const TSecureBytes& plain, const std::optional<std::string>& codePage) {
    if (!codePage)
        return TWipedString(std::string(AsText(plain)));
    TWipedString utf8;
    TCodePageToUtf8 converter(*codePage);
    // Room is made ahead so that growth does not leave plain text behind in a freed buffer, which
    // the wiped string would not reach: 10 bytes reserve 46.
    utf8->reserve(plain.size() * 3 + 16);
    converter.Update(AsText(plain), *utf8);
    converter.Finish(*utf8);
    // A text with replaced characters is refused, not shown: once edited, it would be stored with
    // the replacements in place of the original bytes.
    if (converter.Replaced())
        throw Exception(TErrorCode::TextNotConvertible,
                        Message("the plain text is not valid in code page {code_page} at byte "
                                "offset {offset}",
                                {{"code_page", *codePage},
                                 {"offset", std::to_string(converter.FirstInvalidOffset())}}));
    return utf8;
}

// The way back from PlainForPeople: what was typed as UTF-8 is turned into the code page's bytes
// before it is encrypted. Without a code page the text passes unchanged.
TWipedString PlainFromPeople(std::string_view text, const std::optional<std::string>& codePage) {
    if (!codePage)
        return TWipedString(std::string(text));
    TWipedString bytes;
    bytes->reserve(text.size() + 16);
    TUtf8ToCodePage converter(*codePage);
    converter.Update(text, *bytes);
    converter.Finish(*bytes);
    return bytes;
}

// Has to run before the copy is made. In the copy such a value would look like one that was
// opened, and StoreEdited would encrypt it. It tests the same two conditions as StoreEdited, so
// both agree on what is marked.
void RefuseMarkedValues(const TSettingsFile& file) {
    for (const TEntry& entry : file.document.entries)
        if (entry.isString && IsMarked(entry.value))
            throw Exception(
                TErrorCode::Failed,
                Message("{place} already reads as a value marked to be encrypted ({mark}); "
                        "nothing was changed",
                        {{"place", EntryPlace(file, entry)}, {"mark", MarkPattern()}}));
}

// shown has to be in the order of the file's entries, as the loop that counts occurrences walks
// both lists side by side. The plain texts are moved out of it into the result.
TMarkedCopy MarkedCopy(const TSettingsFile& file, std::vector<TShownValue> shown) {
    const auto& entries = file.document.entries;
    TMarkedCopy copy;
    std::vector<std::size_t> openedEntries;
    std::vector<syntax::TSplice> splices;
    for (TShownValue& value : shown) {
        const TEntry& entry = entries.at(value.entry);
        TWipedString marked(std::string(kMarkOpen) + *value.plain + std::string(kMarkClose));
        std::string written;
        try {
            // The value is written by the rules of the file's syntax, which may be unable to hold
            // this text at this place; the error then names the entry and points to get and set.
            written = syntax::WrittenValue(file.syntax, entry, *marked);
        } catch (const Exception& failure) {
            Rethrow(failure,
                    Message("{place} cannot be edited in place: {reason} (use get and set)",
                            {{"place", EntryPlace(file, entry)}, {"reason", failure.Text()}}));
        }
        splices.push_back({entry.begin, entry.end, std::move(written)});
        // Keeps the value both as the file spells it, quotes included, and as read, so StoreEdited
        // can put back the very same characters. The 0 is a placeholder until the occurrences are
        // counted below.
        copy.opened.push_back({entry.name, 0, std::move(value.plain),
                               file.stored.utf8.substr(entry.begin, entry.end - entry.begin),
                               entry.value, entry.quoting});
        openedEntries.push_back(value.entry);
    }
    // Which occurrence of its name each opened value is, among all entries of the name.
    std::map<std::string, std::size_t> seen;
    // Counts every entry, opened or not, since names may repeat: with a, b, a and only the last
    // one opened, that one gets occurrence 1.
    for (std::size_t at = 0, next = 0; at < entries.size(); ++at) {
        const std::size_t occurrence = seen[entries[at].name]++;
        if (next < openedEntries.size() && openedEntries[next] == at)
            copy.opened[next++].occurrence = occurrence;
    }
    // The splices are applied together, because their offsets refer to the text before any change.
    copy.text = TWipedString(syntax::Spliced(file.stored.utf8, std::move(splices)));
    return copy;
}

// Starts from the edited text, so comments, order and unmarked entries stay as the user left them,
// and only marked values are replaced. A value marked by the user for the first time is encrypted
// too; an opened entry that was removed is simply not looked up.
syntax::TRewrite StoreEdited(const TSettingsFile& file, const std::string& edited,
                             const std::vector<TOpenedValue>& opened, const TKeyRing& keys,
                             TTextFormat format, const std::optional<std::string>& codePage) {
    syntax::TRewrite rewrite(file.syntax, edited, syntax::ReadDocument(file.syntax, edited));
    // The opened values by name and occurrence, to find each one's edited entry.
    std::map<std::pair<std::string_view, std::size_t>, const TOpenedValue*> openedAt;
    // The map holds views of the names and pointers into opened, so opened must stay unchanged
    // while it is used.
    for (const TOpenedValue& value : opened)
        openedAt[{value.name, value.occurrence}] = &value;
    std::map<std::string, std::size_t> seen;
    const auto& entries = rewrite.Document().entries;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const TEntry& entry = entries[at];
        // Counts in the same way as MarkedCopy, before any entry is skipped, so that the
        // occurrence numbers of both sides agree.
        const auto found = openedAt.find({entry.name, seen[entry.name]++});
        const TOpenedValue* was = found == openedAt.end() ? nullptr : found->second;
        // An opened value without its mark stops the whole store, since its plain text would
        // otherwise land in the file. Other unmarked entries are kept as edited.
        if (!entry.isString || !IsMarked(entry.value)) {
            if (was)
                throw syntax::ESyntaxError(
                    entry.line, entry.column,
                    Message("{name} held a cipher text and is no longer marked {mark}: mark it to "
                            "keep it encrypted, or remove the entry",
                            {{"name", entry.name}, {"mark", MarkPattern()}}));
            continue;
        }
        const std::string_view plain = Unmarked(entry.value);
        // What follows a value in the copy may read only after the copy's quoting (a
        // quote closed right before "#..."): then the copy's quoting stays.
        const bool endsFreely = entry.end >= edited.size() || edited[entry.end] == ' ' ||
                                edited[entry.end] == '\t' || edited[entry.end] == '\r' ||
                                edited[entry.end] == '\n';
        // An unchanged plain text gets its old cipher text back and is not encrypted anew, so an
        // edit touches only the values that were really changed.
        if (was && *was->plain == plain) {
            if (endsFreely)
                rewrite.ReplaceWritten(at, was->written, was->cipher);
            else
                rewrite.Replace(at, was->cipher);
            continue;
        }
        const TWipedString bytes = PlainFromPeople(plain, codePage);
        const std::string cipher = EncryptInFormat(*bytes, keys, format);
        // A changed value is written as the file had it, not as the copy showed it.
        TEntry place = entry;
        // The file's own quoting is used only where the value is followed by a blank, a line end
        // or the end of the text; elsewhere, and for a newly marked value, the quoting in the copy
        // stays.
        if (was && endsFreely)
            place.quoting = was->quoting;
        rewrite.Replace(at, cipher, place);
    }
    return rewrite;
}

} // namespace tavo::cli
