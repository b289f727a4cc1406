// SPDX-License-Identifier: MIT
// Java .properties files, read by hand: no library reports where their values lie.
#include "syntax/line_entry.h"

#include "codepage/utf8_check.h"

#include <algorithm>

namespace tavo::syntax::detail {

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

bool IsHighSurrogate(char32_t code) {
    return code >= 0xD800 && code <= 0xDBFF;
}
bool IsLowSurrogate(char32_t code) {
    return code >= 0xDC00 && code <= 0xDFFF;
}

// The character of a well-formed UTF-8 sequence at the start of text and its size;
// 0 for a byte that starts none (it is written as it is).
std::size_t Utf8Sequence(std::string_view text, char32_t& code) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (size == 0 || text.size() < size || !IsUtf8(text.substr(0, size)))
        return 0;
    code = lead & (0x7F >> size);
    for (std::size_t at = 1; at < size; ++at)
        code = code << 6 | (static_cast<unsigned char>(text[at]) & 0x3F);
    return size;
}

void AppendUnicodeEscape(char32_t code, std::string& out) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(code >> shift) & 0xF];
}

// Reads a .properties key or value from at up to end, resolving escapes and
// joining continued lines; a key stops at an unescaped separator.
struct TPropertiesReader {
    std::string_view text;
    std::size_t at;
    std::size_t end;
    // Half a surrogate pair, which Java reads and UTF-8 cannot hold, was met.
    bool loneSurrogate = false;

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

    // Four hex digits after "\u", as Java takes them; backslash is where the
    // escape starts.
    char32_t HexCode(std::size_t backslash) {
        char32_t code = 0;
        for (int digits = 0; digits < 4; ++digits) {
            if (at >= end || HexDigit(text[at]) < 0)
                FailAt(text, backslash,
                       Message("a \\u escape needs four hex digits (\\uXXXX), as Java reads it"));
            code = code * 16 + static_cast<char32_t>(HexDigit(text[at++]));
        }
        return code;
    }

    // A "\u" escape, or a surrogate pair of two, which is one character.
    char32_t Unicode(std::size_t backslash) {
        const char32_t code = HexCode(backslash);
        if (IsHighSurrogate(code) && text.substr(at, 2) == "\\u") {
            const std::size_t next = at;
            at += 2;
            const char32_t low = HexCode(next);
            if (IsLowSurrogate(low))
                return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            at = next;
        }
        return code;
    }

    // A lone surrogate in a key is named by its escape, in a value it is U+FFFD,
    // as the JSON reader has them.
    void AppendCode(char32_t code, bool isKey, std::string& out) {
        if (!IsHighSurrogate(code) && !IsLowSurrogate(code))
            return AppendUtf8(code, out);
        loneSurrogate = true;
        if (isKey)
            AppendUnicodeEscape(code, out);
        else
            AppendUtf8(0xFFFD, out);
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
            case 'u':
                AppendCode(Unicode(at - 2), isKey, out);
                break;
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
TDocument ReadProperties(std::string_view text, const TReadScope& scope) {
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
        if (scope.Builds(begin)) {
            std::string value = reader.Read(false);
            TEntry entry =
                MakeEntry(key, key, begin, logicalEnd, TQuoting::Bare, std::move(value), lines);
            entry.separator = separator;
            // An entry that UTF-8 cannot hold is listed, never rewritten.
            entry.isString = !reader.loneSurrogate;
            document.entries.push_back(std::move(entry));
        } else {
            document.passedOver.push_back({begin, logicalEnd});
        }
        document.parents[0].hasEntries = true;
        const std::string_view between = text.substr(keyEnd, begin - keyEnd);
        if (!between.empty() && between.find_first_of("\\\r\n") == std::string_view::npos)
            document.parents[0].separator = std::string(between);
    }
    return document;
}

// Characters beyond ASCII as \uXXXX escapes (two for one beyond U+FFFF), as Java's
// store writes them: they read the same whatever the file's encoding, Java's
// load(InputStream) reading ISO-8859-1 and load(Reader) the reader's.
std::string PropertiesValue(std::string_view value) {
    std::string out;
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char character = value[at];
        char32_t code = 0;
        if (const std::size_t size = Utf8Sequence(value.substr(at), code)) {
            if (code >= 0x10000) {
                AppendUnicodeEscape(0xD800 + ((code - 0x10000) >> 10), out);
                AppendUnicodeEscape(0xDC00 + ((code - 0x10000) & 0x3FF), out);
            } else {
                AppendUnicodeEscape(code, out);
            }
            at += size - 1;
        } else if (const char* escape = CommonEscape(character))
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
    std::size_t plain = 0; // where the part without separators starts
    for (std::size_t at = 0; at < key.size(); ++at) {
        const char character = key[at];
        if (character == '=' || character == ':' || character == ' ' ||
            ((character == '#' || character == '!') && at == 0)) {
            out += PropertiesValue(key.substr(plain, at - plain));
            out += '\\';
            out += character;
            plain = at + 1;
        }
    }
    return out + PropertiesValue(key.substr(plain));
}

} // namespace tavo::syntax::detail
