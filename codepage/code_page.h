// SPDX-License-Identifier: MIT
#pragma once
// Conversion between UTF-8 and a code page (an iconv name such as CP936), in pieces
// of any size. Nothing is replaced silently: a character the code page cannot
// hold is an error, and bytes that are not valid in it are reported.
#include "crypt/exceptions.h"
#include "platform/system.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tavo {

class ECodePageException : public Exception {
  public:
    using Exception::Exception;
};

// The input holds a character that the code page cannot represent.
class EUnrepresentableCharacter : public ECodePageException {
  public:
    EUnrepresentableCharacter(char32_t codePoint, std::size_t offset, const std::string& codePage);
    char32_t CodePoint() const noexcept { return codePoint_; }
    std::size_t Offset() const noexcept { return offset_; }
    const std::string& CodePage() const noexcept { return codePage_; }

  private:
    char32_t codePoint_;
    std::size_t offset_;
    std::string codePage_;
};

// The input is not valid UTF-8.
class EInvalidUtf8 : public ECodePageException {
  public:
    explicit EInvalidUtf8(std::size_t offset);
    std::size_t Offset() const noexcept { return offset_; }

  private:
    std::size_t offset_;
};

// "U+4E2D"
std::string CodePointName(char32_t codePoint);

// The system's converter from one character set to another (iconv names).
class TConversion {
  public:
    // Throws ECodePageException when the system knows neither name.
    TConversion(const std::string& to, const std::string& from, const std::string& codePage);
    platform::TCharsetConverter& Converter() noexcept { return converter_; }

  private:
    platform::TCharsetConverter converter_;
};

// One direction of conversion over pieces of input: holds an unfinished character at
// the end of a piece for the next one, and counts offsets from the start of all input.
class TConversionPieces {
  public:
    TConversionPieces(const std::string& to, const std::string& from, const std::string& codePage)
        : conversion_(to, from, codePage) {}
    // Converts held bytes and input, appending to output. At an invalid sequence,
    // onInvalid(the input from there, its offset in all input) returns how many
    // bytes to skip, or throws.
    template <class OnInvalid>
    void Convert(std::string_view input, std::string& output, bool final, OnInvalid onInvalid);

  private:
    TConversion conversion_;
    std::string held_;
    std::size_t offset_ = 0; // of held_ (or the next piece) in all input
};

// UTF-8 to the code page. Throws EInvalidUtf8 or EUnrepresentableCharacter, with the
// offset counted from the start of all input.
class TUtf8ToCodePage {
  public:
    explicit TUtf8ToCodePage(const std::string& codePage);
    void Update(std::string_view utf8, std::string& bytes);
    void Finish(std::string& bytes);

  private:
    void Convert(std::string_view input, std::string& bytes, bool final);
    std::string codePage_;
    TConversionPieces pieces_;
};

// The code page to UTF-8. Bytes that are not valid in the code page become U+FFFD.
class TCodePageToUtf8 {
  public:
    explicit TCodePageToUtf8(const std::string& codePage);
    void Update(std::string_view bytes, std::string& utf8);
    void Finish(std::string& utf8);
    bool Replaced() const noexcept { return replaced_; }
    // Where the first replaced byte stood in all input; valid when Replaced().
    std::size_t FirstInvalidOffset() const noexcept { return firstInvalid_; }

  private:
    void Convert(std::string_view input, std::string& utf8, bool final);
    TConversionPieces pieces_;
    bool replaced_ = false;
    std::size_t firstInvalid_ = 0;
};

// A whole text at once.
std::string Utf8ToCodePage(std::string_view utf8, const std::string& codePage);
struct TDecodedText {
    std::string utf8;
    bool replaced = false;
};
TDecodedText CodePageToUtf8(std::string_view bytes, const std::string& codePage);

// For messages, which reach the user also where the code page lacks a character of
// theirs: each such character, and each byte of invalid UTF-8, becomes '?'.
std::string Utf8ToCodePageReplacing(std::string_view utf8, const std::string& codePage);

// Whether the text is the same bytes in UTF-8 and in the code page, for holding only
// the ASCII characters that every code page in use keeps (CheckCodePage): most
// settings files do, and they need no round trip through iconv.
bool IsSameInCodePage(std::string_view text, const std::string& codePage);

// Fails with a clear message unless iconv can convert between UTF-8 and codePage.
void CheckCodePage(const std::string& codePage);

} // namespace tavo
