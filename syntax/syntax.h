// SPDX-License-Identifier: MIT
#pragma once
// Settings files in the syntaxes programs write them in (INI, Java .properties,
// .env, JSON, YAML, and one cipher text a line): where each value lies, so that a
// rewrite splices new values in and leaves every other byte as it was. Readers
// work on UTF-8 text (see encoding.h for the files' own encodings).
#include "crypt/exceptions.h"
#include "syntax/encoding.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo::syntax {

enum class TSyntax { Ini, Properties, Env, Json, Yaml, Lines };

// How a value is written in the file.
enum class TQuoting { Bare, Single, Double };

// What parts a key from its value's place. In .properties: "=" or ":" (blanks around
// it or not), blanks alone, or nothing (a key alone, which Java reads as an empty
// value). In YAML: a place a value is written in as it is (Sign), one right after an
// anchor, which needs a blank before the value (Blanks), or one after a key with no
// ":", where no value can be written (None), nor in a scalar that an alias uses as a
// key (Aliased).
enum class TSeparator { Sign, Blanks, None, Aliased };

struct TEntry {
    std::string name;               // the whole name: "section.key", "db.password", "$.a[0].b", "3"
    std::string key;                // its own last part: "key", "b"; the name of a line
    std::size_t begin = 0, end = 0; // the bytes of the value as written, quotes included
    std::size_t line = 1, column = 1; // where begin is; column in bytes, from 1
    TQuoting quoting = TQuoting::Bare;
    TSeparator separator = TSeparator::Sign; // .properties and YAML
    std::string value; // as a program reads it: without quotes, escapes resolved
    // A value that cannot stand for a cipher text or be rewritten (a YAML block
    // scalar, a JSON number): listed so that a name finds it, never rewritten.
    bool isString = true;
    // Whether the program that owns the file reads this entry. One it does not read
    // (a name repeated, or the same but for case where names ignore case) names the
    // entry it reads instead; an entry in an INI section that repeats an earlier one
    // may have none, as Windows reads only the first section of a name.
    bool read = true;
    std::optional<std::size_t> readInstead;
    // .env: the quotes an earlier statement leaves open, never closed; one written
    // here would close it and join the lines between into one value.
    std::string unclosedBefore;
    // .env: the quotes somewhere after the value; a written one whose closing quote
    // has a backslash before it would run on to them.
    std::string quotesAfter;
};

// Where a new entry goes: an INI section (or the part before the first one), a
// JSON object, a YAML block mapping, the end of a file of entries.
struct TParent {
    std::string name;   // "" for the top level, else the section or the path ("$.a")
    std::size_t at = 0; // where the new text is inserted
    bool hasEntries = false;
    std::string indent;    // JSON and YAML: the indentation of its entries
    std::string separator; // between key and value, as its last entry has it
};

// A statement that the syntax's owner passes over, unread (a line python-dotenv
// cannot parse): a rewrite leaves it as it is.
struct TSkipped {
    std::size_t line = 1;           // where it starts
    std::size_t begin = 0, end = 0; // its bytes, to the end of the line where it stops
};

// Where an entry stands that a read listed by its place alone (TReadScope).
struct TPlace {
    std::size_t begin = 0, end = 0;
    bool operator==(const TPlace&) const = default;
};

// The parts of a text whose entries a read builds whole: the check of a rewrite
// needs the entries in its changes, and of the others no more than where they
// stand. A reader may build more (one whose entries refer to others does).
class TReadScope {
  public:
    TReadScope() = default; // the whole text
    // The entries that begin in one of the ranges (from, to, both included), which
    // come in rising order.
    explicit TReadScope(std::vector<TPlace> ranges) : ranges_(std::move(ranges)), whole_(false) {}
    bool Builds(std::size_t begin) const;
    // How many entries it builds at most, where each range holds one.
    std::size_t MostBuilt() const noexcept { return whole_ ? SIZE_MAX : ranges_.size(); }

  private:
    std::vector<TPlace> ranges_;
    bool whole_ = true;
};

struct TDocument {
    std::vector<TEntry> entries;    // in the order of the file
    std::vector<TPlace> passedOver; // the entries a TReadScope left out, by place
    std::vector<TSkipped> skipped;
    std::vector<TParent> parents;
    std::string lineBreak = "\n"; // the file's first one
    // .properties: the last line ends in a backslash, which would join a line added
    // after it.
    bool endsContinued = false;
    std::string unclosedQuotes; // .env: the quotes some statement leaves open
};

// A text that is not in the syntax: where and why.
class ESyntaxError : public Exception {
  public:
    ESyntaxError(std::size_t line, std::size_t column, const TText& problem);
    std::size_t Line() const noexcept { return line_; }
    std::size_t Column() const noexcept { return column_; }

  private:
    std::size_t line_, column_;
};

// What inserts a new entry, and where.
struct TInsertion {
    std::size_t at = 0;
    std::string text;
};

// Each syntax's own reader, writer of values and rule for new entries (in the
// syntax's own file); TSyntaxRow names them.
namespace detail {
TDocument ReadIni(std::string_view text, const TReadScope& scope);
TDocument ReadProperties(std::string_view text, const TReadScope& scope);
TDocument ReadEnv(std::string_view text, const TReadScope& scope);
TDocument ReadJson(std::string_view text, const TReadScope& scope);
TDocument ReadYaml(std::string_view text, const TReadScope& scope);
TDocument ReadLines(std::string_view text, const TReadScope& scope);

std::string IniWritten(const TEntry& entry, std::string_view value);
std::string PropertiesWritten(const TEntry& entry, std::string_view value);
std::string EnvWritten(const TEntry& entry, std::string_view value);
std::string JsonWritten(const TEntry& entry, std::string_view value);
std::string YamlWritten(const TEntry& entry, std::string_view value);
std::string LinesWritten(const TEntry& entry, std::string_view value);

using TNewEntryRule = std::optional<TInsertion> (*)(std::string_view text,
                                                    const TDocument& document,
                                                    std::string_view name, std::string_view value);
std::optional<TInsertion> NewIniEntry(std::string_view text, const TDocument& document,
                                      std::string_view name, std::string_view value);
std::optional<TInsertion> NewPropertiesEntry(std::string_view text, const TDocument& document,
                                             std::string_view name, std::string_view value);
std::optional<TInsertion> NewEnvEntry(std::string_view text, const TDocument& document,
                                      std::string_view name, std::string_view value);
std::optional<TInsertion> NewJsonEntry(std::string_view text, const TDocument& document,
                                       std::string_view name, std::string_view value);
std::optional<TInsertion> NewYamlEntry(std::string_view text, const TDocument& document,
                                       std::string_view name, std::string_view value);

// Whether a text is plainly in the syntax (content.cpp).
bool LooksLikeIni(std::string_view text);
bool LooksLikeJson(std::string_view text);
bool LooksLikeYaml(std::string_view text);
bool LooksLikeLines(std::string_view text);
} // namespace detail

// Which of the entries of one name the syntax's owner reads: Windows' INI reader
// the first, Java, python-dotenv, Python's json and PyYAML the last. Lines have no
// names that repeat.
enum class TRepeats { FirstWins, LastWins };

// One row a syntax: everything that tells one syntax from another. A new syntax is
// a row here, its functions, and the places DEVELOPING.md lists.
struct TSyntaxRow {
    TSyntax syntax;
    std::string_view name; // --syntax's word, and how messages name the syntax
    // The ends of the names of its files (in lower case; "" for none) and a start
    // ("" for none); a file that no row takes is a file of lines.
    std::array<std::string_view, 2> suffixes;
    std::string_view prefix;
    TDocument (*read)(std::string_view text, const TReadScope& scope); // throws ESyntaxError
    std::string (*writtenValue)(const TEntry& entry, std::string_view value);
    detail::TNewEntryRule newEntry; // nullptr: no new entries
    TRepeats repeats;
    TUnmarked unmarked;   // how a file without a byte-order mark is read
    bool namesIgnoreCase; // INI, as Windows reads it
    bool takenByExec;     // names and values, as an environment is
    bool pastedLineHint;  // the window reads a pasted line in it
    // Whether a text is plainly in it, for a file whose name no row claims (in the
    // order of the table); nullptr: never told from the content.
    bool (*looksLike)(std::string_view text);
    // The code page its owner reads a file in that is not UTF-8 (an iconv name), unless
    // --code-page names one; "" for the one configured.
    std::string_view fallbackCodePage = "";
};

inline constexpr TSyntaxRow kSyntaxTable[] = {
    {TSyntax::Ini,
     "ini",
     {".ini", ""},
     "",
     detail::ReadIni,
     detail::IniWritten,
     detail::NewIniEntry,
     TRepeats::FirstWins,
     TUnmarked::CodePage,
     true,
     true,
     true,
     detail::LooksLikeIni},
    {TSyntax::Properties,
     "properties",
     {".properties", ""},
     "",
     detail::ReadProperties,
     detail::PropertiesWritten,
     detail::NewPropertiesEntry,
     TRepeats::LastWins,
     TUnmarked::Utf8WhereValid,
     false,
     true,
     false,
     nullptr,
     "ISO-8859-1"}, // what Java's Properties.load(InputStream) reads
    {TSyntax::Env,
     "env",
     {".env", ""},
     ".env.",
     detail::ReadEnv,
     detail::EnvWritten,
     detail::NewEnvEntry,
     TRepeats::LastWins,
     TUnmarked::Utf8WhereValid,
     false,
     true,
     false,
     nullptr},
    {TSyntax::Json,
     "json",
     {".json", ""},
     "",
     detail::ReadJson,
     detail::JsonWritten,
     detail::NewJsonEntry,
     TRepeats::LastWins,
     TUnmarked::Utf8WhereValid,
     false,
     false,
     true,
     detail::LooksLikeJson},
    {TSyntax::Yaml,
     "yaml",
     {".yaml", ".yml"},
     "",
     detail::ReadYaml,
     detail::YamlWritten,
     detail::NewYamlEntry,
     TRepeats::LastWins,
     TUnmarked::Utf8WhereValid,
     false,
     false,
     true,
     detail::LooksLikeYaml},
    {TSyntax::Lines,
     "lines",
     {"", ""},
     "",
     detail::ReadLines,
     detail::LinesWritten,
     nullptr,
     TRepeats::LastWins,
     TUnmarked::Utf8WhereValid,
     false,
     false,
     false,
     detail::LooksLikeLines},
};

// The row of a syntax: the table is in the order of TSyntax.
constexpr const TSyntaxRow& SyntaxRow(TSyntax syntax) noexcept {
    return kSyntaxTable[static_cast<std::size_t>(syntax)];
}

namespace detail {
constexpr bool TableInOrder() {
    for (std::size_t at = 0; at < std::size(kSyntaxTable); ++at)
        if (static_cast<std::size_t>(kSyntaxTable[at].syntax) != at)
            return false;
    return true;
}
static_assert(TableInOrder(), "kSyntaxTable is in the order of TSyntax");

// "ini, properties, env, json, yaml or lines", from the table.
constexpr std::size_t ChoicesSize() {
    std::size_t size = 0;
    for (std::size_t at = 0; at < std::size(kSyntaxTable); ++at)
        size += kSyntaxTable[at].name.size() + (at == 0                             ? 0
                                                : at + 1 == std::size(kSyntaxTable) ? 4
                                                                                    : 2);
    return size;
}
inline constexpr auto kChoicesText = [] {
    std::array<char, ChoicesSize()> text{};
    std::size_t size = 0;
    const auto append = [&](std::string_view part) {
        for (const char character : part)
            text[size++] = character;
    };
    for (std::size_t at = 0; at < std::size(kSyntaxTable); ++at) {
        if (at != 0)
            append(at + 1 == std::size(kSyntaxTable) ? " or " : ", ");
        append(kSyntaxTable[at].name);
    }
    return text;
}();
} // namespace detail

inline constexpr auto kSyntaxes = [] {
    std::array<TSyntax, std::size(kSyntaxTable)> syntaxes{};
    for (std::size_t at = 0; at < syntaxes.size(); ++at)
        syntaxes[at] = kSyntaxTable[at].syntax;
    return syntaxes;
}();
// For messages; the names are SyntaxName()'s.
inline constexpr std::string_view kSyntaxChoices(detail::kChoicesText.data(),
                                                 detail::kChoicesText.size());

const char* SyntaxName(TSyntax syntax) noexcept;
std::optional<TSyntax> SyntaxNamed(std::string_view name) noexcept;
// By the file's name (its rows' suffixes and prefix: *.ini, *.properties, .env and
// *.env and .env.*, *.json, *.yaml and *.yml); anything else is a file of lines.
TSyntax SyntaxOfFileName(const std::filesystem::path& path);
// The syntax whose row claims the file's name; nullopt where none does.
std::optional<TSyntax> SyntaxClaimingFileName(const std::filesystem::path& path);
// The syntax a text plainly is in, by the rows' content tests: "[section]" and
// "key=value" lines are INI, an object JSON, a block mapping YAML, one token a line
// lines; nullopt where it is none of them plainly (.properties and .env files are
// told by their names alone).
std::optional<TSyntax> SyntaxOfContent(std::string_view text);

// Throws ESyntaxError. Each entry its owner does not read names the one it reads
// instead (TEntry::readInstead); with a scope, among the entries built.
TDocument ReadDocument(TSyntax syntax, std::string_view text, const TReadScope& scope = {});

// The statements the read of text passed over, byte for byte: a rewrite keeps them.
std::vector<std::string_view> SkippedTexts(std::string_view text, const TDocument& document);

// The text that writes value in the entry's place, keeping its quoting where the
// value may stand in it, adding quotes where the syntax needs them. Throws
// Exception (TErrorCode::Failed) for a value the syntax cannot hold there (a line
// break in an INI value).
std::string WrittenValue(TSyntax syntax, const TEntry& entry, std::string_view value);

// What inserts a new entry of that name, and where; nullopt where the syntax has
// no obvious place for it (a JSON object that is not there, a file of lines).
std::optional<TInsertion> NewEntry(TSyntax syntax, std::string_view text, const TDocument& document,
                                   std::string_view name, std::string_view value);

// Whether a name pattern ("Password", "db.*", "$.services.*.token") takes the
// entry: it matches its whole name or its own key; INI names ignore case, as
// Windows reads them.
bool NameMatches(TSyntax syntax, std::string_view pattern, const TEntry& entry);
// "*" is any run of characters ("/" and "." included), "?" any one; nothing else is
// special, so that the brackets of "$.list[0]" stand for themselves.
bool GlobMatches(std::string_view pattern, std::string_view text, bool ignoreCase = false);

// A JSON string of value, quoted, with quotes, backslashes and control characters
// escaped; the bytes beyond ASCII as they are.
std::string JsonString(std::string_view value);

// A byte range replaced by new text.
struct TSplice {
    std::size_t begin = 0, end = 0;
    std::string text;
};
// The text with each splice made; splices are in order and do not overlap.
std::string Spliced(std::string_view text, std::vector<TSplice> splices);

// Line and column (in bytes, from 1) of an offset.
class TLineIndex {
  public:
    explicit TLineIndex(std::string_view text);
    std::pair<std::size_t, std::size_t> Place(std::size_t offset) const;

  private:
    std::vector<std::size_t> lineStarts_;
};

} // namespace tavo::syntax
