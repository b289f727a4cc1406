// SPDX-License-Identifier: MIT
// The syntaxes of one entry a line, read by hand: no library reports where the
// values of INI, .properties or .env files lie, and their lines are small.
#include "syntax/readers.h"

#include <algorithm>

namespace tavo::syntax::detail {

namespace {

TEntry MakeEntry(std::string name, std::string key, std::size_t begin, std::size_t end,
                 TQuoting quoting, std::string value, const TLineIndex& lines) {
    TEntry entry;
    entry.name = std::move(name);
    entry.key = std::move(key);
    entry.begin = begin;
    entry.end = end;
    std::tie(entry.line, entry.column) = lines.Place(begin);
    entry.quoting = quoting;
    entry.value = std::move(value);
    return entry;
}

bool HasLineBreak(std::string_view value) {
    return value.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

// INI as Windows reads it: [section] lines, ";" and "#" comment lines, key = value
// with spaces around, one pair of quotes around a value taken off; no escapes, no
// comments after a value; lines without "=" ignored.
TDocument ReadIni(std::string_view text) {
    TDocument document;
    const TLineIndex lines(text);
    document.parents.push_back({"", 0, false, "", ""});
    std::size_t current = 0; // its parent
    bool topLevelHasLines = false;
    for (std::size_t at = 0; at < text.size();) {
        const TLine line = LineAt(text, at);
        at = line.next;
        const std::size_t first = SkipSpaces(text, line.begin, line.end);
        if (first == line.end || text[first] == ';' || text[first] == '#')
            continue;
        if (text[first] == '[') {
            const std::size_t close = text.find(']', first);
            if (close == std::string_view::npos || close > line.end)
                continue;
            const std::size_t nameBegin = SkipSpaces(text, first + 1, close);
            const std::size_t nameEnd = TrimSpacesBack(text, nameBegin, close);
            // Entries of the top level with none of their own go before the first section.
            if (document.parents.size() == 1 && !topLevelHasLines)
                document.parents[0].at = line.begin;
            document.parents.push_back({std::string(text.substr(nameBegin, nameEnd - nameBegin)),
                                        line.next, false, "", ""});
            current = document.parents.size() - 1;
            continue;
        }
        const std::size_t equals = text.find('=', first);
        if (equals == std::string_view::npos || equals >= line.end)
            continue;
        const std::size_t keyEnd = TrimSpacesBack(text, first, equals);
        std::size_t begin = SkipSpaces(text, equals + 1, line.end);
        std::size_t end = TrimSpacesBack(text, begin, line.end);
        TQuoting quoting = TQuoting::Bare;
        std::size_t valueBegin = begin, valueEnd = end;
        if (end - begin >= 2 && (text[begin] == '"' || text[begin] == '\'') &&
            text[end - 1] == text[begin]) {
            quoting = text[begin] == '"' ? TQuoting::Double : TQuoting::Single;
            ++valueBegin;
            --valueEnd;
        }
        TParent& parent = document.parents[current];
        const std::string key(text.substr(first, keyEnd - first));
        document.entries.push_back(
            MakeEntry(parent.name.empty() ? key : parent.name + "." + key, key, begin, end, quoting,
                      std::string(text.substr(valueBegin, valueEnd - valueBegin)), lines));
        parent.at = line.next;
        parent.hasEntries = true;
        parent.separator = std::string(text.substr(keyEnd, begin - keyEnd));
        if (current == 0)
            topLevelHasLines = true;
    }
    if (document.parents.size() == 1)
        document.parents[0].at = topLevelHasLines ? document.parents[0].at : text.size();
    return document;
}

std::string IniValue(TQuoting quoting, std::string_view value) {
    if (HasLineBreak(value))
        CannotHold(N_("an INI file"), N_("a line break"));
    const bool needsQuotes = !value.empty() && (IsSpace(value.front()) || IsSpace(value.back()) ||
                                                value.front() == '"' || value.front() == '\'');
    if (quoting == TQuoting::Bare && !needsQuotes)
        return std::string(value);
    const char quote = quoting == TQuoting::Single ? '\'' : '"';
    return quote + std::string(value) + quote;
}

namespace {

bool IsPropertiesSpace(char character) {
    return character == ' ' || character == '\t' || character == '\f';
}

// A backslash at the end of a line continues it, unless it is escaped itself.
bool Continues(std::string_view text, const TLine& line) {
    std::size_t backslashes = 0;
    for (std::size_t at = line.end; at > line.begin && text[at - 1] == '\\'; --at)
        ++backslashes;
    return backslashes % 2 == 1;
}

int HexDigit(char character) {
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

void AppendUtf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Reads a .properties key or value from at up to end, resolving escapes and
// joining continued lines; a key stops at an unescaped separator.
struct TPropertiesReader {
    std::string_view text;
    std::size_t at;
    std::size_t end;

    // Blanks, and a line continued among them (Java joins the lines first).
    void SkipBlanks() {
        while (at < end) {
            if (IsPropertiesSpace(text[at])) {
                ++at;
            } else if (text[at] == '\\' && at + 1 < end &&
                       (text[at + 1] == '\n' || text[at + 1] == '\r')) {
                at += text.substr(at + 1, 2) == "\r\n" ? 3 : 2;
            } else {
                break;
            }
        }
    }

    std::string Read(bool isKey) {
        std::string out;
        while (at < end) {
            const char character = text[at];
            if (isKey && (character == '=' || character == ':' || IsPropertiesSpace(character)))
                break;
            if (character != '\\') {
                out += character;
                ++at;
                continue;
            }
            if (at + 1 >= end) {
                ++at;
                break;
            }
            const char escaped = text[at + 1];
            at += 2;
            if (escaped == '\n' || escaped == '\r') {
                // A continued line: its line break and the next line's leading blanks go.
                if (escaped == '\r' && at < end && text[at] == '\n')
                    ++at;
                while (at < end && IsPropertiesSpace(text[at]))
                    ++at;
                continue;
            }
            switch (escaped) {
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                char32_t code = 0;
                int digits = 0;
                while (digits < 4 && at < end && HexDigit(text[at]) >= 0) {
                    code = code * 16 + static_cast<char32_t>(HexDigit(text[at++]));
                    ++digits;
                }
                AppendUtf8(code, out);
                break;
            }
            default:
                out += escaped;
            }
        }
        return out;
    }
};

} // namespace

// Java .properties: "#" and "!" comment lines, key and value apart by "=", ":" or
// blanks, escapes, lines continued by a backslash.
TDocument ReadProperties(std::string_view text) {
    TDocument document;
    const TLineIndex lines(text);
    document.parents.push_back({"", text.size(), false, "", ""});
    for (std::size_t at = 0; at < text.size();) {
        TLine line = LineAt(text, at);
        at = line.next;
        std::size_t first = line.begin;
        while (first < line.end && IsPropertiesSpace(text[first]))
            ++first;
        if (first == line.end || text[first] == '#' || text[first] == '!')
            continue;
        // The logical line runs on while a line ends in an odd number of backslashes.
        std::size_t logicalEnd = line.end;
        while (Continues(text, line) && line.next < text.size()) {
            line = LineAt(text, line.next);
            logicalEnd = line.end;
            at = line.next;
        }
        // A backslash that ends the text continues nothing: Java drops it, and a value
        // written in the entry's place replaces it.
        const bool dangling = Continues(text, line);
        document.endsContinued = document.endsContinued || dangling;
        const std::size_t readEnd = dangling ? logicalEnd - 1 : logicalEnd;
        TPropertiesReader reader{text, first, readEnd};
        const std::string key = reader.Read(true);
        const std::size_t keyEnd = reader.at;
        TPropertiesReader ahead = reader;
        ahead.SkipBlanks();
        TSeparator separator = ahead.at == keyEnd ? TSeparator::None : TSeparator::Blanks;
        if (ahead.at < readEnd && (text[ahead.at] == '=' || text[ahead.at] == ':')) {
            reader.at = ahead.at + 1;
            separator = TSeparator::Sign;
        }
        // The value's place starts after the blanks of its line: a continued line
        // after them is in it, so that a value written there replaces the continuation.
        while (reader.at < readEnd && IsPropertiesSpace(text[reader.at]))
            ++reader.at;
        const std::size_t begin = reader.at;
        std::string value = reader.Read(false);
        TEntry entry =
            MakeEntry(key, key, begin, logicalEnd, TQuoting::Bare, std::move(value), lines);
        entry.separator = separator;
        document.entries.push_back(std::move(entry));
        document.parents[0].hasEntries = true;
        const std::string_view between = text.substr(keyEnd, begin - keyEnd);
        if (!between.empty() && between.find_first_of("\\\r\n") == std::string_view::npos)
            document.parents[0].separator = std::string(between);
    }
    return document;
}

std::string PropertiesValue(std::string_view value) {
    std::string out;
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char character = value[at];
        if (const char* escape = CommonEscape(character))
            out += escape;
        else if (character == '\f')
            out += "\\f";
        else if (character == ' ' && at == 0)
            out += "\\ ";
        else
            out += character;
    }
    return out;
}

std::string PropertiesValueAfter(TSeparator separator, std::string_view value) {
    std::string out = PropertiesValue(value);
    // After a key alone the value needs a separator; after blanks alone a leading
    // "=" or ":" would be read as one.
    if (separator == TSeparator::None)
        return "=" + out;
    if (separator == TSeparator::Blanks && (out.starts_with('=') || out.starts_with(':')))
        return "\\" + out;
    return out;
}

std::string PropertiesKey(std::string_view key) {
    std::string out;
    for (std::size_t at = 0; at < key.size(); ++at) {
        const char character = key[at];
        if (character == '=' || character == ':' || character == ' ' ||
            ((character == '#' || character == '!') && at == 0)) {
            out += '\\';
            out += character;
        } else {
            out += PropertiesValue(key.substr(at, 1));
        }
    }
    return out;
}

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

// One cipher text a line: every line that is not blank is an entry, named by its number.
TDocument ReadLines(std::string_view text) {
    TDocument document;
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        const TLine line = LineAt(text, at);
        at = line.next;
        ++number;
        const std::size_t begin = SkipSpaces(text, line.begin, line.end);
        const std::size_t end = TrimSpacesBack(text, begin, line.end);
        if (begin == end)
            continue;
        TEntry entry;
        entry.name = entry.key = std::to_string(number);
        entry.begin = begin;
        entry.end = end;
        entry.line = number;
        entry.column = begin - line.begin + 1;
        entry.value = std::string(text.substr(begin, end - begin));
        document.entries.push_back(std::move(entry));
    }
    return document;
}

} // namespace tavo::syntax::detail
