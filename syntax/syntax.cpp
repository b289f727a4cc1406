// SPDX-License-Identifier: MIT
#include "syntax/syntax.h"

#include "syntax/readers.h"

#include <algorithm>

namespace tavo::syntax {

namespace {

// Names compare and classify by ASCII alone, as in the "C" locale, whatever the
// program's locale (the command line takes the user's, for its messages).
unsigned char AsciiLower(unsigned char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<unsigned char>(character + 32)
                                                : character;
}

bool IsAsciiDigit(unsigned char character) {
    return character >= '0' && character <= '9';
}

bool IsAsciiAlnum(unsigned char character) {
    return IsAsciiDigit(character) ||
           (AsciiLower(character) >= 'a' && AsciiLower(character) <= 'z');
}

} // namespace

using namespace detail;

const char* SyntaxName(TSyntax syntax) noexcept {
    switch (syntax) {
    case TSyntax::Ini:
        return "ini";
    case TSyntax::Properties:
        return "properties";
    case TSyntax::Env:
        return "env";
    case TSyntax::Json:
        return "json";
    case TSyntax::Yaml:
        return "yaml";
    case TSyntax::Lines:
        return "lines";
    }
    return "";
}

std::optional<TSyntax> SyntaxNamed(std::string_view name) noexcept {
    for (TSyntax syntax : kSyntaxes)
        if (name == SyntaxName(syntax))
            return syntax;
    return std::nullopt;
}

TSyntax SyntaxOfFileName(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char character) { return AsciiLower(character); });
    const auto endsWith = [&](std::string_view suffix) { return name.ends_with(suffix); };
    if (endsWith(".ini"))
        return TSyntax::Ini;
    if (endsWith(".properties"))
        return TSyntax::Properties;
    if (name == ".env" || endsWith(".env") || name.starts_with(".env."))
        return TSyntax::Env;
    if (endsWith(".json"))
        return TSyntax::Json;
    if (endsWith(".yaml") || endsWith(".yml"))
        return TSyntax::Yaml;
    return TSyntax::Lines;
}

ESyntaxError::ESyntaxError(std::size_t line, std::size_t column, const TText& problem)
    : Exception(TErrorCode::Failed, Message("line {line}, column {column}: {problem}",
                                            {{"line", std::to_string(line)},
                                             {"column", std::to_string(column)},
                                             {"problem", problem}})),
      line_(line), column_(column) {}

TDocument ReadDocument(TSyntax syntax, std::string_view text) {
    TDocument document;
    switch (syntax) {
    case TSyntax::Ini:
        document = ReadIni(text);
        break;
    case TSyntax::Properties:
        document = ReadProperties(text);
        break;
    case TSyntax::Env:
        document = ReadEnv(text);
        break;
    case TSyntax::Json:
        document = ReadJson(text);
        break;
    case TSyntax::Yaml:
        document = ReadYaml(text);
        break;
    case TSyntax::Lines:
        document = ReadLines(text);
        break;
    }
    document.lineBreak = FirstLineBreak(text);
    return document;
}

std::string WrittenValue(TSyntax syntax, const TEntry& entry, std::string_view value) {
    switch (syntax) {
    case TSyntax::Ini:
        return IniValue(entry.quoting, value);
    case TSyntax::Properties:
        return PropertiesValueAfter(entry.separator, value);
    case TSyntax::Env:
        return EnvValue(entry.quoting, value);
    case TSyntax::Json:
        return JsonString(value);
    case TSyntax::Yaml:
        // The reader marks the places where a value cannot stand.
        if (entry.separator == TSeparator::None) {
            const std::string line = std::to_string(entry.line);
            const std::string column = std::to_string(entry.column);
            if (entry.name != "$") // else the document's one scalar, with a tab after it
                throw Exception(TErrorCode::Failed,
                                Message("line {line}, column {column}: a value cannot be written "
                                        "here: the key ('? key') has no ':' after it; add ': "
                                        "VALUE' by hand",
                                        {{"line", line}, {"column", column}}));
            throw Exception(TErrorCode::Failed,
                            Message("line {line}, column {column}: a value cannot be written "
                                    "here: the document is this one plain scalar, and a line after "
                                    "it begins with a tab, which YAML takes only after a plain "
                                    "scalar",
                                    {{"line", line}, {"column", column}}));
        }
        return YamlValue(entry.quoting, value,
                         entry.begin == entry.end || entry.separator == TSeparator::Blanks);
    case TSyntax::Lines:
        if (value.find_first_of("\r\n") != std::string_view::npos)
            CannotHold(N_("a file of lines"), N_("a line break"));
        // Its reader takes the blanks around a line off, and a blank line is no entry.
        if (value.empty() || IsSpace(value.front()) || IsSpace(value.back()))
            CannotHold(N_("a file of lines"), N_("blanks alone or at either end"));
        return std::string(value);
    }
    return std::string(value);
}

namespace {

// Where a new entry's text goes at the end of a text, keeping the last line with
// or without its line break.
TInsertion AtTheEnd(std::string_view text, const TDocument& document, std::string line) {
    if (text.empty() || text.back() == '\n' || text.back() == '\r')
        return {text.size(), line + document.lineBreak};
    return {text.size(), document.lineBreak + line};
}

const TParent* FindParent(const TDocument& document, std::string_view name, bool ignoreCase) {
    for (const TParent& parent : document.parents) {
        const bool same = ignoreCase ? std::equal(parent.name.begin(), parent.name.end(),
                                                  name.begin(), name.end(),
                                                  [](unsigned char a, unsigned char b) {
                                                      return AsciiLower(a) == AsciiLower(b);
                                                  })
                                     : parent.name == name;
        if (same)
            return &parent;
    }
    return nullptr;
}

std::string SeparatorOf(const TDocument& document, const TParent* parent, const char* otherwise) {
    if (parent && !parent->separator.empty())
        return parent->separator;
    for (const TParent& other : document.parents)
        if (!other.separator.empty())
            return other.separator;
    return otherwise;
}

// "line" inserted at parent.at, which is the start of a line or the text's end.
TInsertion AtLineStart(std::string_view text, const TDocument& document, std::size_t at,
                       std::string line) {
    if (at >= text.size())
        return AtTheEnd(text, document, std::move(line));
    return {at, line + document.lineBreak};
}

} // namespace

std::optional<TInsertion> NewEntry(TSyntax syntax, std::string_view text, const TDocument& document,
                                   std::string_view name, std::string_view value) {
    switch (syntax) {
    case TSyntax::Lines:
        return std::nullopt;
    case TSyntax::Ini: {
        const std::size_t dot = name.rfind('.');
        const std::string_view section = dot == name.npos ? "" : name.substr(0, dot);
        const std::string key(dot == name.npos ? name : name.substr(dot + 1));
        if (key.empty() || key.find_first_of("=[;#\r\n") != std::string::npos ||
            section.find_first_of("]\r\n") != std::string_view::npos)
            return std::nullopt;
        const TEntry bare{};
        const TParent* parent = FindParent(document, section, true);
        const std::string line =
            key + SeparatorOf(document, parent, "=") + IniValue(bare.quoting, value);
        if (parent)
            return AtLineStart(text, document, parent->at, line);
        // A new section, apart from the one before by a blank line.
        const bool blankBefore = text.empty() || text.ends_with("\n\n") ||
                                 text.ends_with("\n\r\n") || text.ends_with("\r\r");
        return AtTheEnd(text, document,
                        (blankBefore ? "" : document.lineBreak) + "[" + std::string(section) + "]" +
                            document.lineBreak + line);
    }
    case TSyntax::Properties: {
        const std::string separator = SeparatorOf(document, nullptr, "=");
        TInsertion insertion =
            AtTheEnd(text, document,
                     PropertiesKey(name) + separator +
                         PropertiesValueAfter(separator.find_first_of("=:") == std::string::npos
                                                  ? TSeparator::Blanks
                                                  : TSeparator::Sign,
                                              value));
        // A blank line ends the last one's continuation (CR alone where LF would
        // make one line break of the text's last CR).
        if (document.endsContinued)
            insertion.text.insert(0, text.ends_with('\r') && document.lineBreak.front() == '\n'
                                         ? "\r"
                                         : document.lineBreak);
        return insertion;
    }
    case TSyntax::Env: {
        const bool validName =
            !name.empty() && !IsAsciiDigit(static_cast<unsigned char>(name.front())) &&
            std::all_of(name.begin(), name.end(), [](unsigned char character) {
                return IsAsciiAlnum(character) || character == '_' || character == '.';
            });
        if (!validName)
            return std::nullopt;
        return AtTheEnd(text, document, std::string(name) + "=" + EnvValue(TQuoting::Bare, value));
    }
    case TSyntax::Json:
    case TSyntax::Yaml: {
        // "$.a.b": a member b of the object or mapping $.a.
        const std::size_t dot = name.rfind('.');
        if (!name.starts_with("$.") || dot == name.npos)
            return std::nullopt;
        const std::string key(name.substr(dot + 1));
        if (!IsPlainKey(key))
            return std::nullopt;
        const TParent* parent = FindParent(document, name.substr(0, dot), false);
        if (!parent)
            return std::nullopt;
        if (syntax == TSyntax::Yaml) {
            if (!parent->hasEntries)
                return std::nullopt;
            // A block scalar that ends the file without a line break would take the
            // one before the new line into its value.
            if (parent->at == text.size() && !text.ends_with('\n') && !text.ends_with('\r'))
                for (const TEntry& entry : document.entries)
                    if (!entry.isString && entry.end == text.size())
                        throw Exception(
                            TErrorCode::Failed,
                            Message("line {line}, column {column}: a new entry cannot be placed "
                                    "here: the block scalar there ends the file with no line "
                                    "break, and a line after it would add one to its value",
                                    {{"line", std::to_string(entry.line)},
                                     {"column", std::to_string(entry.column)}}));
            // The separator of an entry whose value is on the next line is ":" alone,
            // which joins a key to a value on one line into one plain scalar.
            std::string separator = SeparatorOf(document, parent, ": ");
            if (!separator.ends_with(' ') && !separator.ends_with('\t'))
                separator = ": ";
            return TInsertion{parent->at, document.lineBreak + parent->indent + YamlKey(key) +
                                              separator + YamlValue(TQuoting::Bare, value, false)};
        }
        std::string member =
            JsonString(key) + SeparatorOf(document, parent, ": ") + JsonString(value);
        if (!parent->indent.empty())
            member = document.lineBreak + parent->indent + member;
        else if (parent->hasEntries)
            member = " " + member;
        return TInsertion{parent->at, (parent->hasEntries ? "," : "") + member};
    }
    }
    return std::nullopt;
}

bool GlobMatches(std::string_view pattern, std::string_view text, bool ignoreCase) {
    const auto same = [&](char a, char b) {
        return ignoreCase ? AsciiLower(static_cast<unsigned char>(a)) ==
                                AsciiLower(static_cast<unsigned char>(b))
                          : a == b;
    };
    std::size_t p = 0, t = 0;
    std::size_t starAt = std::string_view::npos, resumeAt = 0;
    while (t < text.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || (pattern[p] != '*' && same(pattern[p], text[t])))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = t;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool NameMatches(TSyntax syntax, std::string_view pattern, const TEntry& entry) {
    const bool ignoreCase = syntax == TSyntax::Ini;
    return GlobMatches(pattern, entry.name, ignoreCase) ||
           GlobMatches(pattern, entry.key, ignoreCase);
}

std::string Spliced(std::string_view text, std::vector<TSplice> splices) {
    std::sort(splices.begin(), splices.end(),
              [](const TSplice& a, const TSplice& b) { return a.begin < b.begin; });
    std::size_t size = text.size();
    for (const TSplice& splice : splices)
        size += splice.text.size() - (splice.end - splice.begin);
    std::string result;
    result.reserve(size);
    std::size_t at = 0;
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
    if (at == std::string_view::npos || text[at] == '\n')
        return "\n";
    return text.substr(at, 2) == "\r\n" ? "\r\n" : "\r";
}

// LF, CR LF and a lone CR end a line, as Java, python-dotenv and Windows read them.
TLine LineAt(std::string_view text, std::size_t begin) {
    const std::size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos)
        return {begin, text.size(), text.size()};
    const bool crLf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    return {begin, end, end + (crLf ? 2 : 1)};
}

bool IsPlainKey(std::string_view key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](unsigned char character) {
        return IsAsciiAlnum(character) || character == '_' || character == '-';
    });
}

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

std::size_t SkipSpaces(std::string_view text, std::size_t at, std::size_t end) {
    while (at < end && IsSpace(text[at]))
        ++at;
    return at;
}

std::size_t TrimSpacesBack(std::string_view text, std::size_t begin, std::size_t end) {
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    return end;
}

void FailAt(std::string_view text, std::size_t offset, const TText& problem) {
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
