// SPDX-License-Identifier: MIT
#pragma once
// The main window drawn with Win32's own controls: an input box, an output box,
// buttons to encrypt, decrypt and exit, and a status line. What a click does is
// the shared window logic's (window/click.h); this class only draws and moves text.
#include "window/click.h"
#include "window/layout.h"
#include "window/startup.h"

#include <windows.h>

#include <array>
#include <string>
#include <utility>

namespace tavo::winapp {

class TForm1 {
  public:
    // Creates the window, hidden; Show() shows it.
    explicit TForm1(TStartupState startup);
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    void Show(int showCommand);
    HWND Handle() const noexcept { return Form1; }
    // A control by its designed name ("Memo1", "Button3", "StatusLabel",
    // "StatusLink"), or nullptr.
    HWND Control(const char* name) const noexcept;
    // The whole status text; the strip may show only its start.
    const std::wstring& StatusText() const noexcept { return statusText_; }
    UINT Dpi() const noexcept { return dpi_; }

    // The window's part of the message loop: true where it handled msg (Tab between
    // the controls, Enter on a focused button or the details link).
    bool PreTranslate(MSG& msg);

    // The text of a box, lines joined by CR LF, in UTF-8, and back.
    static std::string BoxText(HWND box);
    static void SetBoxText(HWND box, const std::string& utf8);

  private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // The constructor's steps, in order.
    void MakeControls();
    void DescribeForScreenReaders();
    // Every control by its designed name; screen readers get a name and description
    // of each.
    std::array<std::pair<HWND, const char*>, 8> DescribedControls() const;
    void PlaceOnTheScreen();

    void Button1Click(); // encrypt
    void Button2Click(); // exit
    void Button3Click(); // decrypt
    void RunHandOver(TDirection direction);
    void ShowStatus(const std::wstring& text);
    void ShowStatusDetails();

    // Sizes at this window's dots per inch.
    int Scaled(int pixels) const noexcept;
    void UseDpi(UINT dpi);
    void LayOut();
    SIZE FramedSize(SIZE client) const;
    // How high the status text is when wrapped into the strip's width.
    int TextHeight(const std::wstring& text) const;

    TStartupState startup_;
    std::wstring statusText_;
    UINT dpi_ = 96;
    HFONT font_ = nullptr;
    HWND lastFocus_ = nullptr; // given back when the window is active again
    HWND Form1 = nullptr;
    HWND Memo1 = nullptr;
    HWND Memo2 = nullptr;
    HWND Button1 = nullptr;
    HWND Button2 = nullptr;
    HWND Button3 = nullptr;
    HWND StatusLabel = nullptr;
    HWND StatusLink = nullptr;
};

} // namespace tavo::winapp
