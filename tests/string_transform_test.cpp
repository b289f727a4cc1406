// SPDX-License-Identifier: MIT
#include "crypt/string_transform.h"

#include "crypt/exceptions.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

// Checks string encryption and decryption, first against stored known answers, then by properties
// that hold for random keys: cipher text length, blank text, round trips, and failure under a
// wrong key. Tests that compare with literal cipher texts take the fixed sequential key, as those
// texts decrypt only under it. Each test makes its own key and shares no state, so they can run in
// any order.
TEST(KnownAnswers, DecryptAndEncryptExactly) {
    const auto answers = test::LoadKnownAnswers();
    // With no answers loaded, the loop would check nothing and the test would still pass.
    ASSERT_FALSE(answers.empty());
    for (const auto& answer : answers) {
        SCOPED_TRACE("known_answers.txt line " + std::to_string(answer.line));
        if (answer.kind == "sealed") // the other format, tested with its own code
            continue;
        // Only "roundtrip" answers are encrypted too; other kinds that do not fail are checked by
        // decryption alone.
        if (answer.kind == "roundtrip") {
            EXPECT_EQ(EncryptString(answer.plain, answer.key), answer.cipherText);
        }
        if (answer.kind != "fail") {
            EXPECT_EQ(test::ToHex(DecryptString(answer.cipherText, answer.key)),
                      test::ToHex(answer.plain));
            continue;
        }
        const bool format = answer.failure == "format";
        test::ExpectFailure([&] { DecryptString(answer.cipherText, answer.key); },
                            format ? TErrorCode::InvalidFileFormat
                                   : TErrorCode::InvalidBase64Character,
                            format ? kInvalidFileFormat : kInvalidBase64Character);
    }
}

// Padding adds 1 to 8 bytes, so n bytes fill n / 8 + 1 blocks of 8, and Base64 turns each 3 bytes,
// or part of them, into 4 characters. 7 bytes give 8, then 12 characters; 8 give 16, then 24; 1536
// give 1544, then 2060.
TEST(EncryptString, CipherTextLengthFollowsTheBlockCount) {
    const TCipherKey key = test::RandomKey();
    for (auto [plain, text] : {std::pair{1, 12},
                               {7, 12},
                               {8, 24},
                               {15, 24},
                               {16, 32},
                               {23, 32},
                               {1528, 2048},
                               {1535, 2048},
                               {1536, 2060}}) {
        const std::string cipherText =
            EncryptString(std::string(static_cast<std::size_t>(plain), 'x'), key);
        EXPECT_EQ(cipherText.size(), static_cast<std::size_t>(text)) << plain << " bytes";
    }
}

TEST(StringTransform, BlankTextGivesTheEmptyTextBothWays) {
    const TCipherKey key = test::RandomKey();
    const std::string blanks[] = {"", " ", "\t", "\r\n", " \r\n\t ", std::string(3, '\0')};
    for (const auto& blank : blanks) {
        EXPECT_EQ(EncryptString(blank, key), "");
        EXPECT_EQ(DecryptString(blank, key), "");
    }
}

TEST(StringTransform, RoundTripsRandomTextsWithTheirSurroundingWhiteSpace) {
    const TCipherKey key = test::RandomKey();
    // The literal is split after \x01 because a hex escape would take the following "a" as another
    // digit.
    const std::string fixed[] = {"x", "  padded  ", "\r\nline\r\n",
                                 "\x01"
                                 "a",
                                 "a\0b"};
    for (const auto& text : fixed)
        EXPECT_EQ(DecryptString(EncryptString(text, key), key), text);
    for (std::size_t size = 0; size < 100; ++size) {
        std::string text = test::RandomBytes(size);
        // Blank text encrypts to the empty text, so its bytes cannot come back; size 0 always ends
        // here.
        if (IsBlankText(text))
            continue;
        EXPECT_EQ(DecryptString(EncryptString(text, key), key), text) << test::ToHex(text);
    }
}

TEST(DecryptString, LooksPastWhiteSpaceAroundTheCipherTextButNotInside) {
    const TCipherKey key = test::SequentialKey();
    EXPECT_EQ(DecryptString("FhnYBUxv4o8=\n", key), "hello");
    EXPECT_EQ(DecryptString(" \t FhnYBUxv4o8=\r\n", key), "hello");
    EXPECT_THROW(DecryptString("FhnY BUxv4o8=", key), Exception);
    EXPECT_THROW(DecryptString("FhnYBUxv\r\n4o8=", key), Exception);
}

TEST(DecryptString, FailsWithTheSystemsMessages) {
    const TCipherKey key = test::SequentialKey();
    const std::pair<std::string, const char*> cases[] = {
        {"not a cipher text", kInvalidBase64Character},
        {"====", kInvalidBase64Character},
        {"FhnYBUxv4o8", kInvalidBase64Character}, // cut short
        {"QUJD", kInvalidFileFormat},             // shorter than a block
    };
    for (const auto& [text, message] : cases) {
        try {
            DecryptString(text, key);
            // Reached only when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << "decrypted " << text;
        } catch (const Exception& failure) {
            EXPECT_STREQ(failure.what(), message) << text;
        }
    }
}

TEST(DecryptString, UnderAnotherKeyMostlyFailsInsteadOfGivingGarbage) {
    const TCipherKey right = test::RandomKey();
    int accepted = 0;
    // At about 2 in 256, some 16 of the 2000 tries are accepted by chance, well under the limit of
    // 40 checked at the end.
    constexpr int kTries = 2000;
    for (int i = 0; i < kTries; ++i) {
        // 20 bytes leave 4 in the final block after two full ones, the case the estimate below
        // counts on.
        const std::string cipherText = EncryptString(test::RandomBytes(20), right);
        try {
            DecryptString(cipherText, test::RandomKey());
            ++accepted;
        } catch (const ECipherException& failure) {
            EXPECT_STREQ(failure.what(), kInvalidFileFormat);
        }
    }
    // A wrong key passes when its final block happens to look well formed: mostly a
    // count byte of 8 or 7, about 2 in 256 for 4 leftover bytes.
    EXPECT_LT(accepted, kTries / 50);
}

} // namespace
} // namespace tavo
