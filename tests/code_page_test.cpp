// SPDX-License-Identifier: MIT
#include "codepage/code_page.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <iostream>

namespace tavo {
namespace {

// The expected bytes are written out, so a wrong mapping can't cancel itself out on the way back:
// 中 is D6 D0, 文 is CE C4, and CR LF must pass through unchanged.
TEST(CodePage, ConvertsChineseAndLineBreaksBothWays) {
    const std::string utf8 = "中文\r\nline";
    const std::string cp936 = "\xD6\xD0\xCE\xC4\r\nline";
    EXPECT_EQ(Utf8ToCodePage(utf8, "CP936"), cp936);
    const auto decoded = CodePageToUtf8(cp936, "CP936");
    EXPECT_EQ(decoded.utf8, utf8);
    EXPECT_FALSE(decoded.replaced);
    EXPECT_EQ(Utf8ToCodePage(utf8, "UTF-8"), utf8);
}

TEST(CodePage, UnrepresentableCharacterIsNamedWithItsOffset) {
    try {
        Utf8ToCodePage("ab\xF0\x9F\x98\x80", "CP936"); // U+1F600 has no place in CP936
        // Reached only if the conversion returns without throwing; FAIL records the failure and
        // leaves the test.
        FAIL();
    } catch (const EUnrepresentableCharacter& failure) {
        EXPECT_EQ(failure.CodePoint(), U'\U0001F600');
        // The offset counts UTF-8 bytes before the character: "a" and "b" take 0 and 1, so the
        // emoji starts at 2.
        EXPECT_EQ(failure.Offset(), 2u);
        EXPECT_STREQ(
            failure.what(),
            "the character U+1F600 at byte offset 2 cannot be represented in code page CP936");
    }
    EXPECT_THROW(Utf8ToCodePage("é", "ASCII"), EUnrepresentableCharacter);
}

// The offset names the first byte of the bad sequence, not the byte that proves it bad. In the
// surrogate case ED is a legal lead byte and A0 at 3 breaks the rule, yet 2 is expected.
TEST(CodePage, InvalidUtf8IsRefusedWithItsOffset) {
    for (auto [text, offset] : {std::pair<std::string, std::size_t>{"abc\xFF", 3},
                                {"\xC3", 0},              // cut short at the end
                                {"a\xC0\xAF", 1},         // overlong
                                {"ab\xED\xA0\x80", 2}}) { // a surrogate
        SCOPED_TRACE(text);
        test::ExpectFailure([&] { Utf8ToCodePage(text, "CP936"); }, TErrorCode::TextNotConvertible,
                            "not valid UTF-8 at byte offset " + std::to_string(offset));
    }
}

TEST(CodePage, InvalidBytesBecomeReplacementCharactersAndAreReported) {
    TCodePageToUtf8 converter("CP936");
    std::string utf8;
    // D6 alone is only a lead byte, so the converter has to hold it until D0 arrives in the next
    // call and completes 中.
    converter.Update("ok\xD6", utf8); // a character split between two pieces
    converter.Update("\xD0\xFF", utf8);
    converter.Update("\xD6", utf8); // cut short at the end
    // Only the end of input shows that the last D6 has no trail byte, so the second replacement
    // character can be expected only after this call.
    converter.Finish(utf8);
    EXPECT_EQ(utf8, "ok中\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(converter.Replaced());
    // Offsets run across all pieces: o, k, D6, D0 fill 0 to 3, so FF is at 4. The dangling D6 at 5
    // must not overwrite it.
    EXPECT_EQ(converter.FirstInvalidOffset(), 4u);
}

TEST(CodePage, PiecesOfAnySizeGiveTheSameBytes) {
    if (test::RunsUnderWine())
        GTEST_SKIP() << "wine 8 has no GB18030 (code page 54936)";
    const std::string utf8 = "混合 text 中文字符 and more 汉字";
    const std::string whole = Utf8ToCodePage(utf8, "GB18030");
    for (const auto& pieces : test::PieceSplits(utf8)) {
        // Each split gets a fresh converter and an empty output, so no state carries over from the
        // previous one.
        TUtf8ToCodePage converter("GB18030");
        std::string bytes;
        for (std::string_view piece : pieces)
            converter.Update(piece, bytes);
        converter.Finish(bytes);
        EXPECT_EQ(bytes, whole) << pieces.size() << " pieces";
    }
}

// ASCII text must keep its single-byte values. UTF-16 stores "A" in two bytes, IBM037 stores it as
// C1, and UTF-7 writes "+" as "+-".
TEST(CodePage, OnlyKnownAsciiCompatibleCodePagesWithoutOptionsAreUsable) {
    struct Case {
        const char* name;
        const char* messagePart; // nullptr: usable
    } cases[] = {
        {"CP936", nullptr},
        {"GB18030", nullptr},
        {"UTF-8", nullptr},
        {"ISO-8859-1", nullptr},
        {"NO-SUCH-PAGE", "unknown code page 'NO-SUCH-PAGE'"},
        {"CP936//TRANSLIT", "//TRANSLIT or //IGNORE"},
        {"CP936//IGNORE", "//TRANSLIT or //IGNORE"},
        {"", "the name is empty"},
        {"UTF-16", "does not keep ASCII characters"},
        {"UTF-16LE", "does not keep ASCII characters"},
        {"UTF-32", "does not keep ASCII characters"},
        {"UCS-2", "does not keep ASCII characters"},
        {"UTF-7", "does not keep ASCII characters"},
        {"IBM037", "does not keep ASCII characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string_view(c.name) == "GB18030" && test::RunsUnderWine()) {
            std::cout << "wine 8 has no GB18030 (code page 54936): not tried\n";
            // Passes over this one entry; GTEST_SKIP would return from the test and leave the
            // remaining names unchecked.
            continue;
        }
        if (c.messagePart)
            test::ExpectFailure([&] { CheckCodePage(c.name); }, TErrorCode::CodePageRefused,
                                c.messagePart);
        else
            EXPECT_NO_THROW(CheckCodePage(c.name));
    }
}

} // namespace
} // namespace tavo
