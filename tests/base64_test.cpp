// SPDX-License-Identifier: MIT
#include "crypt/base64.h"

#include "crypt/exceptions.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

std::string Run(void (*code)(TByteStream&, TByteStream&), std::string_view input) {
    TByteStream source, destination;
    source.Write({reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
    source.SetPosition(0);
    code(source, destination);
    return {destination.Bytes().begin(), destination.Bytes().end()};
}
std::string Encode(std::string_view bytes) {
    return Run(Base64EncodeStream, bytes);
}
std::string Decode(std::string_view text) {
    return Run(Base64DecodeStream, text);
}

TEST(Base64, EncodesAndDecodesTheStandardAlphabetWithPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"A", "QQ=="},
        {"AB", "QUI="},
        {"ABC", "QUJD"},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Encode(bytes), text);
        EXPECT_EQ(Decode(text), bytes) << text;
    }
}

TEST(Base64, RoundTripsEveryLengthAcrossPieceBoundaries) {
    for (std::size_t size : {44, 45, 46, 65, 66, 67, 3 * 32768 - 1, 3 * 32768, 3 * 32768 + 1}) {
        const std::string bytes = test::RandomBytes(size);
        const std::string text = Encode(bytes);
        EXPECT_EQ(text.size(), (size + 2) / 3 * 4);
        EXPECT_EQ(Decode(text), bytes) << size;
    }
}

TEST(Base64, PaddedGroupInsideTheTextDoesNotEndIt) {
    EXPECT_EQ(Decode("QQ==QUI="), "AAB");
    EXPECT_EQ(Decode("QUI=QUJD"), "ABABC");
}

TEST(Base64, RejectsEverythingOutsideTheAlphabetAndMisplacedPadding) {
    const std::string rejected[] = {
        " QUJD",
        "QUJD ",
        "QU JD",
        "QUJD\n",
        "QUJD\r\n",
        "\tQUJD", // white space anywhere
        "QU-D",
        "QU_D",
        "QU.D",
        "QU[D",
        "QU@D",
        "QU\x80"
        "D", // not the alphabet
        "====",
        "=QUJ",
        "Q=JD", // "=" in first or second place
        "Q",
        "QU",
        "QUJ",
        "QUJDQ",
        "QUJDQUJ", // length not a multiple of 4
        std::string("QU\0D", 4),
    };
    for (const auto& text : rejected) {
        SCOPED_TRACE(text);
        test::ExpectFailure([&] { Decode(text); }, TErrorCode::InvalidBase64Character,
                            kInvalidBase64Character);
    }
}

TEST(Base64Coders, PiecesOfAnySizeGiveTheSameBytesAsOneCall) {
    const std::string bytes = test::RandomBytes(200);
    const std::string text = Encode(bytes);
    for (std::size_t piece : {1, 2, 3, 5, 7, 64}) {
        TBase64Encoder encoder;
        TBase64Decoder decoder;
        TSecureBytes encoded, decoded;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const auto part = std::string_view(bytes).substr(at, piece);
            encoder.Update({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()},
                           encoded);
        }
        encoder.Finish(encoded);
        ASSERT_EQ(std::string(encoded.begin(), encoded.end()), text) << piece;
        for (std::size_t at = 0; at < encoded.size(); at += piece)
            decoder.Update(std::span(encoded).subspan(at, std::min(piece, encoded.size() - at)),
                           decoded);
        decoder.Finish(decoded);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), bytes) << piece;
    }
}

} // namespace
} // namespace tavo
