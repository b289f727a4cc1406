// SPDX-License-Identifier: MIT
#pragma once
// The boxes' input method: on a system set up for East Asian input, the one named
// here while a box has the focus (the default keyboard layout where it is not
// installed), and the default layout again when the focus leaves. Elsewhere
// nothing changes.
#include <windows.h>

#include <string>

namespace tavo::winapp {

inline constexpr const wchar_t* kInputMethodName = L"中文 (简体) - 极点中文";

// The installed keyboard layout whose input method has that description, or
// nullptr.
HKL InstalledLayoutNamed(const std::wstring& description);

void SwitchToInputMethod();
void SwitchToDefaultLayout();

} // namespace tavo::winapp
