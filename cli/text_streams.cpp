// SPDX-License-Identifier: MIT
#include "cli/text_streams.h"

#include "cli/failure.h"
#include "codepage/code_page.h"
#include "codepage/utf8_check.h"
#include "i18n/messages.h"
#include "platform/file.h"

#include <utility>

namespace tavo::cli {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

TSecureBytes BytesOf(std::string_view text) {
    const auto bytes = AsBytes(text);
    return TSecureBytes(bytes.begin(), bytes.end());
}

// A whole text through a converter of pieces; nothing of it is left unwiped.
template <class TConverter>
TSecureBytes ConvertedWhole(TConverter& converter, std::string_view input) {
    std::string converted;
    try {
        converter.Update(input, converted);
        converter.Finish(converted);
    } catch (...) {
        SecureWipe(converted.data(), converted.capacity());
        throw;
    }
    TSecureBytes text = BytesOf(converted);
    SecureWipe(converted.data(), converted.capacity());
    return text;
}

// UTF-16 after its mark, in UTF-8; Windows' converters know only its little-endian
// order, so the other is turned round first.
TSecureBytes FromUtf16(std::string_view units, bool bigEndian) {
    TSecureBytes swapped;
    if (bigEndian) {
        swapped = BytesOf(units);
        for (std::size_t at = 0; at + 1 < swapped.size(); at += 2)
            std::swap(swapped[at], swapped[at + 1]);
        units = AsText(swapped);
    }
    TDecodedText decoded = CodePageToUtf8(units, "UTF-16LE");
    TSecureBytes text = BytesOf(decoded.utf8);
    SecureWipe(decoded.utf8.data(), decoded.utf8.size());
    if (decoded.replaced || units.size() % 2 != 0)
        throw Exception(TErrorCode::TextNotConvertible,
                        Message("the text begins with the byte-order mark of UTF-16 but is not "
                                "valid UTF-16; save it again as UTF-8 or give --binary for the "
                                "bytes as they are"));
    return text;
}

} // namespace

platform::TTextStream TextStreamOf(const std::optional<std::filesystem::path>& file,
                                   int standardStream, const TOptions& options) {
    platform::TTextStream stream =
        file ? platform::TextFileStream() : platform::TextStreamOf(standardStream);
    if (options.utf8 && !stream.isConsole)
        stream.codePage = "UTF-8";
    return stream;
}

TSecureBytes TextFromStream(std::string_view bytes, const platform::TTextStream& stream,
                            std::size_t offset) {
    if (stream.readsMarks && offset == 0) {
        if (bytes.starts_with(kUtf8Mark))
            return BytesOf(bytes.substr(kUtf8Mark.size()));
        if (bytes.starts_with(kUtf16LittleEndianMark))
            return FromUtf16(bytes.substr(2), false);
        if (bytes.starts_with(kUtf16BigEndianMark))
            return FromUtf16(bytes.substr(2), true);
    }
    if (NamesUtf8(stream.codePage) || IsUtf8(bytes))
        return BytesOf(bytes);
    TCodePageToUtf8 converter(stream.codePage);
    TSecureBytes text = ConvertedWhole(converter, bytes);
    if (converter.Replaced())
        throw Exception(
            TErrorCode::TextNotConvertible,
            Message("the text is neither UTF-8 nor valid in code page {code_page} "
                    "(at byte offset {offset}); --binary takes the bytes as they are",
                    {{"code_page", stream.codePage},
                     {"offset", std::to_string(offset + converter.FirstInvalidOffset())}}));
    return text;
}

TSecureBytes TextForStream(std::string_view utf8, const platform::TTextStream& stream) {
    if (stream.isConsole || NamesUtf8(stream.codePage))
        return BytesOf(utf8);
    try {
        TUtf8ToCodePage converter(stream.codePage);
        return ConvertedWhole(converter, utf8);
    } catch (const EUnrepresentableCharacter& failure) {
        RefuseForStream(failure, stream.codePage);
    }
}

void RefuseForStream(const EUnrepresentableCharacter& failure, const std::string& codePage) {
    throw Exception(
        TErrorCode::TextNotConvertible,
        Message("the text holds {character}, which the code page the output is "
                "written in ({code_page}) cannot hold; --utf8 writes it in UTF-8",
                {{"character", CodePointName(failure.CodePoint())}, {"code_page", codePage}}));
}

void Print(std::FILE* stream, std::string_view text) {
    const int descriptor = stream == stderr ? kStandardError : kStandardOutput;
    const platform::TTextStream to = platform::TextStreamOf(descriptor);
    // A console that takes no more takes nothing else either.
    if (to.isConsole) {
        platform::WriteToConsole(descriptor, text);
        return;
    }
    if (to.IsUtf8AsItIs()) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    std::string lines;
    for (const char character : text) {
        if (character == '\n')
            lines += to.lineBreak;
        else
            lines += character;
    }
    try {
        lines = Utf8ToCodePageReplacing(lines, to.codePage);
    } catch (const Exception&) {
        // A code page the system gave but cannot convert to: the message as it is.
    }
    std::fwrite(lines.data(), 1, lines.size(), stream);
}

void PrintUtf8(std::FILE* stream, std::string_view text) {
    const int descriptor = stream == stderr ? kStandardError : kStandardOutput;
    if (platform::TextStreamOf(descriptor).isConsole) {
        platform::WriteToConsole(descriptor, text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
}

} // namespace tavo::cli
