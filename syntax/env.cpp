// SPDX-License-Identifier: MIT
// .env files, read by hand: no library reports where their values lie.
#include "syntax/line_entry.h"

#include <algorithm>

namespace tavo::syntax::detail {

namespace {

// The end of a quoted .env value that starts at begin (its opening quote), or npos.
std::size_t ClosingQuote(std::string_view text, std::size_t begin) {
    const char quote = text[begin];
    for (std::size_t at = begin + 1; at < text.size(); ++at) {
        if (quote == '"' && text[at] == '\\') {
            ++at;
            continue;
        }
        if (text[at] == quote)
            return at;
    }
    return std::string_view::npos;
}

std::string UnescapeDoubleQuoted(std::string_view raw) {
    std::string out;
    for (std::size_t at = 0; at < raw.size(); ++at) {
        if (raw[at] != '\\' || at + 1 == raw.size()) {
            out += raw[at];
            continue;
        }
        const char escaped = raw[++at];
        switch (escaped) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '"':
        case '\\':
        case '$':
            out += escaped;
            break;
        default:
            out += '\\';
            out += escaped;
        }
    }
    return out;
}

bool IsEnvNameCharacter(char character) {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
           (character >= '0' && character <= '9') || character == '_' || character == '.';
}

} // namespace

// .env: KEY=value and export KEY=value; "#" comments, also after a bare value
// (after a blank); single quotes literal, double quotes with escapes, either over
// several lines.
TDocument ReadEnv(std::string_view text) {
    TDocument document;
    const TLineIndex lines(text);
    document.parents.push_back({"", text.size(), false, "", ""});
    for (std::size_t at = 0; at < text.size();) {
        const TLine line = LineAt(text, at);
        at = line.next;
        std::size_t first = SkipSpaces(text, line.begin, line.end);
        if (first == line.end || text[first] == '#')
            continue;
        if (text.substr(first, 7) == "export " || text.substr(first, 7) == "export\t")
            first = SkipSpaces(text, first + 7, line.end);
        std::size_t keyEnd = first;
        while (keyEnd < line.end && IsEnvNameCharacter(text[keyEnd]))
            ++keyEnd;
        const std::size_t equals = SkipSpaces(text, keyEnd, line.end);
        if (keyEnd == first || equals == line.end || text[equals] != '=')
            FailAt(text, first, Message("expected NAME=value"));
        const std::string key(text.substr(first, keyEnd - first));
        const std::size_t begin = SkipSpaces(text, equals + 1, line.end);
        TEntry entry;
        if (begin < line.end && (text[begin] == '"' || text[begin] == '\'')) {
            const std::size_t close = ClosingQuote(text, begin);
            if (close == std::string_view::npos)
                FailAt(text, begin, Message("a quoted value is not closed"));
            const std::string_view raw = text.substr(begin + 1, close - begin - 1);
            const bool isDouble = text[begin] == '"';
            entry = MakeEntry(key, key, begin, close + 1,
                              isDouble ? TQuoting::Double : TQuoting::Single,
                              isDouble ? UnescapeDoubleQuoted(raw) : std::string(raw), lines);
            // The rest of the line after the closing quote: blanks and a comment.
            const std::size_t lastLineBreak = text.find_last_of("\r\n", close);
            const TLine last =
                LineAt(text, lastLineBreak == std::string_view::npos ? 0 : lastLineBreak + 1);
            const std::size_t rest = SkipSpaces(text, close + 1, last.end);
            if (rest < last.end && text[rest] != '#')
                FailAt(text, rest, Message("unexpected text after a quoted value"));
            at = last.next;
        } else {
            std::size_t end = begin;
            while (end < line.end && !(text[end] == '#' && end > begin && IsSpace(text[end - 1])))
                ++end;
            end = TrimSpacesBack(text, begin, end);
            entry = MakeEntry(key, key, begin, end, TQuoting::Bare,
                              std::string(text.substr(begin, end - begin)), lines);
        }
        document.entries.push_back(std::move(entry));
        document.parents[0].hasEntries = true;
    }
    return document;
}

std::string EnvValue(TQuoting quoting, std::string_view value) {
    const bool bareWorks =
        quoting == TQuoting::Bare && std::none_of(value.begin(), value.end(), [](char character) {
            return IsSpace(character) || character == '#' || character == '"' ||
                   character == '\'' || character == '\\' || character == '\n' || character == '\r';
        });
    // Nothing bare before a comment would make the comment the value.
    if (bareWorks && !value.empty())
        return std::string(value);
    if (quoting == TQuoting::Single && value.find('\'') == std::string_view::npos)
        return "'" + std::string(value) + "'";
    return DoubleQuoted(value, "");
}

} // namespace tavo::syntax::detail
