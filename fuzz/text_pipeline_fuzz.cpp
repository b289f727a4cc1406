// SPDX-License-Identifier: MIT
// The command line's text-mode stages fed in pieces (one final line break dropped,
// the UTF-8 check and the code-page conversion, and back) against the whole-text
// conversions.
#include "cli/pipeline.h"
#include "collect_stage.h"
#include "fuzz_support.h"

namespace {

using namespace tavo;

using fuzz::TCollect;

using test::Outcome;

// Feeds the first stage of a chain that must end in sink. Checking the sink's flag shows that the
// end of input was passed down through the stages, not just the bytes.
template <class Stage>
std::string InPieces(std::string_view input, std::size_t piece, Stage& first, TCollect& sink) {
    test::FeedInPieces(first, test::PiecesOf(input, piece));
    fuzz::Check(sink.finished_, "a stage did not finish the next one");
    return sink.bytes_;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string codePage = data[0] & 1 ? "GB18030" : "CP936";
    // The lowest bit already chose the code page, so the bits above it set the size: a byte of 5
    // means GB18030 in pieces of 3.
    const std::size_t piece = data[0] / 2 % 16 + 1;
    const std::string_view input = fuzz::AsText(data + 1, size - 1);

    // One break goes at most: "a\n\n" keeps its first. "\r\n" is tried before "\n", or its "\r"
    // would stay in the text.
    std::string_view text = input;
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (text.ends_with('\n'))
        text.remove_suffix(1);
    const std::string expected = Outcome([&] { return Utf8ToCodePage(text, codePage); });
    const std::string streamed = Outcome([&] {
        // Built from the last stage back, since each stage is given the one it feeds.
        TCollect sink;
        cli::TToCodePage toCodePage(codePage, sink);
        cli::TDropFinalLineBreak drop(toCodePage);
        return InPieces(input, piece, drop, sink);
    });
    fuzz::Check(streamed == expected, "text-mode encryption input differs in pieces");

    const TDecodedText decoded = CodePageToUtf8(input, codePage);
    const std::string back = Outcome([&] {
        TCollect sink;
        cli::TFromCodePage fromCodePage(codePage, sink);
        return InPieces(input, piece, fromCodePage, sink);
    });
    // The whole-text conversion flags bytes it had to replace, while the stage fails on them, so
    // the flag decides which outcome is due.
    fuzz::Check(decoded.replaced ? back.starts_with("failed:the text is not valid in code page")
                                 : back == "ok:" + decoded.utf8,
                "text-mode decryption output differs in pieces");
    return 0;
}
