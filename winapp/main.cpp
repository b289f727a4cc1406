// SPDX-License-Identifier: MIT
// Program start: settle the code page and the key, open Form1, run the message loop.
#include "platform/system.h"
#include "platform/wide.h"
#include "winapp/form1.h"

#include <commctrl.h>
#include <objbase.h>

#include <exception>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    tavo::platform::KeepOutOfCoreDumps();
    // COM for the screen readers' annotations; common controls for the link.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
    ::InitCommonControlsEx(&controls);

    int status = 0;
    try {
        tavo::winapp::TForm1 Form1(tavo::PrepareStart());
        Form1.Show(showCommand);
        MSG message;
        BOOL got;
        while ((got = ::GetMessageW(&message, nullptr, 0, 0)) != 0 && got != -1) {
            if (Form1.PreTranslate(message))
                continue;
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        status = got == -1 ? 1 : static_cast<int>(message.wParam);
    } catch (const std::exception& failure) {
        ::MessageBoxW(nullptr, tavo::platform::Utf8ToWide(failure.what()).c_str(), L"tavocrypt",
                      MB_OK | MB_ICONERROR);
        status = 1;
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return status;
}
