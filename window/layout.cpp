// SPDX-License-Identifier: MIT
#include "window/layout.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tavo::design {

const TDescription& DescriptionOf(const char* control) {
    for (const TDescription& description : kDescriptions)
        if (std::strcmp(description.control, control) == 0)
            return description;
    throw std::logic_error(std::string("no description of ") + control);
}

TPoint PlaceOnScreen(const TRect& window, const TRect& available) {
    // Left and up as far as needed to fit, but never past the screen's top-left:
    // only a screen smaller than the window cuts it.
    const auto place = [](int at, int length, int start, int room) {
        return std::max(start, std::min(at, start + room - length));
    };
    return {place(window.left, window.width, available.left, available.width),
            place(window.top, window.height, available.top, available.height)};
}

} // namespace tavo::design
