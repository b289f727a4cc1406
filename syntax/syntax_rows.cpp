// SPDX-License-Identifier: MIT
// Each syntax's writer of a value in an entry's place and its rule for where a new
// entry goes: the functions kSyntaxTable names.
#include "syntax/readers.h"
#include "syntax/syntax.h"

#include <algorithm>

namespace tavo::syntax::detail {

std::string IniWritten(const TEntry& entry, std::string_view value) {
    return IniValue(entry.quoting, value);
}

std::string PropertiesWritten(const TEntry& entry, std::string_view value) {
    return PropertiesValueAfter(entry.separator, value);
}

std::string EnvWritten(const TEntry& entry, std::string_view value) {
    std::string written = EnvValue(entry.quoting, value);
    if (written.find_first_of(entry.unclosedBefore) != std::string::npos)
        throw Exception(TErrorCode::Failed,
                        Message("line {line}, column {column}: a value cannot be written "
                                "here: the quote it needs would close one that an earlier "
                                "line leaves open",
                                {{"line", std::to_string(entry.line)},
                                 {"column", std::to_string(entry.column)}}));
    // The owner takes a backslash before the closing quote as escaping it.
    if (written.size() > 2 && written[written.size() - 2] == '\\' &&
        entry.quotesAfter.find(written.back()) != std::string::npos)
        throw Exception(TErrorCode::Failed,
                        Message("line {line}, column {column}: a value cannot be written "
                                "here: it ends in a backslash, and the owner would read on "
                                "past its closing quote to a later one",
                                {{"line", std::to_string(entry.line)},
                                 {"column", std::to_string(entry.column)}}));
    return written;
}

std::string JsonWritten(const TEntry&, std::string_view value) {
    return JsonString(value);
}

std::string YamlWritten(const TEntry& entry, std::string_view value) {
    // The reader marks the places where a value cannot stand.
    if (entry.separator == TSeparator::Aliased)
        throw Exception(TErrorCode::Failed,
                        Message("line {line}, column {column}: a value cannot be written "
                                "here: an alias uses this anchored scalar as a key, which a "
                                "new value would rename",
                                {{"line", std::to_string(entry.line)},
                                 {"column", std::to_string(entry.column)}}));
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
}

std::string LinesWritten(const TEntry&, std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos)
        CannotHold(N_("a file of lines"), N_("a line break"));
    // Its reader takes the blanks around a line off, and a blank line is no entry.
    if (value.empty() || IsSpace(value.front()) || IsSpace(value.back()))
        CannotHold(N_("a file of lines"), N_("blanks alone or at either end"));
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

// "$.a.b": a member b of the object or mapping $.a, whose key is plain.
struct TMember {
    const TParent* parent = nullptr;
    std::string key;
};
std::optional<TMember> MemberOf(const TDocument& document, std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (!name.starts_with("$.") || dot == name.npos)
        return std::nullopt;
    std::string key(name.substr(dot + 1));
    if (!IsPlainKey(key))
        return std::nullopt;
    const TParent* parent = FindParent(document, name.substr(0, dot), false);
    if (!parent)
        return std::nullopt;
    return TMember{parent, std::move(key)};
}

} // namespace

std::optional<TInsertion> NewIniEntry(std::string_view text, const TDocument& document,
                                      std::string_view name, std::string_view value) {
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
    const bool blankBefore = text.empty() || text.ends_with("\n\n") || text.ends_with("\n\r\n") ||
                             text.ends_with("\r\r");
    return AtTheEnd(text, document,
                    (blankBefore ? "" : document.lineBreak) + "[" + std::string(section) + "]" +
                        document.lineBreak + line);
}

std::optional<TInsertion> NewPropertiesEntry(std::string_view text, const TDocument& document,
                                             std::string_view name, std::string_view value) {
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

std::optional<TInsertion> NewEnvEntry(std::string_view text, const TDocument& document,
                                      std::string_view name, std::string_view value) {
    const bool validName =
        !name.empty() && !IsAsciiDigit(static_cast<unsigned char>(name.front())) &&
        std::all_of(name.begin(), name.end(), [](unsigned char character) {
            return IsAsciiAlnum(character) || character == '_' || character == '.';
        });
    if (!validName)
        return std::nullopt;
    const std::string written = EnvValue(TQuoting::Bare, value);
    if (written.find_first_of(document.unclosedQuotes) != std::string::npos)
        throw Exception(TErrorCode::Failed,
                        Message("a new entry cannot be added: the quote its value needs would "
                                "close one that an earlier line leaves open"));
    return AtTheEnd(text, document, std::string(name) + "=" + written);
}

namespace {

// Where the line ends after a trailing comma at at and the comments on its line;
// npos where no trailing comma, or a comment that goes on, follows.
std::size_t AfterTrailingComma(std::string_view text, std::size_t at) {
    at = SkipSpaces(text, at, text.size());
    if (at >= text.size() || text[at] != ',')
        return std::string_view::npos;
    for (at = SkipSpaces(text, at + 1, text.size()); text.substr(at, 2) == "/*";) {
        const std::size_t close = text.find("*/", at + 2);
        if (close == std::string_view::npos ||
            text.substr(at, close - at).find_first_of("\r\n") != std::string_view::npos)
            return std::string_view::npos;
        at = SkipSpaces(text, close + 2, text.size());
    }
    if (text.substr(at, 2) == "//")
        at = std::min(text.find_first_of("\r\n", at), text.size());
    return at < text.size() && (text[at] == '\r' || text[at] == '\n') ? at : std::string_view::npos;
}

} // namespace

std::optional<TInsertion> NewJsonEntry(std::string_view text, const TDocument& document,
                                       std::string_view name, std::string_view value) {
    const std::optional<TMember> member = MemberOf(document, name);
    if (!member)
        return std::nullopt;
    const TParent& parent = *member->parent;
    std::string entry =
        JsonString(member->key) + SeparatorOf(document, &parent, ": ") + JsonString(value);
    if (!parent.indent.empty()) {
        entry = document.lineBreak + parent.indent + entry;
        // After a trailing comma, on a line of its own below the comments that
        // follow the comma, which stay where they are.
        if (const std::size_t lineEnd =
                parent.hasEntries ? AfterTrailingComma(text, parent.at) : std::string_view::npos;
            lineEnd != std::string_view::npos)
            return TInsertion{lineEnd, entry};
    } else if (parent.hasEntries) {
        entry = " " + entry;
    }
    return TInsertion{parent.at, (parent.hasEntries ? "," : "") + entry};
}

std::optional<TInsertion> NewYamlEntry(std::string_view text, const TDocument& document,
                                       std::string_view name, std::string_view value) {
    const std::optional<TMember> member = MemberOf(document, name);
    if (!member || !member->parent->hasEntries)
        return std::nullopt;
    const TParent& parent = *member->parent;
    // A block scalar that ends the file without a line break would take the one
    // before the new line into its value.
    if (parent.at == text.size() && !text.ends_with('\n') && !text.ends_with('\r'))
        for (const TEntry& entry : document.entries)
            if (!entry.isString && entry.end == text.size())
                throw Exception(TErrorCode::Failed,
                                Message("line {line}, column {column}: a new entry cannot be "
                                        "placed here: the block scalar there ends the file with "
                                        "no line break, and a line after it would add one to its "
                                        "value",
                                        {{"line", std::to_string(entry.line)},
                                         {"column", std::to_string(entry.column)}}));
    // The separator of an entry whose value is on the next line is ":" alone,
    // which joins a key to a value on one line into one plain scalar.
    std::string separator = SeparatorOf(document, &parent, ": ");
    if (!separator.ends_with(' ') && !separator.ends_with('\t'))
        separator = ": ";
    return TInsertion{parent.at, document.lineBreak + parent.indent + YamlKey(member->key) +
                                     separator + YamlValue(TQuoting::Bare, value, false)};
}

} // namespace tavo::syntax::detail
