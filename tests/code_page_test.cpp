#include "codepage/code_page.h"
#include "settings/settings.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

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
        FAIL();
    } catch (const EUnrepresentableCharacter& failure) {
        EXPECT_EQ(failure.CodePoint(), U'\U0001F600');
        EXPECT_EQ(failure.Offset(), 2u);
        EXPECT_STREQ(
            failure.what(),
            "the character U+1F600 at byte offset 2 cannot be represented in code page CP936");
    }
    EXPECT_THROW(Utf8ToCodePage("é", "ASCII"), EUnrepresentableCharacter);
}

TEST(CodePage, InvalidUtf8IsRefusedWithItsOffset) {
    for (auto [text, offset] : {std::pair<std::string, std::size_t>{"abc\xFF", 3},
                                {"\xC3", 0},              // cut short at the end
                                {"a\xC0\xAF", 1},         // overlong
                                {"ab\xED\xA0\x80", 2}}) { // a surrogate
        try {
            Utf8ToCodePage(text, "CP936");
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidUtf8& failure) {
            EXPECT_EQ(failure.Offset(), offset);
        }
    }
}

TEST(CodePage, InvalidBytesBecomeReplacementCharactersAndAreReported) {
    TCodePageToUtf8 converter("CP936");
    std::string utf8;
    converter.Update("ok\xD6", utf8); // a character split between two pieces
    converter.Update("\xD0\xFF", utf8);
    converter.Update("\xD6", utf8); // cut short at the end
    converter.Finish(utf8);
    EXPECT_EQ(utf8, "ok中\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(converter.Replaced());
    EXPECT_EQ(converter.FirstInvalidOffset(), 4u);
}

TEST(CodePage, PiecesOfAnySizeGiveTheSameBytes) {
    const std::string utf8 = "混合 text 中文字符 and more 汉字";
    const std::string whole = Utf8ToCodePage(utf8, "GB18030");
    for (std::size_t piece = 1; piece < 5; ++piece) {
        TUtf8ToCodePage converter("GB18030");
        std::string bytes;
        for (std::size_t at = 0; at < utf8.size(); at += piece)
            converter.Update(std::string_view(utf8).substr(at, piece), bytes);
        converter.Finish(bytes);
        EXPECT_EQ(bytes, whole) << piece;
    }
}

TEST(CodePage, UnknownCodePageIsAClearError) {
    try {
        CheckCodePage("NO-SUCH-PAGE");
        FAIL();
    } catch (const ECodePageException& failure) {
        EXPECT_NE(std::string(failure.what()).find("unknown code page 'NO-SUCH-PAGE'"),
                  std::string::npos);
    }
}

TEST(CodePageSetting, ComesFromTheEnvironmentThenTheSettingsFileThenTheDefault) {
    test::TempFolder folder;
    test::ScopedEnvironment config("XDG_CONFIG_HOME", folder.Path().c_str());
    test::ScopedEnvironment variable(kCodePageVariable, nullptr);
    EXPECT_EQ(CodePageSetting().name, "CP936");

    folder.Write("tavocrypt/tavocrypt.conf", "# settings\n\n  CodePage = GB18030 \nOther=1\n");
    EXPECT_EQ(CodePageSetting().name, "GB18030");
    {
        test::ScopedEnvironment given(kCodePageVariable, "UTF-8");
        EXPECT_EQ(CodePageSetting().name, "UTF-8");
    }
    folder.Write("tavocrypt/tavocrypt.conf", "CodePage GB18030\n");
    try {
        CodePageSetting();
        FAIL();
    } catch (const ESettingsException& failure) {
        EXPECT_NE(std::string(failure.what()).find("line 1, is not of the form NAME=VALUE"),
                  std::string::npos);
    }
}

} // namespace
} // namespace tavo
