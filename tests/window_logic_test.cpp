// SPDX-License-Identifier: MIT
// What a click does, where the window opens, how much of a status the strip shows and
// what the keys do, whatever toolkit draws it: the Qt window and the Windows one
// share this.
#include "temp_folder.h"
#include "test_support.h"

#include "codepage/code_page.h"
#include "window/click.h"
#include "window/layout.h"
#include "window/status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>

namespace tavo {
namespace {

using design::PlaceOnScreen;
using design::TPoint;
using design::TRect;

// The key 00..0F from the environment, the default format, no settings of the user's.
// The library reads them once in a process; each test runs in one of its own.
class WindowClick : public testing::Test {
  private:
    test::TempFolder config_;
    test::ScopedEnvironment configHome_{test::kConfigHomeVariable, config_.Path().string().c_str()};
    test::ScopedEnvironment key_{"TAVOCRYPT_TEXTKEY", "000102030405060708090A0B0C0D0E0F"};
    test::ScopedEnvironment keyFile_{"TAVOCRYPT_KEY_FILE", nullptr};
    test::ScopedEnvironment format_{"TAVOCRYPT_FORMAT", nullptr};
};

TStartupState InCodePage936() {
    TStartupState startup;
    startup.codePage = "CP936";
    return startup;
}

// The known answers under the key 00..0F whose text the code page holds, typed into
// the upper box as UTF-8.
TEST_F(WindowClick, KnownAnswersPassThroughTheCodePage) {
    const TStartupState startup = InCodePage936();
    int checked = 0;
    for (const test::KnownAnswer& answer : test::LoadKnownAnswers()) {
        if (answer.key != test::KeyFromHex("000102030405060708090A0B0C0D0E0F"))
            continue;
        SCOPED_TRACE("line " + std::to_string(answer.line));
        if (answer.kind == "roundtrip") {
            const TDecodedText typed = CodePageToUtf8(answer.plain, "CP936");
            if (typed.replaced || answer.plain.find('\0') != std::string::npos)
                continue;
            const TClickOutcome encrypted = RunHandOver(startup, TDirection::Encrypt, typed.utf8);
            EXPECT_EQ(encrypted.output, answer.cipherText);
            EXPECT_EQ(encrypted.status, "");
            const TClickOutcome decrypted =
                RunHandOver(startup, TDirection::Decrypt, answer.cipherText);
            EXPECT_EQ(decrypted.output, typed.utf8);
            ++checked;
        } else if (answer.kind == "fail") {
            const TClickOutcome failed =
                RunHandOver(startup, TDirection::Decrypt, answer.cipherText);
            EXPECT_TRUE(failed.failed);
            EXPECT_EQ(failed.output, "");
            EXPECT_EQ(failed.status.rfind("解密失败：", 0), 0u) << failed.status;
            // The old format's failures keep the core's own messages, with what
            // explains them after.
            const char* message = answer.failure == "base64"   ? "Invalid Base64 Character（"
                                  : answer.failure == "format" ? "Invalid file format（"
                                                               : "封存文本格式错误";
            EXPECT_NE(failed.status.find(message), std::string::npos) << failed.status;
        }
    }
    EXPECT_GE(checked, 5);
}

TEST_F(WindowClick, FailuresEmptyTheOutputAndSayWhy) {
    TStartupState withoutCodePage;
    withoutCodePage.codePageProblem = "unknown code page 'CP0', set by TAVOCRYPT_CODEPAGE";
    struct Case {
        TStartupState startup;
        TDirection direction;
        std::string input;
        std::string status;
    } cases[] = {
        {InCodePage936(), TDirection::Encrypt, "\U0001F600",
         "加密失败：字符 U+1F600 无法用代码页 CP936 表示"},
        {InCodePage936(), TDirection::Encrypt, "\xff", ""}, // invalid UTF-8: its own message
        {withoutCodePage, TDirection::Decrypt,
         "FhnYBUxv4o8=", "解密失败：unknown code page 'CP0', set by TAVOCRYPT_CODEPAGE"},
    };
    for (const Case& c : cases) {
        const TClickOutcome outcome = RunHandOver(c.startup, c.direction, c.input);
        EXPECT_TRUE(outcome.failed) << c.input;
        EXPECT_EQ(outcome.output, "");
        if (!c.status.empty())
            EXPECT_EQ(outcome.status, c.status);
        else
            EXPECT_EQ(outcome.status.rfind("加密失败：", 0), 0u) << outcome.status;
    }
}

// A line pasted from a settings file: the core's message stands, and what follows
// says that only the value is a cipher text.
TEST_F(WindowClick, APastedSettingsLineSaysOnlyTheValueIsACipherText) {
    const struct {
        std::string line, hint;
    } cases[] = {
        {"password = FhnYBUxv4o8=", "只有 password 的值是密文"},
        {"  Password=FhnYBUxv4o8=\r\n", "只有 Password 的值是密文"},
        {"db_password: \"FhnYBUxv4o8=\"", "只有 db_password 的值是密文"},
        {"{\"token\": \"FhnYBUxv4o8=\"}", "只有 token 的值是密文"},
        {"\"FhnYBUxv4o8=\"", "引号不是密文的一部分"},
        {"'FhnYBUxv4o8='", "引号不是密文的一部分"},
    };
    for (const auto& c : cases) {
        const TClickOutcome outcome = RunHandOver(InCodePage936(), TDirection::Decrypt, c.line);
        EXPECT_TRUE(outcome.failed) << c.line;
        EXPECT_EQ(outcome.status.rfind("解密失败：", 0), 0u) << outcome.status;
        EXPECT_NE(
            outcome.status.find(c.line[0] == '{' ? "封存文本格式错误" : "Invalid Base64 Character"),
            std::string::npos)
            << outcome.status;
        EXPECT_NE(outcome.status.find(c.hint), std::string::npos) << outcome.status;
    }
    // Not a settings line, or one whose value is no cipher text: no hint.
    for (const char* text : {"not base64", "password = hunter2", "name = \"Pz73LWYppYM=\""}) {
        const TClickOutcome outcome = RunHandOver(InCodePage936(), TDirection::Decrypt, text);
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.status.find("粘贴"), std::string::npos) << outcome.status;
    }
}

TEST_F(WindowClick, ABlankBoxGivesAnEmptyResult) {
    for (const TDirection direction : {TDirection::Encrypt, TDirection::Decrypt}) {
        const TClickOutcome outcome = RunHandOver(InCodePage936(), direction, " \r\n\t");
        EXPECT_FALSE(outcome.failed);
        EXPECT_EQ(outcome.output, "");
    }
}

TEST(WindowBoxes, LineBreaksReadBackAsCrLf) {
    const std::pair<std::string, std::string> cases[] = {
        {"one\ntwo", "one\r\ntwo"},   {"one\rtwo", "one\r\ntwo"},   {"one\r\ntwo", "one\r\ntwo"},
        {"\n\r\n\r", "\r\n\r\n\r\n"}, {"\r\r\n\n", "\r\n\r\n\r\n"}, {"no break", "no break"},
        {"中文\n", "中文\r\n"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(WithCrLfLineBreaks(text), shown) << test::ToHex(text);
}

TEST(WindowPlace, MovesOnlyAsFarAsTheScreenNeeds) {
    const TRect window{192, 107, 696, 302};
    const std::pair<TRect, TPoint> cases[] = {
        {{0, 0, 1600, 900}, {192, 107}},   // fits where it was designed
        {{0, 0, 800, 450}, {104, 107}},    // moved left only
        {{0, 0, 800, 380}, {104, 78}},     // left and up
        {{100, 50, 900, 400}, {192, 107}}, // a screen that does not start at 0, 0
        {{0, 0, 640, 200}, {0, 0}},        // smaller than the window: cut, top-left shown
        {{-1280, 0, 1280, 1024}, {-696, 107}},
    };
    for (const auto& [available, expected] : cases)
        EXPECT_EQ(PlaceOnScreen(window, available), expected)
            << available.left << "," << available.top << " " << available.width << "x"
            << available.height;
}

// A label 10 characters wide whose lines are 10 high: a text's height is its lines
// of code points (each "…" one), as a toolkit wraps it, an empty text one line.
int TenAcross(std::string_view utf8) {
    std::size_t characters = 0;
    for (const char byte : utf8)
        characters += (static_cast<unsigned char>(byte) & 0xC0u) != 0x80u;
    return 10 * static_cast<int>(std::max<std::size_t>(1, (characters + 9) / 10));
}

// The same label measured by bytes, so that a cut by bytes would land inside a
// sequence.
int TenBytesAcross(std::string_view utf8) {
    return 10 * static_cast<int>(std::max<std::size_t>(1, (utf8.size() + 9) / 10));
}

bool IsWholeUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (at + length > text.size())
            return false;
        for (std::size_t next = at + 1; next < at + length; ++next)
            if ((static_cast<unsigned char>(text[next]) & 0xC0u) != 0x80u)
                return false;
        at += length;
    }
    return true;
}

std::string Repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t count = 0; count < times; ++count)
        text += piece;
    return text;
}

TEST(WindowStatus, TheStripShowsTheWholeTextOrItsStartAboveTheLink) {
    struct TCase {
        const char* what;
        std::string text;
        int stripHeight;
        int (*measure)(std::string_view);
        std::string shown;
        bool withLink;
        int labelHeight;
    };
    const TCase cases[] = {
        {"empty", "", 30, TenAcross, "", false, 30},
        {"fits one line", "short", 30, TenAcross, "short", false, 30},
        {"fits the strip exactly", std::string(30, 'a'), 30, TenAcross, std::string(30, 'a'), false,
         30},
        {"one too long: two lines and the link", std::string(31, 'a'), 30, TenAcross,
         std::string(19, 'a') + "…", true, 20},
        {"a strip of one line keeps a line for the start", std::string(25, 'a'), 10, TenAcross,
         std::string(9, 'a') + "…", true, 10},
        {"Chinese", Repeated("密", 40), 30, TenAcross, Repeated("密", 19) + "…", true, 20},
        {"Chinese measured by bytes", Repeated("密", 40), 30, TenBytesAcross,
         Repeated("密", 5) + "…", true, 20},
        {"four-byte sequences measured by bytes", "a" + Repeated("😀", 20), 30, TenBytesAcross,
         "a" + Repeated("😀", 4) + "…", true, 20},
        {"a strip lower than a line still shows one", "abc", 5, TenAcross, "abc…", true, 10},
    };
    for (const TCase& row : cases) {
        const TStatusFit fit = FitStatus(row.text, row.stripHeight, row.measure);
        EXPECT_EQ(fit.shown, row.shown) << row.what;
        EXPECT_EQ(fit.withLink, row.withLink) << row.what;
        EXPECT_EQ(fit.labelHeight, row.labelHeight) << row.what;
        EXPECT_TRUE(IsWholeUtf8(fit.shown)) << row.what;
        if (fit.withLink) {
            EXPECT_LE(row.measure(fit.shown), fit.labelHeight) << row.what;
        }
    }
}

TEST(WindowStatus, TheFocusLeavesTheLinkOnlyWhenTheLinkGoes) {
    const TStatusFit whole{"short", false, 30}, cut{"lo…", true, 20};
    EXPECT_TRUE(FocusLeavesTheLink(whole, true));
    EXPECT_FALSE(FocusLeavesTheLink(whole, false));
    EXPECT_FALSE(FocusLeavesTheLink(cut, true));
    EXPECT_FALSE(FocusLeavesTheLink(cut, false));
    EXPECT_STREQ(kFocusWhenTheLinkGoes, design::kButtons.back().name);
}

TEST(WindowKeys, EnterPressesAButtonAndOpensTheDetailsOnTheLink) {
    const std::tuple<TKey, TKeyTarget, TKeyAction> cases[] = {
        {TKey::Enter, TKeyTarget::Button, TKeyAction::Press},
        {TKey::Space, TKeyTarget::Button, TKeyAction::Default},
        {TKey::Escape, TKeyTarget::Button, TKeyAction::Default},
        {TKey::Enter, TKeyTarget::StatusLink, TKeyAction::ShowDetails},
        {TKey::Space, TKeyTarget::StatusLink, TKeyAction::ShowDetails},
        {TKey::Other, TKeyTarget::StatusLink, TKeyAction::Default},
        {TKey::Enter, TKeyTarget::Box, TKeyAction::Default},
        {TKey::Escape, TKeyTarget::Box, TKeyAction::Swallow},
        {TKey::Enter, TKeyTarget::Other, TKeyAction::Default},
        {TKey::Escape, TKeyTarget::Other, TKeyAction::Default},
    };
    for (const auto& [key, target, action] : cases)
        EXPECT_EQ(ActionOfKey(key, target), action)
            << static_cast<int>(key) << " on " << static_cast<int>(target);
}

} // namespace
} // namespace tavo
