// SPDX-License-Identifier: MIT
#include "formats/legacy_stream.h"

#include "crypt/exceptions.h"
#include "crypt/string_transform.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

using test::Outcome;

// Feeds the streaming coders the same texts as the whole-string functions, cut up in many ways,
// and asks for the same outcome. The string functions set the expected value, so no cipher text is
// written out here. Outcome wraps a call so that a failure can be compared as well as a result.
// InPieces takes the coder by value, and each run builds a new one, so no state passes from one
// split to the next.
template <class Coder>
std::string InPieces(const std::vector<std::string_view>& pieces, Coder coder) {
    return test::CodeInPieces(coder, pieces);
}

TEST(StreamCoders, GiveExactlyWhatTheStringFunctionsGive) {
    const TCipherKey key = test::RandomKey();
    std::vector<std::string> inputs = {"", " ", "\r\n", "  x", "x  ", " \t\r\n  text \r\n"};
    for (std::size_t size = 0; size < 40; ++size)
        inputs.push_back(test::RandomBytes(size));
    inputs.push_back(test::RandomBytes(100000));

    for (const auto& plain : inputs) {
        const std::string expected = Outcome([&] { return EncryptString(plain, key); });
        // Files: every byte is data, so a blank input is encrypted too.
        const std::string expectedForData = TransformString(plain, key, true);
        for (const auto& pieces : test::PieceSplits(plain)) {
            ASSERT_EQ(Outcome([&] { return InPieces(pieces, TLegacyEncryptor(key)); }), expected)
                << test::ToHex(plain.substr(0, 40)) << " in " << pieces.size() << " pieces";
            // No Outcome here: in this mode no input may fail, and an exception would fail the
            // test.
            ASSERT_EQ(InPieces(pieces, TLegacyEncryptor(key, TBlankRule::EveryByteIsData)),
                      expectedForData)
                << test::ToHex(plain.substr(0, 40)) << " in " << pieces.size() << " pieces";
        }
    }

    // The variants put blanks around and inside the text, cut it short, join two together or add a
    // stray character. DecryptString decides which of them are valid, so a new case needs no
    // expected value.
    const std::string cipher = EncryptString("some text", key);
    std::vector<std::string> cipherTexts = {"",
                                            "  ",
                                            cipher,
                                            " " + cipher,
                                            cipher + "\n",
                                            "\r\n " + cipher + " \r\n",
                                            cipher.substr(0, 4) + " " + cipher.substr(4),
                                            cipher.substr(0, 10),
                                            "====",
                                            "QUJD",
                                            cipher + "\n" + cipher,
                                            "not a cipher text",
                                            cipher + "!"};
    for (std::size_t size = 0; size < 40; ++size)
        cipherTexts.push_back(test::RandomBytes(size)); // mostly failures, of both kinds
    for (const auto& text : cipherTexts) {
        const std::string expected = Outcome([&] { return DecryptString(text, key); });
        for (const auto& pieces : test::PieceSplits(text)) {
            ASSERT_EQ(Outcome([&] { return InPieces(pieces, TLegacyDecryptor(key)); }), expected)
                << test::ToHex(text) << " in " << pieces.size() << " pieces";
        }
    }
}

} // namespace
} // namespace tavo
