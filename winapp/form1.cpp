// SPDX-License-Identifier: MIT
#include "winapp/form1.h"

#include "i18n/messages.h"
#include "platform/wide.h"
#include "winapp/input_method.h"
#include "window/status.h"

#include <commctrl.h>
#include <initguid.h> // the annotation GUIDs below are defined here
#include <oleacc.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace tavo::winapp {

namespace {

using platform::Utf8ToWide;
using platform::WideToUtf8;

// Builds the main window on the plain Windows API: two edit boxes, three buttons and a status
// strip whose link appears when the text does not fit. The constructor makes the window and its
// controls, then sets font, layout and position; from then on messages arrive through
// WindowProcedure at OnMessage. Buttons 1 and 3 pass the text of Memo1 to the hand-over and put
// its output in Memo2 and its status in the strip. Design measures are for 96 dots per inch and go
// through Scaled, so dpi_ has to be right before anything is placed. PreTranslate has to see a
// message before it is dispatched, or the special keys and Tab do not work.
constexpr const wchar_t* kWindowClass = L"TForm1";
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kFormExtendedStyle = 0;
constexpr int kDesignDpi = 96;

// These ids come back in the low word of WM_COMMAND's wParam, where OnMessage tells the controls
// apart. Unnumbered entries count on from the one before, so kButton3 is 203.
enum TControlId : int {
    kMemo1 = 101,
    kMemo2,
    kButton1 = 201,
    kButton2,
    kButton3,
    kStatusLabel = 301,
    kStatusLink,
};

// The per-monitor calls of Windows 10; on Windows 7 and 8 the system's dots per
// inch serve for every window.
struct TDpiCalls {
    // Both pointers stay null where user32.dll lacks the function, so callers test them and fall
    // back to the older calls.
    UINT(WINAPI* forWindow)(HWND) = nullptr;
    BOOL(WINAPI* adjustWindowRect)(LPRECT, DWORD, BOOL, DWORD, UINT) = nullptr;
};

// A missing function gives a null address, which the casts keep null.
template <class Function> void Find(HMODULE module, const char* name, Function& function) {
    // Through void (*)(): a function pointer of any type may pass through it.
    function =
        reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// The lookup runs once, on the first call. GetModuleHandleW takes no reference that would have to
// be released; the program itself keeps user32.dll loaded.
const TDpiCalls& DpiCalls() {
    static const TDpiCalls calls = [] {
        TDpiCalls found;
        if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll")) {
            Find(user32, "GetDpiForWindow", found.forWindow);
            Find(user32, "AdjustWindowRectExForDpi", found.adjustWindowRect);
        }
        return found;
    }();
    return calls;
}

// Falls back to 96 when there is no screen context or it reports nothing usable, so the result is
// never zero.
UINT SystemDpi() {
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : kDesignDpi;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

// GetDpiForWindow returns 0 for an invalid window; the system's value then serves, as it does
// where the function is absent.
UINT DpiOf(HWND window) {
    if (DpiCalls().forWindow)
        if (const UINT dpi = DpiCalls().forWindow(window))
            return dpi;
    return SystemDpi();
}

// Controls start with no size at the origin; LayOut and ShowStatus place them later. For a child
// window the menu argument carries its id. A control that cannot be made throws, so callers never
// get a null handle.
HWND MakeControl(HWND parent, const wchar_t* kind, const std::wstring& text, DWORD style,
                 DWORD extendedStyle, int id) {
    HWND control = ::CreateWindowExW(extendedStyle, kind, text.c_str(), WS_CHILD | style, 0, 0, 0,
                                     0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     ::GetModuleHandleW(nullptr), nullptr);
    if (!control)
        throw std::runtime_error(Message("cannot create the window's controls (error {code})",
                                         {{"code", std::to_string(::GetLastError())}})
                                     .localized);
    return control;
}

HWND MakeMemo(HWND parent, int id) {
    // No scroll bars: long lines wrap; Enter is a line break.
    HWND memo = MakeControl(parent, L"EDIT", L"",
                            WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
                            WS_EX_CLIENTEDGE, id);
    ::SendMessageW(memo, EM_SETLIMITTEXT, 0, 0); // no length limit of its own
    return memo;
}

// RECT holds edges, while MoveWindow wants a width and a height.
void MoveTo(HWND control, const RECT& place) {
    ::MoveWindow(control, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 TRUE);
}

bool IsOneOf(HWND window, std::initializer_list<HWND> windows) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

} // namespace

TForm1::TForm1(TStartupState startup) : startup_(std::move(startup)) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TForm1::WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    if (!windowClass.hIcon)
        windowClass.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A class brush may be a system colour index plus one; the added one keeps index 0 apart from
    // a null brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    // A second window in one process finds the class registered.
    if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error(Translate("cannot register the window class"));

    // The monitor of the window is unknown until the window exists, so the first size uses the
    // system's value; UseDpi below corrects dpi_ from the window itself.
    dpi_ = SystemDpi();
    const SIZE framed = FramedSize({Scaled(design::kClient.width), Scaled(design::kClient.height)});
    // The last argument hands this object to WindowProcedure, which takes it from the creation
    // data and sets Form1 before this call returns.
    Form1 = ::CreateWindowExW(
        kFormExtendedStyle, kWindowClass, Utf8ToWide(design::kFormCaption).c_str(), kFormStyle,
        CW_USEDEFAULT, CW_USEDEFAULT, framed.cx, framed.cy, nullptr, nullptr, instance, this);
    if (!Form1)
        throw std::runtime_error(Message("cannot create the window (error {code})",
                                         {{"code", std::to_string(::GetLastError())}})
                                     .localized);
    // The order matters: annotations, font and layout need the controls to exist, the placing
    // needs the final dpi_, and the status text is measured in the font that UseDpi makes.
    MakeControls();
    DescribeForScreenReaders();
    UseDpi(DpiOf(Form1));
    PlaceOnTheScreen();
    ShowStatus(Utf8ToWide(StartupStatus(startup_)));
}

// Form1 is null again once the window has been destroyed, so a window the user closed is not
// destroyed twice. The font goes last because the controls use it while they exist.
TForm1::~TForm1() {
    if (Form1)
        ::DestroyWindow(Form1);
    if (font_)
        ::DeleteObject(font_);
}

void TForm1::MakeControls() {
    // Made in tab order: Memo1, Memo2, then the buttons (encrypt, exit, decrypt).
    Memo1 = MakeMemo(Form1, kMemo1);
    Memo2 = MakeMemo(Form1, kMemo2);
    // Pointers to the members let the loop fill them. The order here, in ids and in
    // design::kButtons has to agree, or a button gets another's caption and action.
    HWND* buttons[] = {&Button1, &Button2, &Button3};
    const int ids[] = {kButton1, kButton2, kButton3};
    for (std::size_t at = 0; at < design::kButtons.size(); ++at)
        *buttons[at] = MakeControl(Form1, L"BUTTON", Utf8ToWide(design::kButtons[at].caption),
                                   WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, ids[at]);
    // The status text may hold anything (a file name, a reason): a plain static
    // shows it as it is, without "&" prefixes. The link opens the whole text where
    // the strip shows only its start.
    StatusLabel = MakeControl(Form1, L"STATIC", L"",
                              WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 0, kStatusLabel);
    // Made without WS_VISIBLE, since ShowStatus decides when the link is seen. The <a> markup is
    // what makes the text clickable in this kind of control.
    StatusLink = MakeControl(Form1, WC_LINK,
                             L"<a>" + Utf8ToWide(Translate(design::kStatusDetailsLink)) + L"</a>",
                             WS_TABSTOP, 0, kStatusLink);
    // Activation hands the focus to lastFocus_, so the first one goes to Memo1.
    lastFocus_ = Memo1;
}

namespace {
// Calls use(services) with the system's service for screen readers' annotations,
// where there is one.
template <class Use> void WithAnnotationService(Use use) {
    // Creating the service needs COM initialised on this thread. A failure is passed over quietly
    // and use is not called, because the window works without annotations.
    IAccPropServices* services = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IAccPropServices, reinterpret_cast<void**>(&services))))
        return;
    use(*services);
    services->Release();
}
} // namespace

// One table serves the annotating, the clearing in WM_DESTROY and the lookup in Control, so a
// control added here gets all three. The array's size changes with the rows.
std::array<std::pair<HWND, const char*>, 8> TForm1::DescribedControls() const {
    return {{{Form1, "Form1"},
             {StatusLink, "StatusLink"},
             {Memo1, "Memo1"},
             {Memo2, "Memo2"},
             {StatusLabel, "StatusLabel"},
             {Button1, "Button1"},
             {Button2, "Button2"},
             {Button3, "Button3"}}};
}

void TForm1::DescribeForScreenReaders() {
    // Names and descriptions as annotations of each control's own accessible object;
    // where the system has no annotation service, the captions alone name the buttons.
    WithAnnotationService([&](IAccPropServices& services) {
        for (const auto& [control, name] : DescribedControls()) {
            const design::TDescription& description = design::DescriptionOf(name);
            services.SetHwndPropStr(control, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_NAME,
                                    Utf8ToWide(Translate(description.name)).c_str());
            services.SetHwndPropStr(control, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_DESCRIPTION,
                                    Utf8ToWide(Translate(description.description)).c_str());
        }
    });
}

void TForm1::PlaceOnTheScreen() {
    // The designed place, scaled, moved onto the work area of the monitor it lies on.
    RECT frame;
    ::GetWindowRect(Form1, &frame);
    const POINT designed{Scaled(design::kFormPosition.x), Scaled(design::kFormPosition.y)};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // If the monitor cannot be queried, the scaled design position is used unchanged.
    design::TPoint place{designed.x, designed.y};
    if (::GetMonitorInfoW(::MonitorFromPoint(designed, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        const RECT& work = monitor.rcWork;
        // Both arguments are left, top, width and height, whereas Windows gives edges, hence the
        // subtractions.
        place = design::PlaceOnScreen(
            {designed.x, designed.y, frame.right - frame.left, frame.bottom - frame.top},
            {work.left, work.top, work.right - work.left, work.bottom - work.top});
    }
    ::SetWindowPos(Form1, nullptr, place.x, place.y, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::Show(int showCommand) {
    ::ShowWindow(Form1, showCommand);
    ::UpdateWindow(Form1);
    ::SetFocus(Memo1);
}

// Names are compared exactly, including case, and an unknown one gives null. ShowStatus passes the
// result straight to SetFocus, where null would leave no control with the focus.
HWND TForm1::Control(const char* name) const noexcept {
    for (const auto& [control, controlName] : DescribedControls())
        if (std::strcmp(controlName, name) == 0)
            return control;
    return nullptr;
}

// MulDiv rounds to the nearest pixel and does not overflow in the product: 10 design pixels at 120
// dots per inch are 12.5, so 13.
int TForm1::Scaled(int pixels) const noexcept {
    return ::MulDiv(pixels, static_cast<int>(dpi_), kDesignDpi);
}

// Turns a client size into the size of the whole window. The adjusting call moves the edges
// outward from 0, leaving left and top negative, so the size is the difference of the edges.
SIZE TForm1::FramedSize(SIZE client) const {
    RECT frame{0, 0, client.cx, client.cy};
    if (DpiCalls().adjustWindowRect)
        DpiCalls().adjustWindowRect(&frame, kFormStyle, FALSE, kFormExtendedStyle, dpi_);
    else
        ::AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExtendedStyle);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

// Everything that depends on the resolution is redone here. The negative font height asks for a
// character height without internal leading: 8 points at 144 dots per inch give 8 * 144 / 72 = 16,
// passed as -16.
void TForm1::UseDpi(UINT dpi) {
    dpi_ = dpi;
    // "MS Sans Serif" 8 points: height -11 at 96 dots per inch. It is a bitmap font
    // made for 96; at any other size its outline twin, of the same measures, scales.
    HFONT font = ::CreateFontW(-::MulDiv(design::kFontPoints, static_cast<int>(dpi), 72), 0, 0, 0,
                               FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                               dpi == kDesignDpi ? L"MS Sans Serif" : L"Microsoft Sans Serif");
    for (HWND control : {Memo1, Memo2, Button1, Button2, Button3, StatusLabel, StatusLink})
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // The old font is deleted after the controls have the new one, since a control keeps using the
    // handle it was given and does not copy the font.
    if (font_)
        ::DeleteObject(font_);
    font_ = font;
    LayOut();
    // LayOut leaves the status strip alone, so the strip is fitted again here. The argument is the
    // very string ShowStatus assigns to, which leaves it unchanged.
    ShowStatus(statusText_);
}

void TForm1::LayOut() {
    // Both boxes are docked to the top: they follow the width and keep their heights;
    // the buttons keep their places from the top-left corner.
    RECT client;
    ::GetClientRect(Form1, &client);
    const int width = client.right - client.left;
    MoveTo(Memo1, {0, 0, width, Scaled(design::kMemo1Height)});
    // The top is the same scaled number as the bottom of Memo1, and the bottom is scaled from the
    // sum of the heights, so rounding opens no gap between the boxes.
    MoveTo(Memo2, {0, Scaled(design::kMemo1Height), width,
                   Scaled(design::kMemo1Height + design::kMemo2Height)});
    const HWND buttons[] = {Button1, Button2, Button3};
    for (std::size_t at = 0; at < design::kButtons.size(); ++at) {
        const design::TRect& place = design::kButtons[at].place;
        // Edges are scaled rather than sizes, so a button's width may differ by a pixel from its
        // scaled design width, but its edges stay in line with others at the same design position.
        MoveTo(buttons[at], {Scaled(place.left), Scaled(place.top),
                             Scaled(place.left + place.width), Scaled(place.top + place.height)});
    }
}

// DT_CALCRECT draws nothing and extends the bottom of room to fit the text at the strip's width.
// Empty text is measured as one space, so it gives the height of a line and not zero.
int TForm1::TextHeight(const std::wstring& text) const {
    HDC context = ::GetDC(StatusLabel);
    // A fresh context holds the system font, so the measure would be wrong without this. The
    // former object is put back before the context is released.
    HGDIOBJ before = ::SelectObject(context, font_);
    RECT room{0, 0, Scaled(design::kStatusStrip.width), 0};
    // As the static control wraps: at words, and inside a word too long for a line.
    ::DrawTextW(context, text.empty() ? L" " : text.c_str(), text.empty() ? 1 : -1, &room,
                DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
    ::SelectObject(context, before);
    ::ReleaseDC(StatusLabel, context);
    return room.bottom - room.top;
}

// The whole text is kept in statusText_, because the strip may show a part of it while
// ShowStatusDetails shows all of it, and UseDpi fits it anew.
void TForm1::ShowStatus(const std::wstring& text) {
    statusText_ = text;
    const RECT strip{Scaled(design::kStatusStrip.left), Scaled(design::kStatusStrip.top),
                     Scaled(design::kStatusStrip.left + design::kStatusStrip.width),
                     Scaled(design::kStatusStrip.top + design::kStatusStrip.height)};
    // FitStatus gets the strip's height in pixels and calls back to measure candidate texts, so
    // the cut follows the font and scale in use now.
    const TStatusFit fit =
        FitStatus(WideToUtf8(text), strip.bottom - strip.top,
                  [&](std::string_view utf8) { return TextHeight(Utf8ToWide(utf8)); });
    // The focus moves before the link is hidden; otherwise the keyboard would stay with a control
    // nobody can see.
    if (FocusLeavesTheLink(fit, ::GetFocus() == StatusLink))
        ::SetFocus(Control(kFocusWhenTheLinkGoes));
    ::SetWindowTextW(StatusLabel, Utf8ToWide(fit.shown).c_str());
    MoveTo(StatusLabel, {strip.left, strip.top, strip.right, strip.top + fit.labelHeight});
    if (!fit.withLink) {
        ::ShowWindow(StatusLink, SW_HIDE);
        return;
    }
    // The link takes what the label leaves of the strip. SW_SHOWNA shows it without activating it,
    // so a new status does not take the focus from where the user is.
    MoveTo(StatusLink, {strip.left, strip.top + fit.labelHeight, strip.right, strip.bottom});
    ::ShowWindow(StatusLink, SW_SHOWNA);
}

void TForm1::ShowStatusDetails() {
    ::MessageBoxW(Form1, statusText_.c_str(),
                  Utf8ToWide(Translate(design::kStatusDetailsTitle)).c_str(),
                  MB_OK | MB_ICONINFORMATION);
}

// The length excludes the closing null, but the call counts it in the buffer: for "ab" the length
// is 2 and the size passed is 3. The reported length may exceed what is copied, so the string is
// cut to the returned count.
std::string TForm1::BoxText(HWND box) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(box)), L'\0');
    if (!text.empty())
        text.resize(static_cast<std::size_t>(
            ::GetWindowTextW(box, text.data(), static_cast<int>(text.size()) + 1)));
    return WideToUtf8(text);
}

void TForm1::SetBoxText(HWND box, const std::string& utf8) {
    // The edit control breaks lines only at CR LF.
    ::SetWindowTextW(box, Utf8ToWide(WithCrLfLineBreaks(utf8)).c_str());
}

// The tavo:: prefix reaches the free function; without it the name would find this method. Memo2
// is replaced on each click, also when the output is empty.
void TForm1::RunHandOver(TDirection direction) {
    const TClickOutcome outcome = tavo::RunHandOver(startup_, direction, BoxText(Memo1));
    SetBoxText(Memo2, outcome.output);
    ShowStatus(Utf8ToWide(outcome.status));
}

void TForm1::Button1Click() {
    RunHandOver(TDirection::Encrypt);
}

void TForm1::Button3Click() {
    RunHandOver(TDirection::Decrypt);
}

// Takes the same way as the window's close box: OnMessage leaves WM_CLOSE to the default
// procedure, which destroys the window, and WM_DESTROY then posts the quit message.
void TForm1::Button2Click() {
    ::SendMessageW(Form1, WM_CLOSE, 0, 0);
}

// True means the message has been dealt with and must not be translated or dispatched again.
// Messages of other windows, and those that come once the form is gone, are left to the caller.
bool TForm1::PreTranslate(MSG& msg) {
    if (!Form1 || (msg.hwnd != Form1 && !::IsChild(Form1, msg.hwnd)))
        return false;
    if (msg.message == WM_KEYDOWN) {
        const auto code = msg.wParam;
        const TKey key = code == VK_RETURN   ? TKey::Enter
                         : code == VK_SPACE  ? TKey::Space
                         : code == VK_ESCAPE ? TKey::Escape
                                             : TKey::Other;
        // The target is the window the key was sent to, so the same key can act differently on the
        // link, a button and a box.
        const TKeyTarget target = msg.hwnd == StatusLink ? TKeyTarget::StatusLink
                                  : IsOneOf(msg.hwnd, {Button1, Button2, Button3})
                                      ? TKeyTarget::Button
                                  : IsOneOf(msg.hwnd, {Memo1, Memo2}) ? TKeyTarget::Box
                                                                      : TKeyTarget::Other;
        switch (ActionOfKey(key, target)) {
        // BM_CLICK makes the button send BN_CLICKED, so a key press ends in the same click method
        // as the mouse.
        case TKeyAction::Press:
            ::SendMessageW(msg.hwnd, BM_CLICK, 0, 0);
            return true;
        case TKeyAction::ShowDetails:
            ShowStatusDetails();
            return true;
        case TKeyAction::Swallow: // a multi-line edit control in a dialog closes it on Escape
            return true;
        case TKeyAction::Default:
            break;
        }
    }
    // Tab and Shift+Tab between the controls, as in a dialog.
    return ::IsDialogMessageW(Form1, &msg) != FALSE;
}

LRESULT CALLBACK TForm1::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        // Set here because messages sent during creation already use Form1, before CreateWindowExW
        // has returned the handle.
        form->Form1 = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm1*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages before WM_NCCREATE (WM_GETMINMAXINFO) have no form yet.
    return form ? form->OnMessage(message, wParam, lParam)
                : ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT TForm1::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        // The low word is the control's id and the high word its notification. Moving between the
        // two boxes sends EN_KILLFOCUS and then EN_SETFOCUS, so the layout goes to the default and
        // back to the input method.
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (code == BN_CLICKED && id == kButton1)
            Button1Click();
        else if (code == BN_CLICKED && id == kButton2)
            Button2Click();
        else if (code == BN_CLICKED && id == kButton3)
            Button3Click();
        else if (code == EN_SETFOCUS && (id == kMemo1 || id == kMemo2))
            SwitchToInputMethod();
        else if (code == EN_KILLFOCUS && (id == kMemo1 || id == kMemo2))
            SwitchToDefaultLayout();
        return 0;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->hwndFrom == StatusLink &&
            (header->code == NM_CLICK || header->code == NM_RETURN))
            ShowStatusDetails();
        return 0;
    }
    case WM_NEXTDLGCTL: {
        // Sent by IsDialogMessage and the edit controls for Tab, as to a dialog.
        HWND next = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                   : ::GetNextDlgTabItem(Form1, ::GetFocus(), wParam != 0);
        // Setting the focus by hand skips what a dialog does along with it, so two things are done
        // here: focus rectangles are made visible, and a control that supports selection gets its
        // text selected whole.
        if (next) {
            ::SendMessageW(Form1, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
            ::SetFocus(next);
            if (::SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
                ::SendMessageW(next, EM_SETSEL, 0, -1);
        }
        return 0;
    }
    case WM_ACTIVATE:
        // The focus leaves with the window and comes back to the same control.
        if (LOWORD(wParam) == WA_INACTIVE) {
            // The focus is recorded if it lies on a child; otherwise the earlier control stays
            // remembered.
            if (HWND focus = ::GetFocus(); focus && ::IsChild(Form1, focus))
                lastFocus_ = focus;
        } else if (lastFocus_) {
            ::SetFocus(lastFocus_);
        }
        return 0;
    case WM_SETFOCUS:
        // The form has no use for the keyboard itself, so a focus that lands on it is passed on to
        // the last control.
        if (lastFocus_)
            ::SetFocus(lastFocus_);
        return 0;
    case WM_SIZE:
        // The status strip is not refitted, since its place and width do not depend on the
        // window's size.
        LayOut();
        return 0;
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        // Windows wants the limit for the whole window in pixels, so the smallest client area is
        // scaled and then framed.
        const SIZE smallest = FramedSize(
            {Scaled(design::kMinimumClient.width), Scaled(design::kMinimumClient.height)});
        limits->ptMinTrackSize = {smallest.cx, smallest.cy};
        return 0;
    }
    case WM_DPICHANGED: {
        // Moved to a monitor of other dots per inch: the size Windows suggests, and
        // every control and the font scaled again.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        // Set ahead of SetWindowPos, which sends WM_GETMINMAXINFO and WM_SIZE before it returns;
        // their handlers scale with dpi_ and would otherwise use the old monitor's value.
        dpi_ = HIWORD(wParam);
        ::SetWindowPos(Form1, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        UseDpi(HIWORD(wParam));
        return 0;
    }
    case WM_DESTROY: {
        // Annotations live as properties of the windows: they go before the windows do.
        WithAnnotationService([&](IAccPropServices& services) {
            // A parent gets WM_DESTROY before its children are destroyed, so the handles in the
            // table are still valid here.
            const MSAAPROPID properties[] = {PROPID_ACC_NAME, PROPID_ACC_DESCRIPTION};
            for (const auto& [control, name] : DescribedControls())
                services.ClearHwndProps(control, OBJID_CLIENT, CHILDID_SELF, properties, 2);
        });
        ::PostQuitMessage(0);
        return 0;
    }
    case WM_NCDESTROY: {
        // This is the window's last message. The link to the object is cut and Form1 cleared, so
        // that the destructor and PreTranslate see that the window is gone; the copy keeps the
        // handle for the default procedure.
        const HWND window = Form1;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        Form1 = nullptr;
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    }
    return ::DefWindowProcW(Form1, message, wParam, lParam);
}

} // namespace tavo::winapp
