// SPDX-License-Identifier: MIT
#pragma once
// What the Windows side of the seam shares between its files and its console
// handler.

namespace tavo::platform::windows_side {

// Overwrites the file at path with zeros, writes that through and removes it; 0 or
// the errno (then nothing is removed). A file with another name beside this one
// (which still holds it) is removed unwritten. Allocates nothing, so that the
// console handler may call it.
int WipeAndRemoveNamed(const wchar_t* path) noexcept;

} // namespace tavo::platform::windows_side
