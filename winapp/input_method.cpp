// SPDX-License-Identifier: MIT
#include "winapp/input_method.h"

#include <imm.h>

#include <vector>

namespace tavo::winapp {

namespace {

bool SetUpForEastAsianInput() {
    return ::GetSystemMetrics(SM_IMMENABLED) != 0;
}

HKL DefaultLayout() {
    // Stays null when the query fails, which Activate takes as nothing to change.
    HKL layout = nullptr;
    if (!::SystemParametersInfoW(SPI_GETDEFAULTINPUTLANG, 0, &layout, 0))
        return nullptr;
    return layout;
}

// Works on the calling thread's layout and skips the call when that layout is already active.
void Activate(HKL layout) {
    if (layout && layout != ::GetKeyboardLayout(0))
        ::ActivateKeyboardLayout(layout, 0);
}

} // namespace

HKL InstalledLayoutNamed(const std::wstring& description) {
    // With size 0 the call only counts the layouts, to size the buffer for the second call.
    const int count = ::GetKeyboardLayoutList(0, nullptr);
    if (count <= 0)
        return nullptr;
    std::vector<HKL> layouts(static_cast<std::size_t>(count));
    // Cut to the number really copied, which can be lower than the first count.
    layouts.resize(static_cast<std::size_t>(::GetKeyboardLayoutList(count, layouts.data())));
    for (HKL layout : layouts) {
        wchar_t name[256] = {};
        // A length of 0 means no description, so the layout is passed over.
        const UINT length = ::ImmGetDescriptionW(layout, name, 255);
        if (length > 0 && description == std::wstring(name, length))
            return layout;
    }
    return nullptr;
}

void SwitchToInputMethod() {
    if (!SetUpForEastAsianInput())
        return;
    HKL inputMethod = InstalledLayoutNamed(kInputMethodName);
    Activate(inputMethod ? inputMethod : DefaultLayout());
}

void SwitchToDefaultLayout() {
    if (SetUpForEastAsianInput())
        Activate(DefaultLayout());
}

} // namespace tavo::winapp
