// SPDX-License-Identifier: MIT
#pragma once
// Inside the syntax room: what the readers and writers of values share (each
// syntax's own functions are declared with its row in syntax.h).
#include "syntax/syntax.h"

#include "i18n/messages.h"

namespace tavo::syntax::detail {

std::string IniValue(TQuoting quoting, std::string_view value);
std::string PropertiesValue(std::string_view value);
// value as it is written after that separator, so that it reads back whole.
std::string PropertiesValueAfter(TSeparator separator, std::string_view value);
std::string PropertiesKey(std::string_view key);
std::string EnvValue(TQuoting quoting, std::string_view value);
std::string YamlValue(TQuoting quoting, std::string_view value, bool empty);
std::string YamlKey(std::string_view key);

// "\n", "\r\n" or "\r", whichever ends the text's first line.
std::string FirstLineBreak(std::string_view text);

// One physical line: its content and where the next one starts.
struct TLine {
    std::size_t begin = 0, end = 0; // content, without the line break
    std::size_t next = 0;           // after the line break
};
// The line that starts at begin (begin < text.size()).
TLine LineAt(std::string_view text, std::size_t begin);

// How every syntax with backslash escapes writes a backslash, LF, CR and tab;
// nullptr for any other character.
const char* CommonEscape(char character) noexcept;
// The UTF-8 of a code point (an escape's), appended.
void AppendUtf8(char32_t codePoint, std::string& out);
// A key that a name can hold as it is: letters, digits, "_" and "-".
bool IsPlainKey(std::string_view key);
// value in double quotes, with backslash escapes for the quote, the backslash, CR,
// LF and tab; other control characters (and DEL) as controlPrefix and two hex
// digits ("\u00" in JSON, "\x" in YAML), or as they are where controlPrefix is empty.
std::string DoubleQuoted(std::string_view value, std::string_view controlPrefix);

// Names compare and classify by ASCII alone, as in the "C" locale, whatever the
// program's locale (the command line takes the user's, for its messages).
unsigned char AsciiLower(unsigned char character);
bool IsAsciiDigit(unsigned char character);
bool IsAsciiAlnum(unsigned char character);

bool IsSpace(char character); // space or tab
// The blanks are IsSpace's, or those a syntax's owner trims.
std::size_t SkipSpaces(std::string_view text, std::size_t at, std::size_t end,
                       bool (*isBlank)(char) = IsSpace);
std::size_t TrimSpacesBack(std::string_view text, std::size_t begin, std::size_t end,
                           bool (*isBlank)(char) = IsSpace);

[[noreturn]] void FailAt(std::string_view text, std::size_t offset, const TText& problem);
// syntax and what are English texts marked for the catalogue.
[[noreturn]] void CannotHold(const char* syntax, const char* what);

} // namespace tavo::syntax::detail
