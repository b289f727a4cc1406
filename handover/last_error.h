// SPDX-License-Identifier: MIT
#pragma once
// For the window, which holds the hand-over's objects itself: why the calling
// thread's last call failed, in the user's language and in UTF-8 whatever the
// locale's character set (LastErrorTextLocalized gives the caller's).

namespace tavo {

const char* LastErrorInUtf8() noexcept;

} // namespace tavo
