// SPDX-License-Identifier: MIT
#pragma once
// What the Linux side of the seam shares between its files and its signal handler.

namespace tavo::platform::linux_side {

// Overwrites the file at path with zeros, writes that through and removes it; 0 or
// the errno (then nothing is removed). A file that is not a regular one, or that
// has another name beside this one (which still holds it), is removed unwritten.
// Calls only what a signal handler may call (open, fstat, write, fsync, close,
// unlink), and keeps nothing static.
int WipeAndRemoveNamed(const char* path) noexcept;

} // namespace tavo::platform::linux_side
