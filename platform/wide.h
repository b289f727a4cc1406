// SPDX-License-Identifier: MIT
#pragma once
// UTF-16 texts, for the faces and tests that talk to Windows' own calls: the
// conversions the seam makes its names with. Implemented by the Windows side
// (windows/wide.cpp) alone; Linux builds have no use for them.
#include <string>
#include <string_view>

namespace tavo::platform {

// UTF-8 (the tool's narrow texts and names) to UTF-16 and back; an invalid
// sequence becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

} // namespace tavo::platform
