// SPDX-License-Identifier: MIT
// The native Windows window, shown and driven through its own message loop: clicks,
// keys, the status line, the layout at 96 and at 192 dots per inch. Every test runs
// in a process of its own (the library reads the key once per process).
#include "temp_folder.h"
#include "test_support.h"

#include "platform/wide.h"
#include "tavocrypt/untTavoDecrypt.h"
#include "winapp/form1.h"
#include "winapp/input_method.h"

#include <commctrl.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace tavo::winapp {
namespace {

using platform::Utf8ToWide;
using platform::WideToUtf8;

std::string WindowText(HWND window) {
    return TForm1::BoxText(window);
}

// The rectangle arrives in screen coordinates and is mapped as two corner points, so the result is
// relative to the parent's client area, as the design's figures are.
RECT PlaceIn(HWND control, HWND parent) {
    RECT place;
    ::GetWindowRect(control, &place);
    ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// The right and bottom fields of expected hold a width and a height, not edges: {488, 240, 75, 25}
// means a control that ends at 563 across and 265 down.
void ExpectPlace(HWND control, HWND parent, RECT expected, const char* name) {
    const RECT place = PlaceIn(control, parent);
    EXPECT_EQ(place.left, expected.left) << name;
    EXPECT_EQ(place.top, expected.top) << name;
    EXPECT_EQ(place.right - place.left, expected.right) << name << " width";
    EXPECT_EQ(place.bottom - place.top, expected.bottom) << name << " height";
}

// Holds one window per test. The environment members are set while the fixture is built, before
// SetUp; the window appears only when the test calls Open. After that, Press and Click act on it
// and then run Pump, so their effects are complete when they return.
class NativeWindow : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, since the expected cipher texts
        // hold only for this code page.
        ASSERT_EQ(::GetACP(), 936u)
            << "the tests expect the ANSI code page of Simplified-Chinese Windows; under wine, "
               "run them with LANG=zh_CN.UTF-8 (tools/windows does)";
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
        ::InitCommonControlsEx(&controls);
    }
    void TearDown() override {
        // The form goes first, then Pump clears the messages its end left in the queue, and COM is
        // closed last. With form_ already null, Pump skips PreTranslate.
        form_.reset();
        Pump();
        ::CoUninitialize();
    }

    // Kept out of SetUp so that a test can change the environment before PrepareStart runs, as the
    // long status test does.
    void Open() {
        form_ = std::make_unique<TForm1>(PrepareStart());
        form_->Show(SW_SHOWNORMAL);
        Pump();
    }
    HWND Find(const char* name) {
        HWND control = form_->Control(name);
        // This failure doesn't stop the test; the caller goes on with a null handle.
        if (!control)
            ADD_FAILURE() << "no control " << name;
        return control;
    }
    // Runs what waits in the queue through the window's message loop.
    void Pump() {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // PeekMessageW hands over WM_QUIT like any other message, so it is noted here and the
            // rest of the queue still runs.
            if (message.message == WM_QUIT) {
                quit_ = true;
                continue;
            }
            // A message that PreTranslate has taken must not be dispatched as well. For the
            // others, TranslateMessage may post a WM_CHAR, which a later round of this same loop
            // picks up.
            if (form_ && form_->PreTranslate(message))
                continue;
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    // A key pressed on the focused control, as the keyboard sends it.
    void Press(UINT key) {
        // The key is posted, not sent: a sent message would go straight to the control and bypass
        // PreTranslate and TranslateMessage in Pump.
        HWND focus = ::GetFocus();
        ASSERT_NE(focus, nullptr);
        // The scan code belongs in bits 16 to 23 and the repeat count, 1, in the low word. Tab,
        // with scan code 0x0F, gives 0x000F0001; the release also sets bits 30 and 31.
        const LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
        ::PostMessageW(focus, WM_KEYDOWN, key, scan | 1);
        ::PostMessageW(focus, WM_KEYUP, key, scan | 1 | (LPARAM(3) << 30));
        Pump();
    }
    void Type(const char* memo, const std::string& text) { TForm1::SetBoxText(Find(memo), text); }
    void Click(const char* button) {
        ::SendMessageW(Find(button), BM_CLICK, 0, 0);
        // BM_CLICK has been handled by now; this runs whatever the click posted, such as the quit
        // message of Button2.
        Pump();
    }
    std::string Status() { return WideToUtf8(form_->StatusText()); }
    std::string NameOf(HWND control) {
        for (const char* name : {"Memo1", "Memo2", "Button1", "Button2", "Button3", "StatusLink"})
            if (form_->Control(name) == control)
                return name;
        // An unexpected tab stop thus shows up as "?" in the compared order.
        return "?";
    }

    // Must stay ahead of configHome_, which is initialised from its path: members are built in the
    // order they are declared.
    test::TempFolder config_;
    test::ScopedEnvironment configHome_{test::kConfigHomeVariable, config_.Path().string().c_str()};
    // A fixed key lets the tests compare with constant cipher texts.
    test::ScopedEnvironment key_{"TAVOCRYPT_TEXTKEY", "000102030405060708090A0B0C0D0E0F"};
    test::ScopedEnvironment keyFile_{"TAVOCRYPT_KEY_FILE", nullptr};
    test::ScopedEnvironment format_{"TAVOCRYPT_FORMAT", nullptr};
    test::ScopedEnvironment codePage_{"TAVOCRYPT_CODEPAGE", nullptr};
    std::unique_ptr<TForm1> form_;
    bool quit_ = false;
};

TEST_F(NativeWindow, LayoutCaptionsAndTabOrderMatchTheDesign) {
    Open();
    HWND form = form_->Handle();
    ASSERT_EQ(form_->Dpi(), 96u) << "the design is in pixels at 96 dots per inch";
    EXPECT_EQ(WindowText(form), "Form1");
    wchar_t className[32] = {};
    ::GetClassNameW(form, className, 32);
    EXPECT_EQ(std::wstring(className), L"TForm1");
    RECT client;
    ::GetClientRect(form, &client);
    EXPECT_EQ(client.right, 688);
    EXPECT_EQ(client.bottom, 268);
    RECT frame;
    ::GetWindowRect(form, &frame);
    EXPECT_EQ(frame.left, 192);
    EXPECT_EQ(frame.top, 107);

    const struct {
        const char* name;
        RECT place; // left, top, width, height
        const char* caption;
    } controls[] = {
        {"Memo1", {0, 0, 688, 121}, ""},         {"Memo2", {0, 121, 688, 104}, ""},
        {"Button1", {488, 240, 75, 25}, "加密"}, {"Button2", {584, 240, 75, 25}, "退出"},
        {"Button3", {400, 240, 75, 25}, "解密"},
    };
    for (const auto& control : controls) {
        HWND window = Find(control.name);
        ExpectPlace(window, form, control.place, control.name);
        EXPECT_EQ(WindowText(window), control.caption) << control.name;
        const LONG style = ::GetWindowLongW(window, GWL_STYLE);
        // An empty caption marks the row as a box; a row with one is a button.
        if (control.caption[0]) {
            EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON) << "no default button: " << control.name;
        } else {
            EXPECT_TRUE(style & ES_MULTILINE);
            EXPECT_TRUE(style & ES_WANTRETURN);
            EXPECT_FALSE(style & (WS_VSCROLL | WS_HSCROLL | ES_AUTOHSCROLL)) << "lines wrap";
            // An edit control left alone stops typing at roughly 30,000 characters, so a figure
            // this high shows the limit was raised.
            EXPECT_GT(::SendMessageW(window, EM_GETLIMITTEXT, 0, 0), 0x7FFF0000) << "no limit";
        }
    }

    std::vector<std::string> order;
    HWND control = Find("Memo1");
    // The walk ends when it comes round to Memo1; the cap of 10 stops it if it never does. The
    // link is absent from the expected order because hidden controls are passed over.
    do {
        order.push_back(NameOf(control));
        control = ::GetNextDlgTabItem(form, control, FALSE);
    } while (control && control != Find("Memo1") && order.size() < 10);
    EXPECT_EQ(order, (std::vector<std::string>{"Memo1", "Memo2", "Button1", "Button2", "Button3"}));

    // Docked boxes follow the width and keep their heights; buttons stay put.
    ::SetWindowPos(form, nullptr, 0, 0, 900 + (frame.right - frame.left) - 688, 400,
                   SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    // The outer width asked for was 900 plus what the frame adds around the 688 of the client
    // area, which makes the client area 900 wide.
    ExpectPlace(Find("Memo2"), form, {0, 121, 900, 104}, "Memo2");
    ExpectPlace(Find("Button2"), form, {584, 240, 75, 25}, "Button2");
    // Made as small as it goes, it still shows all three buttons.
    ::SetWindowPos(form, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    ::GetClientRect(form, &client);
    // 659 is the right edge of Button2, 584 + 75, and 265 is the bottom of the button row, 240 +
    // 25.
    EXPECT_GE(client.right, 659);
    EXPECT_GE(client.bottom, 265);
}

TEST_F(NativeWindow, ClicksEncryptAndDecryptThroughTheAnsiCodePage) {
    Open();
    const struct {
        std::string typed, cipherText;
    } cases[] = {
        {"hello", "FhnYBUxv4o8="},
        {"中文", "qKx6rSNv4o4="}, // D6 D0 CE C4 in code page 936
        {"line one\r\nline two", "EhXaDAMAjO9zdtgATQrC/gkTtGkjb+KI"},
    };
    for (const auto& c : cases) {
        Type("Memo1", c.typed);
        Click("Button1");
        EXPECT_EQ(WindowText(Find("Memo2")), c.cipherText);
        EXPECT_EQ(Status(), "");
        Type("Memo1", c.cipherText);
        Click("Button3");
        EXPECT_EQ(WindowText(Find("Memo2")), c.typed);
        EXPECT_EQ(WindowText(Find("Memo1")), c.cipherText) << "the upper box is never changed";
    }
    // A decrypted line break that is a lone LF is shown, and read back, as CR LF.
    const char* lf = "a\nb";
    // The call replaces the pointer it is given with its result. The text is encrypted here and
    // not through Memo1, because a box reads breaks back as CR LF and a lone LF would never reach
    // the cipher.
    const char* cipherText = lf;
    ASSERT_TRUE(EncryptText(&cipherText));
    Type("Memo1", cipherText);
    Click("Button3");
    EXPECT_EQ(WindowText(Find("Memo2")), "a\r\nb");
    EXPECT_EQ(::SendMessageW(Find("Memo2"), EM_GETLINECOUNT, 0, 0), 2);
}

TEST_F(NativeWindow, FailuresEmptyTheOutputAndSayWhy) {
    Open();
    // Without some text here first, an output that was never cleared would look the same as one
    // that was emptied.
    Type("Memo2", "an earlier result");
    Type("Memo1", "not base64");
    Click("Button3");
    EXPECT_EQ(WindowText(Find("Memo2")), "");
    // The core's message as it stands, what explains it after, in the user's language.
    EXPECT_EQ(Status(), "解密失败：Invalid Base64 Character（不是 tavocrypt 的密文：含有 Base64 "
                        "以外的字符、中间有空白，或者被截断）");
    // Whole where the strip holds it in the fonts at hand, else its start and the link.
    const std::string shown = WindowText(Find("StatusLabel"));
    if (::IsWindowVisible(Find("StatusLink")))
        EXPECT_TRUE(shown.ends_with("…") &&
                    Status().starts_with(shown.substr(0, shown.size() - std::strlen("…"))))
            << shown;
    else
        EXPECT_EQ(shown, Status());
    Type("Memo1", "\U0001F600");
    Click("Button1");
    EXPECT_EQ(Status(), "加密失败：字符 U+1F600 无法用代码页 CP936 表示");
    EXPECT_EQ(WindowText(Find("StatusLabel")), Status());
    EXPECT_FALSE(::IsWindowVisible(Find("StatusLink"))) << "a status that fits needs no link";
    // Blank input is no failure: it empties the output and also clears the status left by the
    // click before.
    Type("Memo1", " \r\n ");
    Click("Button1");
    EXPECT_EQ(WindowText(Find("Memo2")), "");
    EXPECT_EQ(Status(), "");
}

TEST_F(NativeWindow, KeyboardReachesEveryControlAndEnterPressesTheFocusedButton) {
    Open();
    ASSERT_EQ(::GetFocus(), Find("Memo1"));
    Type("Memo1", "hello");
    ::SendMessageW(Find("Memo1"), EM_SETSEL, 5, 5);
    Press(VK_RETURN);
    EXPECT_EQ(WindowText(Find("Memo1")), "hello\r\n") << "Enter in a box is a line break";
    // Takes the line break out again. The text must be plain "hello" when Button1 is pressed
    // below, or the cipher text would differ.
    Press(VK_BACK);
    Press(VK_ESCAPE);
    EXPECT_TRUE(::IsWindow(form_->Handle())) << "Escape closes nothing";

    // Five presses make a full circle back to Memo1.
    const char* order[] = {"Memo2", "Button1", "Button2", "Button3", "Memo1"};
    for (const char* name : order) {
        Press(VK_TAB);
        EXPECT_EQ(::GetFocus(), Find(name)) << name;
    }
    Press(VK_TAB);
    Press(VK_TAB); // on 加密
    ASSERT_EQ(::GetFocus(), Find("Button1"));
    Press(VK_RETURN);
    EXPECT_EQ(WindowText(Find("Memo2")), "FhnYBUxv4o8=");
    // Setting the text leaves the focus on Button1, so two Tabs pass Button2 and reach Button3.
    Type("Memo1", "FhnYBUxv4o8=");
    Press(VK_TAB);
    Press(VK_TAB); // on 解密
    ASSERT_EQ(::GetFocus(), Find("Button3"));
    Press(VK_RETURN);
    EXPECT_EQ(WindowText(Find("Memo2")), "hello");
    EXPECT_FALSE(::SendMessageW(form_->Handle(), WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)
        << "after the keyboard moved it, the focus is shown";
}

TEST_F(NativeWindow, ALongStatusShowsItsStartAndTheLinkOpensTheWhole) {
    const std::string name = "NO-SUCH-CODE-PAGE-" + std::string(300, 'X');
    // Has to be set before Open, which is when the code page is looked at.
    test::ScopedEnvironment codePage("TAVOCRYPT_CODEPAGE", name.c_str());
    Open();
    const std::string whole = Status();
    ASSERT_EQ(whole.rfind("代码页错误：", 0), 0u) << whole;
    EXPECT_NE(whole.find(name), std::string::npos);
    const std::string shown = WindowText(Find("StatusLabel"));
    EXPECT_LT(shown.size(), whole.size());
    // The ellipsis takes three bytes in UTF-8; without them, what is shown must be an exact start
    // of the whole status.
    EXPECT_EQ(whole.rfind(shown.substr(0, shown.size() - 3), 0), 0u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 3), "…");
    HWND link = Find("StatusLink");
    ASSERT_TRUE(::IsWindowVisible(link));

    // Reached with Tab after the buttons, opened with Enter; the details box holds the
    // whole text.
    ::SetFocus(Find("Button3"));
    Press(VK_TAB);
    ASSERT_EQ(::GetFocus(), link);
    std::atomic<bool> seen{false};
    std::string detailsTitle, detailsText;
    // Enter below blocks this thread until the message box closes, so a second thread has to find
    // the box, read it and dismiss it. It gives up after 200 tries of 50 ms, about ten seconds.
    std::thread closer([&] {
        for (int tries = 0; tries < 200 && !seen; ++tries) {
            // Any message box, so that a wrong title fails the test instead of hanging it.
            if (HWND box = ::FindWindowW(L"#32770", nullptr)) {
                detailsTitle = WindowText(box);
                detailsText = WindowText(::GetDlgItem(box, 0xFFFF));
                seen = true;
                ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    Press(VK_RETURN); // returns once the box is closed
    // The two strings are plain, not atomic; they may be read only after this join.
    closer.join();
    EXPECT_TRUE(seen);
    EXPECT_EQ(detailsTitle, "状态");
    EXPECT_EQ(detailsText, whole);
    EXPECT_TRUE(::IsWindow(form_->Handle()));
}

TEST_F(NativeWindow, ScalesWithTheMonitorsDotsPerInch) {
    Open();
    HWND form = form_->Handle();
    RECT frame;
    ::GetWindowRect(form, &frame);
    // Stands in for the rectangle Windows proposes when a window changes monitor: same corner,
    // twice the outer size.
    RECT suggested{frame.left, frame.top, frame.left + 2 * (frame.right - frame.left),
                   frame.top + 2 * (frame.bottom - frame.top)};
    ::SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    Pump();
    EXPECT_EQ(form_->Dpi(), 192u);
    RECT client;
    ::GetClientRect(form, &client);
    // Positions and heights are the design's doubled, 121 to 242 and 104 to 208. The width comes
    // from the client area, because doubling the outer frame need not give exactly twice 688.
    ExpectPlace(Find("Memo2"), form, {0, 242, client.right, 208}, "Memo2");
    ExpectPlace(Find("Button1"), form, {976, 480, 150, 50}, "Button1");
    ExpectPlace(Find("Button3"), form, {800, 480, 150, 50}, "Button3");
    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(Find("Button1"), WM_GETFONT, 0, 0)),
                 sizeof font, &font);
    // 8 × 192 / 72 is 21.33, rounded to 21; the minus sign means character height, not cell
    // height.
    EXPECT_EQ(font.lfHeight, -21) << "8 points at 192 dots per inch";
    // The clicks still work.
    Type("Memo1", "hello");
    Click("Button1");
    EXPECT_EQ(WindowText(Find("Memo2")), "FhnYBUxv4o8=");
}

TEST_F(NativeWindow, ControlsHaveAccessibleNames) {
    Open();
    const struct {
        const char* control;
        const char* name;
    } rows[] = {{"Button1", "加密"},
                {"Button2", "退出"},
                {"Button3", "解密"},
                {"Memo1", "输入"},
                {"Memo2", "输出"}};
    for (const auto& row : rows) {
        IAccessible* accessible = nullptr;
        ASSERT_EQ(::AccessibleObjectFromWindow(Find(row.control), OBJID_CLIENT, IID_IAccessible,
                                               reinterpret_cast<void**>(&accessible)),
                  S_OK);
        VARIANT self;
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        const HRESULT got = accessible->get_accName(self, &name);
        // A control without a name may answer with something other than S_OK or a null string;
        // both become empty text here.
        const std::string text = got == S_OK && name ? WideToUtf8(name) : std::string();
        ::SysFreeString(name);
        accessible->Release();
        // Only the boxes, whose names begin with M, may skip. The buttons come first in the rows,
        // so their names have been checked by then, and the object is already released.
        if (text.empty() && row.control[0] == 'M') {
            // wine's accessibility layer reads no annotations; Windows does.
            GTEST_SKIP() << "this system gives the boxes' annotated names to no reader";
        }
        EXPECT_EQ(text, row.name) << row.control;
    }
}

TEST_F(NativeWindow, WithoutTheInputMethodTheBoxesKeepTheDefaultLayout) {
    ASSERT_EQ(InstalledLayoutNamed(kInputMethodName), nullptr)
        << "this test wants a system without that input method";
    Open();
    // Zero asks for the layout of the calling thread, the one that owns the window.
    const HKL before = ::GetKeyboardLayout(0);
    ::SetFocus(Find("Memo2"));
    Pump();
    EXPECT_EQ(::GetKeyboardLayout(0), before);
    ::SetFocus(Find("Button1"));
    Pump();
    EXPECT_EQ(::GetKeyboardLayout(0), before);
}

TEST_F(NativeWindow, ExitButtonEndsTheProgram) {
    Open();
    Click("Button2");
    // Pump set this when it met WM_QUIT. The form object outlives its window until TearDown, so
    // its handle can still be asked for and must be null.
    EXPECT_TRUE(quit_) << "the message loop ends";
    EXPECT_EQ(form_->Handle(), nullptr);
}

} // namespace
} // namespace tavo::winapp
