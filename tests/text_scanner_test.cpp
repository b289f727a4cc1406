// SPDX-License-Identifier: MIT
// The scanner alone: what it finds in bytes, however they are cut into pieces, and
// how often bytes that are no cipher text pass the old-format test.
#include "test_support.h"

#include "crypt/string_transform.h"
#include "scan/text_scanner.h"
#include "seal/sealed_format.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tavo {
namespace {

using scan::TFoundFormat;
using scan::TFoundText;
using scan::TLayout;

// Runs the scanner over known bytes and over random tokens, and checks the format, offset, line
// and key id of what it reports. Each test goes through Scan, which feeds the pieces to a scanner,
// serves its requests to read bytes again, and returns the finds sorted by offset. The fixed
// samples belong to kKey, while the rate test draws both its tokens and its keys from the shared
// seeded generator.
const TCipherKey kKey = test::KeyFromHex("000102030405060708090a0b0c0d0e0f");
// docs/FORMAT.md's worked examples under that key.
constexpr std::string_view kLegacyHello = "FhnYBUxv4o8=";
constexpr std::string_view kSealedHello = "{tavo2}1yStuMcFELsAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhc/"
                                          "jTXLxpZNqBBK5Vc60JLX3EFeXTBF7HytbFRlGUQqrMU=";

std::vector<TFoundText> Scan(const std::vector<std::string_view>& pieces,
                             std::optional<TCipherKey> key = kKey, std::string_view whole = {}) {
    std::vector<TFoundText> found;
    scan::TScanKeys keys;
    keys.legacyKey = key;
    keys.codePage = "CP936";
    scan::TTextScanner scanner(
        keys, [&](const TFoundText& text) { found.push_back(text); },
        [&](std::uint64_t offset, const std::function<bool(std::span<const std::uint8_t>)>& take) {
            // Answers a request to read again with everything from offset to the end in a single
            // block. whole must therefore be the same bytes as the joined pieces; an offset past
            // its end makes substr throw.
            take(AsBytes(whole.substr(static_cast<std::size_t>(offset))));
            return true;
        });
    for (std::string_view piece : pieces)
        scanner.Update(AsBytes(piece));
    scanner.Finish();
    // Sorting lets the tests compare finds by index, whatever order the scanner reports them in.
    std::sort(found.begin(), found.end(),
              [](const TFoundText& a, const TFoundText& b) { return a.offset < b.offset; });
    return found;
}

std::vector<TFoundText> Scan(std::string_view bytes, std::optional<TCipherKey> key = kKey) {
    return Scan(std::vector<std::string_view>{bytes}, key, bytes);
}

using test::Utf16;

// The offset counts bytes of the input as it stands, also in UTF-16, and lines count from 1.
struct TExpected {
    TFoundFormat format;
    std::uint64_t offset;
    std::uint64_t line;
};

struct TCase {
    const char* what;
    std::string bytes;
    std::vector<TExpected> expected;
};

TEST(TextScanner, FindsEveryTextWhereverItLiesAndHoweverTheBytesAreCut) {
    const std::string legacy(kLegacyHello), sealed(kSealedHello);
    const std::vector<TCase> cases = {
        {"a line of its own", legacy + "\n", {{TFoundFormat::Legacy, 0, 1}}},
        {"an INI entry", "[db]\nPassword=" + legacy + "\n", {{TFoundFormat::Legacy, 14, 2}}},
        {"CR LF line ends", "a\r\nb\r\n" + sealed + "\r\n", {{TFoundFormat::Sealed, 6, 3}}},
        {"lone CR line ends", "[db]\rPassword=" + sealed + "\r", {{TFoundFormat::Sealed, 14, 2}}},
        {"a YAML block scalar", "password: >\n  " + sealed + "\n", {{TFoundFormat::Sealed, 14, 2}}},
        {"JSON",
         "{\"a\": \"" + legacy + "\", \"b\": \"" + sealed + "\"}",
         {{TFoundFormat::Legacy, 7, 1}, {TFoundFormat::Sealed, 28, 1}}},
        {"prose",
         "the old password was " + sealed + " until May; " + legacy + ".",
         {{TFoundFormat::Sealed, 21, 1}, {TFoundFormat::Legacy, 128, 1}}},
        {"binary",
         std::string("\0\x01\xff", 3) + legacy + std::string("\0\x80", 2),
         {{TFoundFormat::Legacy, 3, 1}}},
        {"UTF-16LE with a byte-order mark",
         "\xff\xfe" + Utf16("x\r\n" + legacy + "\r\n", false),
         {{TFoundFormat::Legacy, 8, 2}}},
        {"UTF-16BE without one", Utf16("x\r" + sealed, true), {{TFoundFormat::Sealed, 4, 2}}},
        {"words are no texts", "Password secret hello world 0123456789abcdef0123456789abcdef", {}},
        {"malformed tags",
         "{tavo} {tavo1}AAAA {tavo3}" + sealed.substr(7) + " {tavo2}QUJD",
         {{TFoundFormat::SealedMalformed, 0, 1},
          {TFoundFormat::SealedMalformed, 7, 1},
          {TFoundFormat::SealedMalformed, 19, 1},
          {TFoundFormat::SealedMalformed, 115, 1}}},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.what);
        for (const auto& pieces : test::PieceSplits(row.bytes)) {
            const std::vector<TFoundText> found = Scan(pieces, kKey, row.bytes);
            // A wrong count has to stop the test here, since the loop below indexes both lists by
            // the same position.
            ASSERT_EQ(found.size(), row.expected.size());
            for (std::size_t at = 0; at < found.size(); ++at) {
                EXPECT_EQ(found[at].format, row.expected[at].format) << at;
                EXPECT_EQ(found[at].offset, row.expected[at].offset) << at;
                EXPECT_EQ(found[at].line, row.expected[at].line) << at;
                // Only a sealed find has its key id read; for old-format and malformed finds the
                // id must be absent.
                if (found[at].format == TFoundFormat::Sealed)
                    EXPECT_EQ(KeyIdText(*found[at].keyId), "d724adb8c70510bb");
                else
                    EXPECT_FALSE(found[at].keyId);
            }
        }
    }
}

TEST(TextScanner, OldFormatTextsOnlyUnderTheirKey) {
    // This is kKey with its bytes in reverse order, a valid key but the wrong one. Without a key
    // an old-format text is not reported either.
    EXPECT_EQ(Scan(kLegacyHello, test::KeyFromHex("0f0e0d0c0b0a09080706050403020100")).size(), 0u);
    EXPECT_EQ(Scan(kLegacyHello, std::nullopt).size(), 0u);
    // Sealed texts are known by their tag, without a key.
    EXPECT_EQ(Scan(kSealedHello, std::nullopt).size(), 1u);
}

TEST(TextScanner, ARunLongerThanItKeepsIsReadAgain) {
    const std::string plain(scan::kKeptRunLimit, 'x');
    const std::string long1 = EncryptString(plain, kKey);
    ASSERT_GT(long1.size(), scan::kKeptRunLimit);
    // One that ends in "=", so that a text after it is a run of its own.
    const std::string padded = EncryptString(plain + "01234567", kKey);
    // Whether the text ends in padding depends on its length and so on kKeptRunLimit; if the limit
    // changes, the test stops here before relying on it.
    ASSERT_TRUE(padded.ends_with('='));
    // Written after "a = ", or after "TOKEN=" with no space, where the name and its
    // "=" are one Base64 run with the text; and two long texts one after the other.
    for (const std::string& bytes :
         {"a = " + long1 + "\nb = " + std::string(kSealedHello) + "\n",
          "TOKEN=" + long1 + "\nb = " + std::string(kSealedHello) + "\n",
          "TOKEN=" + padded + long1 + "\nb = " + std::string(kSealedHello) + "\n"}) {
        // Only the third input holds padded, so it has two old-format texts and the others one;
        // the sealed text comes on top of these.
        const std::size_t texts = bytes.find(padded) == std::string::npos ? 1 : 2;
        const std::vector<TFoundText> found =
            Scan(std::vector<std::string_view>{std::string_view(bytes).substr(0, 1000),
                                               std::string_view(bytes).substr(1000)},
                 kKey, bytes);
        ASSERT_EQ(found.size(), texts + 1) << bytes.substr(0, 6);
        for (std::size_t at = 0; at < texts; ++at) {
            EXPECT_EQ(found[at].format, TFoundFormat::Legacy);
            // The expected offset is that of the text itself, not of the "TOKEN=" before it. With
            // two texts, index 0 is padded and index 1 is long1.
            EXPECT_EQ(found[at].offset, bytes.find(at + 1 == texts ? long1 : padded));
        }
        EXPECT_EQ(found[texts].format, TFoundFormat::Sealed);
        EXPECT_EQ(found[texts].line, 2u);
    }
}

// How often bytes that are no cipher text pass the old-format test under a random
// key: the rates docs/FORMAT.md states. A refused retire on one is safe; a found text
// that is not one only asks for a look.
TEST(TextScanner, PlainTokensSeldomPassTheOldFormatTest) {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* hex = "0123456789abcdef";
    auto& random = test::Random();
    const auto token = [&](std::size_t length, const char* from, std::size_t choices,
                           std::string_view end) {
        std::string text;
        for (std::size_t at = 0; at < length; ++at)
            text += from[random() % choices];
        return text + std::string(end);
    };
    struct TKind {
        const char* what;
        std::function<std::string()> make;
        double atMost;
    };
    // The lengths mirror real encodings: 8 bytes make 11 characters and "=", 16 bytes make 22 and
    // "==", and 24 bytes make 32 with no padding. Words use the first 52 characters of the
    // alphabet, the letters, and are 4 to 15 long.
    const std::vector<TKind> kinds = {
        {"Base64 of 8 bytes", [&] { return token(11, alphabet, 64, "="); }, 0.004},
        {"Base64 of 16 bytes", [&] { return token(22, alphabet, 64, "=="); }, 0.003},
        {"Base64 of 24 bytes", [&] { return token(32, alphabet, 64, ""); }, 0.003},
        {"hexadecimal ids of 32 digits", [&] { return token(32, hex, 16, ""); }, 0.001},
        {"hexadecimal ids of 64 digits", [&] { return token(64, hex, 16, ""); }, 0.001},
        {"UUIDs",
         [&] {
             // Groups of 8, 4, 4, 4 and 12 digits. The limit of 0.0 for this kind means that a
             // single find fails the test.
             return token(8, hex, 16, "-") + token(4, hex, 16, "-") + token(4, hex, 16, "-") +
                    token(4, hex, 16, "-") + token(12, hex, 16, "");
         },
         0.0},
        {"words", [&] { return token(4 + random() % 12, alphabet, 52, ""); }, 0.001},
    };
    // With this many tokens a limit of 0.004 allows 80 finds, 0.003 allows 60 and 0.001 allows 20.
    constexpr int kTokens = 20000;
    for (const TKind& kind : kinds) {
        std::string bytes;
        for (int at = 0; at < kTokens; ++at)
            bytes += kind.make() + "\n";
        // Each kind is scanned under a fresh key from the same generator as its tokens, so
        // replaying the seed brings back both.
        const std::size_t passed = Scan(bytes, test::RandomKey()).size();
        const double rate = static_cast<double>(passed) / kTokens;
        std::printf("%s: %zu of %d pass (%.5f)\n", kind.what, passed, kTokens, rate);
        EXPECT_LE(rate, kind.atMost) << kind.what;
    }
}

} // namespace
} // namespace tavo
