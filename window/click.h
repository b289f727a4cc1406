// SPDX-License-Identifier: MIT
#pragma once
// What a click on 加密 or 解密 does, whatever draws the window: the upper box's text
// in, the lower box's text and the status line's out. Texts are UTF-8.
#include "window/startup.h"

#include <string>
#include <string_view>

namespace tavo {

enum class TDirection { Encrypt, Decrypt };

struct TClickOutcome {
    std::string output; // the lower box's new text; empty after a failure
    std::string status; // the status line's new text; empty for none
    bool failed = false;
};

// Never throws for any input: a failure empties the lower box and says why, so
// that the input never looks like a result.
TClickOutcome RunHandOver(const TStartupState& startup, TDirection direction,
                          std::string_view upperBox);

// A box's text shows a line break wherever the text has CR LF, a lone CR or a lone
// LF; it reads back as CR LF. This is the text as the box holds it.
std::string WithCrLfLineBreaks(std::string_view text);

} // namespace tavo
