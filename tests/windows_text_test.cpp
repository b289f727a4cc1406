// SPDX-License-Identifier: MIT
// Text on Windows as its tools write and read it: what cmd's echo, Notepad and
// PowerShell hand the command line, what it gives back through a pipe, into a file
// and onto a console. The tests' prefix has code page 936 as its ANSI and its
// console's code page, as a Simplified-Chinese system has.
#include "cli_fixture.h"

#include "platform/wide.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavo {
namespace {

namespace fs = std::filesystem;

// "中文" in the forms a Windows program may write it.
const std::string kChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
const std::string kChineseGbk = "\xD6\xD0\xCE\xC4";
const std::string kChineseUtf16LE = std::string("\x2D\x4E\x87\x65", 4);
const std::string kChineseUtf16BE = std::string("\x4E\x2D\x65\x87", 4);

class WindowsText : public test::CliFixture {
  protected:
    // The cipher text of "中文" in CP936 under the tests' key, from the known answers.
    std::string ChineseCipherText() {
        for (const auto& answer : test::LoadKnownAnswers())
            if (answer.kind == "roundtrip" && answer.plain == kChineseGbk &&
                test::ToHex({reinterpret_cast<const char*>(answer.key.data()), 16}) ==
                    test::kSequentialKeyHex)
                return answer.cipherText;
        ADD_FAILURE() << "known_answers.txt has no roundtrip of D6D0CEC4 under 00..0F";
        return {};
    }

    void SetUp() override {
        if (::GetACP() != 936)
            GTEST_SKIP() << "the prefix's ANSI code page is " << ::GetACP() << ", not 936";
    }
};

TEST_F(WindowsText, TextAsWindowsToolsWriteItIsTheTextItHolds) {
    const std::string cipher = ChineseCipherText();
    struct Case {
        const char* what;
        std::string bytes;
    } const cases[] = {
        {"UTF-8", kChineseUtf8},
        {"UTF-8 and CR LF", kChineseUtf8 + "\r\n"},
        {"UTF-8 and LF", kChineseUtf8 + "\n"},
        {"cmd's echo in the console's code page", kChineseGbk + "\r\n"},
        {"Notepad's ANSI", kChineseGbk},
        {"Notepad's UTF-8", "\xEF\xBB\xBF" + kChineseUtf8 + "\r\n"},
        {"Notepad's Unicode",
         std::string("\xFF\xFE") + kChineseUtf16LE + std::string("\r\0\n\0", 4)},
        {"Unicode big endian",
         std::string("\xFE\xFF") + kChineseUtf16BE + std::string("\0\r\0\n", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto piped = Run({"encrypt"}, c.bytes);
        EXPECT_EQ(piped.exitStatus, 0) << piped.err;
        EXPECT_EQ(piped.outBytes, cipher + "\r\n");
        folder.Write("saved.txt", c.bytes);
        const auto saved = Run({"encrypt", "saved.txt"});
        EXPECT_EQ(saved.exitStatus, 0) << saved.err;
        EXPECT_EQ(saved.outBytes, cipher + "\r\n");
    }
    // Only one final line break is not part of the text; --binary takes every byte.
    EXPECT_NE(Run({"encrypt"}, kChineseGbk + "\r\n\r\n").out, cipher + "\n");
    EXPECT_NE(Run({"encrypt", "--binary"}, kChineseGbk + "\r\n").out, cipher + "\n");
    EXPECT_EQ(Run({"encrypt", "--binary"}, kChineseGbk).out, cipher + "\n");
}

// A batch file as people write them: echo into the command line, for /f over what
// it prints. (Wine's for /f takes each byte of a command's output as a character,
// where Windows' reads the console's code page: the text it reads back here is ASCII.)
TEST_F(WindowsText, ABatchFileGetsTheKnownAnswersAndTheTextBack) {
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::string cmd = platform::WideToUtf8(system) + "\\cmd.exe";
    folder.Write("hello.txt", "FhnYBUxv4o8=\r\n");
    // cmd reads a batch file in the console's code page: "中文" in CP936.
    folder.Write("try.cmd", "@echo off\r\n"
                            "echo " +
                                kChineseGbk +
                                "| \"%CLI%\" encrypt\r\n"
                                "for /f \"delims=\" %%a in ('\"%CLI%\" decrypt hello.txt') do "
                                "echo read[%%a]\r\n");
    environment["CLI"] = TAVOCRYPT_CLI_PATH;
    const auto result =
        test::RunProcess(cmd, {"/c", "try.cmd"}, {}, environment, folder.Path().string());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.outBytes, ChineseCipherText() + "\r\nread[hello]\r\n") << result.err;
}

TEST_F(WindowsText, TextInNoEncodingIsRefusedNamingWhy) {
    struct Case {
        std::vector<std::string> arguments;
        std::string bytes, why;
    } const cases[] = {
        // 0xFF leads no character in CP936.
        {{"encrypt"}, "ok\xFF", "neither UTF-8 nor valid in code page CP936 (at byte offset 2)"},
        {{"encrypt"}, "\xFF\xFE\x41", "not valid UTF-16"},
        {{"encrypt", "--utf8"}, kChineseGbk, "not valid UTF-8 at byte offset 0"},
        // Offsets are the file's, after a mark too.
        {{"encrypt"},
         "\xEF\xBB\xBF"
         "ab\xC3",
         "not valid UTF-8 at byte offset 5"},
        {{"encrypt", "--code-page", "ISO-8859-1"},
         std::string("\xFF\xFE"
                     "a\0b\0",
                     6) +
             kChineseUtf16LE,
         "U+4E2D at byte offset 6 cannot be represented in code page ISO-8859-1"},
        {{"encrypt", "--code-page", "ISO-8859-1"},
         "ab" + kChineseGbk,
         "U+4E2D at byte offset 2 cannot be represented in code page ISO-8859-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto result = Run(c.arguments, c.bytes);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.outBytes, "");
        EXPECT_NE(result.err.find(c.why), std::string::npos) << result.err;
    }
}

TEST_F(WindowsText, DecryptedTextReachesPipesAndFilesAsWindowsProgramsReadIt) {
    const std::string cipher = ChineseCipherText();
    folder.Write("app.ini", "[db]\nPassword=" + cipher + "\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string written;
    } const cases[] = {
        {{"decrypt"}, kChineseGbk + "\r\n"}, // the console's code page: what for /f reads
        {{"decrypt", "--utf8"}, kChineseUtf8 + "\r\n"},
        {{"get", "app.ini", "db.Password"}, kChineseGbk + "\r\n"},
        {{"get", "--utf8", "app.ini", "db.Password"}, kChineseUtf8 + "\r\n"},
        {{"decrypt", "--binary"}, kChineseGbk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        const auto piped = Run(c.arguments, cipher);
        EXPECT_EQ(piped.exitStatus, 0) << piped.err;
        EXPECT_EQ(piped.outBytes, c.written);
        // Into a file: the ANSI code page, which is the console's here.
        std::vector<std::string> toFile = c.arguments;
        toFile.insert(toFile.end(), {"-o", "plain.txt"});
        const auto saved = Run(toFile, cipher);
        EXPECT_EQ(saved.exitStatus, 0) << saved.err;
        EXPECT_EQ(test::ReadWhole(folder.Path() / "plain.txt"), c.written);
    }
}

TEST_F(WindowsText, ACharacterTheOutputsCodePageLacksIsRefusedOrWrittenInUtf8) {
    environment["TAVOCRYPT_CODEPAGE"] = "UTF-8";
    const std::string smile = "\xF0\x9F\x98\x80"; // U+1F600, which CP936 cannot hold
    const auto encrypted = Run({"encrypt"}, smile);
    ASSERT_EQ(encrypted.exitStatus, 0) << encrypted.err;
    const auto refused = Run({"decrypt"}, encrypted.out);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.outBytes, "");
    EXPECT_NE(refused.err.find("U+1F600"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--utf8"), std::string::npos) << refused.err;
    const auto written = Run({"decrypt", "--utf8"}, encrypted.out);
    EXPECT_EQ(written.exitStatus, 0) << written.err;
    EXPECT_EQ(written.outBytes, smile + "\r\n");
}

// Messages through a pipe are in its code page, as the program reading them reads
// them; JSON stays UTF-8.
TEST_F(WindowsText, MessagesThroughAPipeAreInItsCodePage) {
    environment["LANGUAGE"] = "zh_CN";
    const auto check = Run({"key", "check"});
    ASSERT_EQ(check.exitStatus, 0) << check.err;
    const std::string usable = "\xE5\x8F\xAF\xE4\xBB\xA5\xE4\xBD\xBF\xE7\x94\xA8"; // 可以使用
    EXPECT_NE(check.out.find(usable), std::string::npos) << check.out;
    EXPECT_EQ(check.outBytes.find(usable), std::string::npos) << "UTF-8 in a CP936 pipe";
    EXPECT_NE(check.outBytes.find("\r\n"), std::string::npos);
    const auto failed = Run({"decrypt"}, "not base64!");
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_NE(failed.err.find("tavocrypt-cli: "), std::string::npos);
    EXPECT_NE(failed.err, failed.errBytes); // Chinese, in CP936

    folder.Write("\xE5\xAF\x86\xE7\xA0\x81.ini", "[s]\nk={tavo2}x\n"); // 密码.ini
    const auto json = Run({"scan", "--json", "."});
    EXPECT_NE(json.outBytes.find("\xE5\xAF\x86\xE7\xA0\x81.ini"), std::string::npos)
        << json.outBytes;
}

// A console is written in its characters and read so, whatever its code page: the
// test gives the program a screen buffer of this process's console for its outputs,
// reads it back, and types into the console's input.
class WindowsConsole : public WindowsText {
  protected:
    HANDLE screen_ = INVALID_HANDLE_VALUE;

    void SetUp() override {
        WindowsText::SetUp();
        if (IsSkipped())
            return;
        // A process started without a console may still hold a handle to none (wine
        // started from no terminal): that one goes first. Wine draws a console on the
        // display (tools/windows runs the tests on Xvfb).
        if (::GetConsoleCP() == 0) {
            ::FreeConsole();
            ::AllocConsole();
        }
        if (::GetConsoleCP() == 0)
            GTEST_SKIP() << "no console to be had (error " << ::GetLastError() << ")";
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        screen_ = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                              CONSOLE_TEXTMODE_BUFFER, nullptr);
        if (screen_ == INVALID_HANDLE_VALUE)
            GTEST_SKIP() << "no console screen buffer (error " << ::GetLastError() << ")";
        ::SetConsoleOutputCP(936);
        ::SetConsoleCP(936);
    }
    void TearDown() override {
        if (screen_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(screen_);
    }

    std::wstring Shown() const {
        CONSOLE_SCREEN_BUFFER_INFO information{};
        if (!::GetConsoleScreenBufferInfo(screen_, &information))
            return L"";
        const DWORD cells = static_cast<DWORD>(information.dwSize.X) *
                            static_cast<DWORD>(information.dwCursorPosition.Y + 1);
        std::wstring shown(cells, L' ');
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(screen_, shown.data(), cells, COORD{0, 0}, &read);
        shown.resize(read);
        return shown;
    }

    // Types text (ending each line with Enter) into the console's input.
    static void Type(HANDLE input, const std::wstring& text) {
        std::vector<INPUT_RECORD> keys;
        for (const wchar_t character : text)
            for (const BOOL down : {TRUE, FALSE}) {
                INPUT_RECORD key{};
                key.EventType = KEY_EVENT;
                key.Event.KeyEvent.bKeyDown = down;
                key.Event.KeyEvent.wRepeatCount = 1;
                key.Event.KeyEvent.wVirtualKeyCode = character == L'\r' ? VK_RETURN : 0;
                key.Event.KeyEvent.uChar.UnicodeChar = character;
                keys.push_back(key);
            }
        DWORD written = 0;
        ::WriteConsoleInputW(input, keys.data(), static_cast<DWORD>(keys.size()), &written);
    }
};

TEST_F(WindowsConsole, MessagesShowAsTheirCharacters) {
    environment["LANGUAGE"] = "zh_CN";
    const auto result = test::RunInConsole(TAVOCRYPT_CLI_PATH, {"key", "check"}, environment,
                                           folder.Path().string(), nullptr, screen_, screen_);
    EXPECT_EQ(result.exitStatus, 0);
    const std::wstring shown = Shown();
    EXPECT_NE(shown.find(L"\x53EF\x4EE5\x4F7F\x7528"), std::wstring::npos) // 可以使用
        << platform::WideToUtf8(shown);
    EXPECT_NE(shown.find(L"CP936"), std::wstring::npos) << platform::WideToUtf8(shown);
    // The console's code page is the user's: the program leaves it as it was.
    EXPECT_EQ(::GetConsoleOutputCP(), 936u);
}

TEST_F(WindowsConsole, DecryptedTextShowsAsItsCharactersAndTypedTextIsReadSo) {
    const std::string cipher = ChineseCipherText();
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE input =
        ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherited, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(input, INVALID_HANDLE_VALUE) << ::GetLastError();
    ::FlushConsoleInputBuffer(input);
    // encrypt asks twice; its cipher text goes into a pipe.
    Type(input, L"\x4E2D\x6587\r\x4E2D\x6587\r"); // 中文
    const auto typed = test::RunInConsole(TAVOCRYPT_CLI_PATH, {"encrypt"}, environment,
                                          folder.Path().string(), input, nullptr, screen_);
    EXPECT_EQ(typed.exitStatus, 0) << platform::WideToUtf8(Shown());
    EXPECT_EQ(typed.outBytes, cipher + "\r\n");
    // decrypt writes the text onto the console.
    ::FlushConsoleInputBuffer(input);
    Type(input, platform::Utf8ToWide(cipher) + L"\r");
    const auto shown = test::RunInConsole(TAVOCRYPT_CLI_PATH, {"decrypt"}, environment,
                                          folder.Path().string(), input, screen_, screen_);
    ::CloseHandle(input);
    EXPECT_EQ(shown.exitStatus, 0);
    // The typed texts were not echoed: the characters shown are decrypt's.
    EXPECT_NE(Shown().find(L"\x4E2D\x6587"), std::wstring::npos) << platform::WideToUtf8(Shown());
}

} // namespace
} // namespace tavo
