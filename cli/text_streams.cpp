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

// Copies the text and leaves the source alone, so a caller whose source is itself a passing copy
// of the text has to wipe that afterwards.
TSecureBytes BytesOf(std::string_view text) {
    const auto bytes = AsBytes(text);
    return TSecureBytes(bytes.begin(), bytes.end());
}

// A whole text through a converter of pieces; nothing of it is left unwiped.
template <class TConverter>
TSecureBytes ConvertedWhole(TConverter& converter, std::string_view input) {
    // An ordinary string, because the converters append to one; hence the wipe by hand on both
    // ways out.
    std::string converted;
    try {
        converter.Update(input, converted);
        // Finish has to follow Update: it settles a character left unfinished at the end of the
        // input, which otherwise would neither be converted nor counted as replaced.
        converter.Finish(converted);
    } catch (...) {
        SecureWipe(converted.data(), converted.capacity());
        throw;
    }
    // Copied before the wipe, which destroys the only other copy of the converted text.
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
        // Turns each pair of bytes round, so 4E 2D becomes 2D 4E. The bound at + 1 leaves an odd
        // last byte where it is; the length test below then refuses the text.
        for (std::size_t at = 0; at + 1 < swapped.size(); at += 2)
            std::swap(swapped[at], swapped[at + 1]);
        // units now points into swapped, which therefore has to live until the conversion is done.
        units = AsText(swapped);
    }
    TDecodedText decoded = CodePageToUtf8(units, "UTF-16LE");
    TSecureBytes text = BytesOf(decoded.utf8);
    SecureWipe(decoded.utf8.data(), decoded.utf8.size());
    // Tested only after the wipe, so that the exception does not leave the decoded string behind.
    if (decoded.replaced || units.size() % 2 != 0)
        throw Exception(TErrorCode::TextNotConvertible,
                        Message("the text begins with the byte-order mark of UTF-16 but is not "
                                "valid UTF-16; save it again as UTF-8 or give --binary for the "
                                "bytes as they are"));
    return text;
}

} // namespace

const platform::TTextStream& StandardTextStream(int descriptor) {
    // Filled at the first call and kept for the process. The descriptor is the index, so the order
    // here must follow the values of the three constants, and no other descriptor may be passed.
    static const platform::TTextStream streams[] = {platform::TextStreamOf(kStandardInput),
                                                    platform::TextStreamOf(kStandardOutput),
                                                    platform::TextStreamOf(kStandardError)};
    return streams[descriptor];
}

platform::TTextStream TextStreamOf(const std::optional<std::filesystem::path>& file,
                                   int standardStream, const TOptions& options) {
    // A copy, so that setting the code page below does not change the rule StandardTextStream
    // shares with everyone else.
    platform::TTextStream stream =
        file ? platform::TextFileStream() : StandardTextStream(standardStream);
    if (options.utf8 && !stream.isConsole)
        stream.codePage = "UTF-8";
    return stream;
}

// A start shorter than a mark does not match it: EF BB alone gives None. The caller must pass at
// least the first three bytes where the text has them.
TMark MarkOf(std::string_view start) {
    return start.starts_with("\xEF\xBB\xBF") ? TMark::Utf8
           : start.starts_with("\xFF\xFE")   ? TMark::Utf16LittleEndian
           : start.starts_with("\xFE\xFF")   ? TMark::Utf16BigEndian
                                             : TMark::None;
}

std::size_t MarkSize(TMark mark) noexcept {
    return mark == TMark::None ? 0 : mark == TMark::Utf8 ? 3 : 2;
}

TSecureBytes TextFromStream(std::string_view bytes, const platform::TTextStream& stream,
                            std::size_t offset) {
    // Past offset 0 the same bytes are part of the text and must stay in it.
    const TMark mark = stream.readsMarks && offset == 0 ? MarkOf(bytes) : TMark::None;
    if (mark == TMark::Utf8)
        return BytesOf(bytes.substr(MarkSize(mark)));
    if (mark != TMark::None)
        return FromUtf16(bytes.substr(MarkSize(mark)), mark == TMark::Utf16BigEndian);
    // UTF-8 is tried before the code page, so a text valid in both is read as UTF-8, and plain
    // ASCII opens no converter.
    if (NamesUtf8(stream.codePage) || IsUtf8(bytes))
        return BytesOf(bytes);
    TCodePageToUtf8 converter(stream.codePage);
    TSecureBytes text = ConvertedWhole(converter, bytes);
    // Asked after the whole text is converted, since its last character is judged only at Finish.
    // The offset counts from the start of the stream: a piece from 4096 with its first bad byte at
    // 10 reports 4106.
    if (converter.Replaced())
        throw Exception(
            TErrorCode::TextNotConvertible,
            Message("the text is neither UTF-8 nor valid in code page {code_page} "
                    "(at byte offset {offset}); --binary takes the bytes as they are",
                    {{"code_page", stream.codePage},
                     {"offset", std::to_string(offset + converter.FirstInvalidOffset())}}));
    return text;
}

namespace {

// A console that takes no more takes nothing else either.
void Write(std::FILE* stream, std::string_view text, bool inItsCodePage) {
    // Any stream other than stderr is judged by the rule of standard output.
    const int descriptor = stream == stderr ? kStandardError : kStandardOutput;
    const platform::TTextStream& to = StandardTextStream(descriptor);
    if (to.isConsole) {
        platform::WriteToConsole(descriptor, text);
        return;
    }
    if (!inItsCodePage || to.IsUtf8AsItIs()) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    std::string lines;
    // Line breaks are replaced while the text is still UTF-8, where the byte of '\n' is never part
    // of a longer character; the breaks put in are then converted with the rest.
    for (const char character : text) {
        if (character == '\n')
            lines += to.lineBreak;
        else
            lines += character;
    }
    // lines is assigned only once the conversion has returned, so after a failure it still holds
    // the UTF-8 text with its line breaks already replaced.
    try {
        lines = Utf8ToCodePageReplacing(lines, to.codePage);
    } catch (const Exception&) {
        // A code page the system gave but cannot convert to: the message as it is.
    }
    std::fwrite(lines.data(), 1, lines.size(), stream);
}

} // namespace

void Print(std::FILE* stream, std::string_view text) {
    Write(stream, text, true);
}

void PrintUtf8(std::FILE* stream, std::string_view text) {
    Write(stream, text, false);
}

} // namespace tavo::cli
