// SPDX-License-Identifier: MIT
#include "syntax/syntax.h"

#include "platform/system.h"
#include "syntax/readers.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace tavo::syntax {

namespace detail {

// Holds the work that all syntaxes share, with each syntax's own part reached through its row in
// kSyntaxTable. ReadDocument lets the row's reader build the entries, then adds the text's first
// line break and settles which of several entries with one name counts. WrittenValue and NewEntry
// hand over to the row's functions, and Spliced puts the resulting texts into the original by byte
// offset. LineAt decides where a line ends for TLineIndex, which turns offsets into the line and
// column that FailAt reports. Nothing here keeps state between calls.
unsigned char AsciiLower(unsigned char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<unsigned char>(character + 32)
                                                : character;
}

bool IsAsciiDigit(unsigned char character) {
    return character >= '0' && character <= '9';
}

// Does not depend on the locale, as std::isalnum does: bytes from 0x80 up are never letters here,
// so no part of a multi-byte UTF-8 character counts as one.
bool IsAsciiAlnum(unsigned char character) {
    return IsAsciiDigit(character) ||
           (AsciiLower(character) >= 'a' && AsciiLower(character) <= 'z');
}

} // namespace detail

using namespace detail;

const char* SyntaxName(TSyntax syntax) noexcept {
    // Each name is a literal in the table, so its view ends in a zero byte.
    return SyntaxRow(syntax).name.data();
}

// The comparison is exact, case included: "ini" is found, "INI" is not.
std::optional<TSyntax> SyntaxNamed(std::string_view name) noexcept {
    for (const TSyntaxRow& row : kSyntaxTable)
        if (name == row.name)
            return row.syntax;
    return std::nullopt;
}

TSyntax SyntaxOfFileName(const std::filesystem::path& path) {
    return SyntaxClaimingFileName(path).value_or(TSyntax::Lines);
}

std::optional<TSyntax> SyntaxClaimingFileName(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char character) { return AsciiLower(character); });
    // The first row that fits wins, so the order of the table matters: ".env.json" has the prefix
    // ".env." and is taken as Env before the Json row is tried.
    for (const TSyntaxRow& row : kSyntaxTable) {
        // An empty suffix must be skipped, since every name ends with "": without the test the
        // second, unused suffix of the Ini row would claim all files.
        for (const std::string_view suffix : row.suffixes)
            if (!suffix.empty() && name.ends_with(suffix))
                return row.syntax;
        if (!row.prefix.empty() && name.starts_with(row.prefix))
            return row.syntax;
    }
    return std::nullopt;
}

ESyntaxError::ESyntaxError(std::size_t line, std::size_t column, const TText& problem)
    : Exception(TErrorCode::Failed, Message("line {line}, column {column}: {problem}",
                                            {{"line", std::to_string(line)},
                                             {"column", std::to_string(column)},
                                             {"problem", problem}})),
      line_(line), column_(column) {}

namespace {

// What tells one name from another to the owner: the parent and the key apart, so
// that the INI section "a.b" with key "c" is not the section "a" with key "b.c".
std::pair<std::string, std::string> Identity(const TSyntaxRow& row, const TEntry& entry) {
    // The name without as many bytes as the key has: "db.password" with the key "password" gives
    // "db." and "password". The min keeps the subtraction from wrapping where the key is longer
    // than the name; the parent is then empty.
    std::pair<std::string, std::string> identity{
        entry.name.substr(0, entry.name.size() - std::min(entry.key.size(), entry.name.size())),
        entry.key};
    if (row.namesIgnoreCase)
        for (std::string* part : {&identity.first, &identity.second})
            std::transform(part->begin(), part->end(), part->begin(),
                           [](unsigned char character) { return AsciiLower(character); });
    return identity;
}

// The owner reads the first entry of a name, or the last; every other one names
// it. An entry the reader found unread already (in a repeated INI section) names
// the one read, if there is one.
void MarkEntriesNotRead(const TSyntaxRow& row, std::vector<TEntry>& entries) {
    // From an identity to the index of the entry that is read.
    std::map<std::pair<std::string, std::string>, std::size_t> read;
    const std::size_t count = entries.size();
    for (std::size_t step = 0; step < count; ++step) {
        // Walks from the winning end, so that the first entry met of a name is the one read. With
        // LastWins and one name at 0, 1 and 2, entry 2 enters the map first, and then 1 and 0 are
        // marked unread and point to 2.
        const std::size_t at = row.repeats == TRepeats::FirstWins ? step : count - 1 - step;
        if (!entries[at].read)
            continue;
        // emplace leaves an entry already in the map as it is, so found is the winner whether or
        // not this one was added.
        const auto [found, isNew] = read.emplace(Identity(row, entries[at]), at);
        if (!isNew) {
            entries[at].read = false;
            entries[at].readInstead = found->second;
        }
    }
    // A second pass, because the entries the reader itself marked unread can be matched only once
    // the map is complete. One whose name is read nowhere keeps an empty readInstead.
    for (TEntry& entry : entries)
        if (!entry.read && !entry.readInstead)
            if (const auto found = read.find(Identity(row, entry)); found != read.end())
                entry.readInstead = found->second;
}

} // namespace

bool TReadScope::Builds(std::size_t begin) const {
    if (whole_)
        return true;
    // Finds the last range that starts at or before begin, which needs the ranges sorted. With
    // {10, 20} and {40, 45}, 20 is inside since ends count, 30 lies past the first range, and 5
    // has no range before it.
    const auto after =
        std::upper_bound(ranges_.begin(), ranges_.end(), begin,
                         [](std::size_t at, const TPlace& range) { return at < range.begin; });
    return after != ranges_.begin() && begin <= std::prev(after)->end;
}

std::vector<std::string_view> SkippedTexts(std::string_view text, const TDocument& document) {
    std::vector<std::string_view> texts;
    // The views point into text, so they hold only as long as its bytes do.
    for (const TSkipped& skipped : document.skipped)
        texts.push_back(text.substr(skipped.begin, skipped.end - skipped.begin));
    return texts;
}

TDocument ReadDocument(TSyntax syntax, std::string_view text, const TReadScope& scope) {
    const TSyntaxRow& row = SyntaxRow(syntax);
    TDocument document = row.read(text, scope);
    document.lineBreak = FirstLineBreak(text);
    // Sees only the entries built: those listed in passedOver have no name to compare, so a scoped
    // read can leave an entry marked read that a whole read would not.
    MarkEntriesNotRead(row, document.entries);
    return document;
}

std::string WrittenValue(TSyntax syntax, const TEntry& entry, std::string_view value) {
    return SyntaxRow(syntax).writtenValue(entry, value);
}

std::optional<TInsertion> NewEntry(TSyntax syntax, std::string_view text, const TDocument& document,
                                   std::string_view name, std::string_view value) {
    const detail::TNewEntryRule rule = SyntaxRow(syntax).newEntry;
    // Lines has no such function in its row, so it takes no new entries.
    if (!rule)
        return std::nullopt;
    return rule(text, document, name, value);
}

bool GlobMatches(std::string_view pattern, std::string_view text, bool ignoreCase) {
    const auto same = [&](char a, char b) {
        return ignoreCase ? AsciiLower(static_cast<unsigned char>(a)) ==
                                AsciiLower(static_cast<unsigned char>(b))
                          : a == b;
    };
    std::size_t p = 0, t = 0;
    // Only the last "*" needs remembering: whatever an earlier one could take, a later one can
    // take as well. This keeps the match free of recursion.
    std::size_t starAt = std::string_view::npos, resumeAt = 0;
    while (t < text.size()) {
        // A "*" in the pattern is kept out of the literal comparison, so that it stays a wildcard
        // even where the text has a "*" at that point.
        if (p < pattern.size() &&
            (pattern[p] == '?' || (pattern[p] != '*' && same(pattern[p], text[t])))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = t;
        } else if (starAt != std::string_view::npos) {
            // On a mismatch the last "*" takes one character more and the rest of the pattern
            // starts again. "*ab" on "aab" fails at the second "a", resumes there, and then
            // matches "ab".
            p = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    // The text is used up; stars left over match the empty run, anything else in the pattern does
    // not.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool NameMatches(TSyntax syntax, std::string_view pattern, const TEntry& entry) {
    const bool ignoreCase = SyntaxRow(syntax).namesIgnoreCase;
    return GlobMatches(pattern, entry.name, ignoreCase) ||
           GlobMatches(pattern, entry.key, ignoreCase);
}

std::string Spliced(std::string_view text, std::vector<TSplice> splices) {
    std::sort(splices.begin(), splices.end(),
              [](const TSplice& a, const TSplice& b) { return a.begin < b.begin; });
    std::size_t size = text.size();
    // The unsigned difference may wrap when the new text is shorter, but the sum comes out right:
    // 10 bytes with 4 replaced by 1 give 7.
    for (const TSplice& splice : splices)
        size += splice.text.size() - (splice.end - splice.begin);
    std::string result;
    result.reserve(size);
    // Comes after reserve, which sizes the buffer for the whole result, so the appends below do
    // not move it.
    platform::PreferLargePages(result.data(), result.capacity());
    std::size_t at = 0;
    // All offsets refer to the original text, never to the result, so earlier splices do not shift
    // later ones. Each must begin no earlier than the one before it ends, or the length of the
    // copied piece would wrap.
    for (const TSplice& splice : splices) {
        result.append(text.substr(at, splice.begin - at));
        result += splice.text;
        at = splice.end;
    }
    result.append(text.substr(at));
    return result;
}

TLineIndex::TLineIndex(std::string_view text) {
    lineStarts_.push_back(0);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t next = LineAt(text, at).next;
        if (next < text.size() || text.back() == '\n' || text.back() == '\r')
            lineStarts_.push_back(next);
        at = next;
    }
}

std::pair<std::size_t, std::size_t> TLineIndex::Place(std::size_t offset) const {
    const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    const std::size_t line = static_cast<std::size_t>(after - lineStarts_.begin());
    return {line, offset - lineStarts_[line - 1] + 1};
}

namespace detail {

std::string FirstLineBreak(std::string_view text) {
    const std::size_t at = text.find_first_of("\r\n");
    // A text without any break gets LF.
    if (at == std::string_view::npos || text[at] == '\n')
        return "\n";
    // substr stops at the end of the text, so a CR as the last byte is compared alone and gives
    // "\r".
    return text.substr(at, 2) == "\r\n" ? "\r\n" : "\r";
}

// LF, CR LF and a lone CR end a line, as Java, python-dotenv and Windows read them.
TLine LineAt(std::string_view text, std::size_t begin) {
    // memchr in windows: find_first_of asks memchr of its set for every character,
    // and one search for LF to the end of a file of lone CRs at every line would
    // cost the square of its size.
    constexpr std::size_t kWindow = 256;
    const char* const data = text.data();
    std::size_t end = begin;
    while (end < text.size()) {
        const std::size_t length = std::min(kWindow, text.size() - end);
        const auto* lf = static_cast<const char*>(std::memchr(data + end, '\n', length));
        const std::size_t lineFeed = lf ? static_cast<std::size_t>(lf - data) : end + length;
        // Looks for a CR only before the LF found, so a CR found here is always the earlier of the
        // two.
        const auto* cr = static_cast<const char*>(std::memchr(data + end, '\r', lineFeed - end));
        if (cr || lf) {
            end = cr ? static_cast<std::size_t>(cr - data) : lineFeed;
            break;
        }
        end += length;
    }
    if (end == text.size())
        return {begin, text.size(), text.size()};
    // Looks at the text, not the window: a CR at byte 255 of a window may have its LF in the next
    // one.
    const bool crLf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    return {begin, end, end + (crLf ? 2 : 1)};
}

bool IsPlainKey(std::string_view key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](unsigned char character) {
        return IsAsciiAlnum(character) || character == '_' || character == '-';
    });
}

// Takes a whole code point: half of a surrogate pair would be written as three bytes of its own,
// so pairs must be joined first. U+20AC takes the third branch and gives E2 82 AC.
void AppendUtf8(char32_t codePoint, std::string& out) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// nullptr means no escape common to the syntaxes; the quote is left to the caller, as DoubleQuoted
// does.
const char* CommonEscape(char character) noexcept {
    switch (character) {
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        return nullptr;
    }
}

std::string DoubleQuoted(std::string_view value, std::string_view controlPrefix) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    out.reserve(value.size() + 2);
    for (const char character : value) {
        const auto byte = static_cast<unsigned char>(character);
        // Comes before the control characters, so a tab becomes \t and not the prefix with 09.
        if (const char* escape = CommonEscape(character)) {
            out += escape;
        } else if (character == '"') {
            out += "\\\"";
        } else if ((byte < 0x20 || byte == 0x7F) && !controlPrefix.empty()) {
            out += controlPrefix;
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += character;
        }
    }
    return out + "\"";
}

bool IsSpace(char character) {
    return character == ' ' || character == '\t';
}

std::size_t SkipSpaces(std::string_view text, std::size_t at, std::size_t end,
                       bool (*isBlank)(char)) {
    while (at < end && isBlank(text[at]))
        ++at;
    return at;
}

// Returns the new end, which is begin where all is blank.
std::size_t TrimSpacesBack(std::string_view text, std::size_t begin, std::size_t end,
                           bool (*isBlank)(char)) {
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return end;
}

void FailAt(std::string_view text, std::size_t offset, const TText& problem) {
    // Indexes the whole text for one offset, a cost paid only on the way to an exception.
    const auto [line, column] = TLineIndex(text).Place(offset);
    throw ESyntaxError(line, column, problem);
}

void CannotHold(const char* syntax, const char* what) {
    throw Exception(TErrorCode::Failed,
                    Message("a value in {syntax} cannot hold {what}",
                            {{"syntax", Message(syntax)}, {"what", Message(what)}}));
}

} // namespace detail

} // namespace tavo::syntax
