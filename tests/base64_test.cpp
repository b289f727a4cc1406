// SPDX-License-Identifier: MIT
#include "crypt/base64.h"
#include "crypt/base64_kernels.h"

#include "crypt/exceptions.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <iostream>
#include <vector>

namespace tavo {
namespace {

// Exercises the Base64 code on three levels: whole streams, the piecewise encoder and decoder
// objects, and the group kernels beneath them. Run fills a source stream, rewinds it and returns
// what the given coder wrote to a second stream, so Encode and Decode differ just in the function
// they pass. The kernel tests take the scalar loop as the reference and hold each kernel that
// AvailableKernels reports against it. Their input comes from a seeded generator, so a failing
// case repeats on the next run.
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
    // One and two input bytes give the two padding lengths. FB FF BF splits into the six-bit
    // values 62, 63, 62, 63, which reaches both '+' and '/'. The two zero bytes need an explicit
    // length, since a plain literal would end at the first of them.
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
    // The sizes come in threes around a multiple of 3, so each trio ends in a two-byte rest, no
    // rest and a one-byte rest: 44 leaves 2, 45 leaves 0, 46 leaves 1.
    for (std::size_t size : {44, 45, 46, 65, 66, 67, 3 * 32768 - 1, 3 * 32768, 3 * 32768 + 1}) {
        const std::string bytes = test::RandomBytes(size);
        const std::string text = Encode(bytes);
        // Integer division rounds up to whole groups: 45 bytes give 47 / 3 * 4 = 60 characters, 46
        // bytes give 48 / 3 * 4 = 64.
        EXPECT_EQ(text.size(), (size + 2) / 3 * 4);
        EXPECT_EQ(Decode(text), bytes) << size;
    }
}

TEST(Base64, PaddedGroupInsideTheTextDoesNotEndIt) {
    // Padding shortens its own group and nothing more: "QQ==" gives A, "QUI=" gives AB, and the
    // results are joined.
    EXPECT_EQ(Decode("QQ==QUI="), "AAB");
    EXPECT_EQ(Decode("QUI=QUJD"), "ABABC");
}

TEST(Base64, RejectsEverythingOutsideTheAlphabetAndMisplacedPadding) {
    // The literal with \x80 is split before its D because D is a hexadecimal digit and would
    // otherwise become part of the escape. The last entry has a length so that its zero byte and
    // the D after it reach the decoder.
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
    // Sizes that are no multiple of 3 make the encoder carry bytes from one Update to the next,
    // and those that are no multiple of 4 make the decoder carry characters. Both coders are made
    // anew for each size, so no rest passes between rounds.
    for (std::size_t piece : {1, 2, 3, 5, 7, 64}) {
        TBase64Encoder encoder;
        TBase64Decoder decoder;
        TSecureBytes encoded, decoded;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            // substr cuts the last piece to what is left: for pieces of 7 the last one starts at
            // 196 and holds 4 bytes.
            const auto part = std::string_view(bytes).substr(at, piece);
            encoder.Update({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()},
                           encoded);
        }
        // 200 bytes are 66 groups and 2 bytes over. Only Finish tells the encoder that no third
        // byte follows, so the padded group depends on it.
        encoder.Finish(encoded);
        ASSERT_EQ(std::string(encoded.begin(), encoded.end()), text) << piece;
        // Unlike substr, subspan does not shorten a count that runs past the end, hence the min.
        for (std::size_t at = 0; at < encoded.size(); at += piece)
            decoder.Update(std::span(encoded).subspan(at, std::min(piece, encoded.size() - at)),
                           decoded);
        decoder.Finish(decoded);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), bytes) << piece;
    }
}

// Every vector loop this processor has, against the scalar one: the same text for
// any bytes, and for any text the same bytes, or a refusal at the same group.
class Base64Kernels : public ::testing::Test {
  protected:
    // A linear congruential generator on wrapping unsigned arithmetic. It takes bits 16 to 23
    // because the lowest bits of such a generator repeat after very few steps.
    static std::vector<std::uint8_t> RandomBytes(std::size_t count, unsigned seed) {
        std::vector<std::uint8_t> bytes(count);
        for (auto& byte : bytes) {
            seed = seed * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(seed >> 16);
        }
        return bytes;
    }
    // The written buffer (a sentinel where nothing was written) and whether it threw.
    static std::pair<std::vector<std::uint8_t>, bool> Decoded(base64::TKernel kernel,
                                                              std::span<const std::uint8_t> text) {
        // The 64 extra bytes leave room for a kernel that stores more than its result. After a
        // refusal the buffer comes back whole, so comparing two results also compares what was
        // written before the throw.
        std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 64, 0xA5);
        try {
            const std::uint8_t* end = base64::DecodeGroups(kernel, text, bytes.data());
            // On success the buffer is cut at the returned end, so bytes stored beyond it do not
            // count as a difference.
            bytes.resize(static_cast<std::size_t>(end - bytes.data()));
            return {bytes, false};
        } catch (const Exception& failure) {
            EXPECT_EQ(failure.Code(), TErrorCode::InvalidBase64Character);
            return {bytes, true};
        }
    }
};

TEST_F(Base64Kernels, EncodeLikeTheScalarLoopAtEveryLength) {
    const auto bytes = RandomBytes(3 * 400, 1);
    for (const base64::TKernel kernel : base64::AvailableKernels()) {
        SCOPED_TRACE(base64::KernelName(kernel));
        // EncodeGroups is given whole groups here, hence steps of 3. Length 0 is included and must
        // write nothing.
        for (std::size_t length = 0; length <= bytes.size(); length += 3) {
            // actual is copied from expected while both are still zeros. The comparison below
            // covers the 64 bytes behind the text too, so a kernel has to leave them as the scalar
            // loop does.
            std::vector<std::uint8_t> expected(length / 3 * 4 + 64, 0), actual(expected);
            const auto input = std::span(bytes).first(length);
            const auto expectedEnd =
                base64::EncodeGroups(base64::TKernel::Scalar, input, expected.data());
            const auto actualEnd = base64::EncodeGroups(kernel, input, actual.data());
            ASSERT_EQ(actualEnd - actual.data(), expectedEnd - expected.data()) << length;
            ASSERT_EQ(actual, expected) << length;
        }
    }
}

TEST_F(Base64Kernels, EncodeMaskedBytesLikeMaskingThenEncoding) {
    const auto bytes = RandomBytes(24 * 60, 3);
    const std::uint64_t mask = 0x0123456789ABCDEFu;
    for (const base64::TKernel kernel : base64::AvailableKernels()) {
        SCOPED_TRACE(base64::KernelName(kernel));
        // 24 is the smallest length that is both whole 3-byte groups and whole 8-byte mask blocks.
        for (std::size_t length = 0; length <= bytes.size(); length += 24) {
            std::vector<std::uint8_t> masked(bytes.begin(), bytes.begin() + length);
            // The reference masks by hand, lowest mask byte first: byte 0 of a block is combined
            // with EF and byte 7 with 01.
            for (std::size_t block = 0; block < length; block += 8)
                for (std::size_t i = 0; i < 8; ++i)
                    masked[block + i] ^= static_cast<std::uint8_t>(mask >> (8 * i));
            std::vector<std::uint8_t> expected(length / 3 * 4 + 64, 0), actual(expected);
            base64::EncodeGroups(base64::TKernel::Scalar, masked, expected.data());
            const auto end = base64::EncodeMaskedGroups(kernel, std::span(bytes).first(length),
                                                        mask, actual.data());
            ASSERT_EQ(end - actual.data(), static_cast<std::ptrdiff_t>(length / 3 * 4));
            ASSERT_EQ(actual, expected) << length;
        }
    }
}

TEST_F(Base64Kernels, DecodeLikeTheScalarLoopWhateverTheTextHolds) {
    // Every character in every value's place, at every place of three vector blocks.
    const auto bytes = RandomBytes(3 * 48, 2);
    std::vector<std::uint8_t> text(bytes.size() / 3 * 4);
    base64::EncodeGroups(base64::TKernel::Scalar, bytes, text.data());
    // Many probes sit at the edges of the alphabet's ranges, such as '@' before 'A' and '[' after
    // 'Z', where a range check that is off by one shows. The values from 0x80 up catch signed
    // comparisons.
    const std::uint8_t probes[] = {'A', 'Z', 'a', 'z', '0', '9', '+', '/',  '=',  '@',  '[',  '`',
                                   '{', '-', '.', ',', ':', 0,   ' ', '\n', 0x7F, 0x80, 0xAB, 0xFF};
    for (const base64::TKernel kernel : base64::AvailableKernels()) {
        SCOPED_TRACE(base64::KernelName(kernel));
        ASSERT_EQ(Decoded(kernel, text), Decoded(base64::TKernel::Scalar, text));
        for (std::size_t place = 0; place < text.size(); ++place)
            for (const std::uint8_t probe : probes) {
                auto changed = text;
                changed[place] = probe;
                ASSERT_EQ(Decoded(kernel, changed), Decoded(base64::TKernel::Scalar, changed))
                    << "character " << int(probe) << " at " << place;
            }
        // Padding in the middle of a block, and in every block.
        auto padded = text;
        // A step of 20 keeps to group starts and moves the '=' through a 16-byte block: places 3,
        // 23, 43 and 63 are 3, 7, 11 and 15 within it.
        for (std::size_t group = 0; group < padded.size(); group += 20)
            padded[group + 3] = '=';
        ASSERT_EQ(Decoded(kernel, padded), Decoded(base64::TKernel::Scalar, padded));
        // Equality alone would also hold if both loops refused the text, so acceptance is checked
        // separately.
        ASSERT_FALSE(Decoded(kernel, padded).second);
    }
}

TEST_F(Base64Kernels, FindTheFirstBlankLikeTheScalarScan) {
    // Each byte value at each place of a text of 150 letters, and none at all.
    std::vector<std::uint8_t> text(150, 'Q');
    for (const base64::TKernel kernel : base64::AvailableKernels()) {
        SCOPED_TRACE(base64::KernelName(kernel));
        for (std::size_t length = 0; length <= text.size(); length += 7)
            ASSERT_EQ(base64::FindBlank(kernel, text.data(), text.data() + length),
                      text.data() + length);
        // The inner step is 1 up to 41 and 7 from there (48, 55 and so on to 251), which covers
        // each value around the limit of 32 and samples the rest.
        for (std::size_t place = 0; place < text.size(); ++place)
            for (unsigned value = 0; value < 256; value += 1 + (value > 40) * 6) {
                auto changed = text;
                changed[place] = static_cast<std::uint8_t>(value);
                const auto* end = changed.data() + changed.size();
                // A blank is any byte up to 32, zero and control characters included. Bytes from
                // 128 up are not blanks, which a signed comparison would get wrong.
                const auto* expected = value <= 32 ? changed.data() + place : end;
                ASSERT_EQ(base64::FindBlank(kernel, changed.data(), end), expected)
                    << "byte " << value << " at " << place;
            }
    }
}

TEST(Base64KernelsFound, TheProcessorsVectorLoopsAreAmongThoseTested) {
    // Names what ran, so that a log shows which loops a machine covered.
    std::string names;
    for (const base64::TKernel kernel : base64::AvailableKernels())
        names += std::string(base64::KernelName(kernel)) + " ";
    RecordProperty("kernels", names);
    // With the scalar loop at the front the list is not empty, so the loops over kernels in the
    // tests above ran at least once.
    EXPECT_EQ(base64::AvailableKernels().front(), base64::TKernel::Scalar);
    std::cout << "Base64 loops on this processor: " << names << "\n";
}

} // namespace
} // namespace tavo
