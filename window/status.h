// SPDX-License-Identifier: MIT
#pragma once
// The status strip and the keys, whatever toolkit draws them: how much of a status
// text the strip shows, where the focus goes when the link to the whole text goes,
// and what Enter and Space do. The toolkit measures its own text and moves its own
// controls.
#include <functional>
#include <string>
#include <string_view>

namespace tavo {

// The height a text takes in the status label, wrapped to the strip's width as the
// label wraps it, in the units of the strip's height.
using TStatusMeasure = std::function<int(std::string_view utf8)>;

struct TStatusFit {
    std::string shown;     // the label's text
    bool withLink = false; // the link to the whole text stands under the label
    int labelHeight = 0;   // the label's; the link takes the rest of the strip
};
// The whole text where it fits the strip; else the longest start of it that, with
// "…" after it, fits the strip's lines but the last, which the link takes. A start
// ends between whole UTF-8 sequences.
TStatusFit FitStatus(std::string_view text, int stripHeight, const TStatusMeasure& measure);

// Where the link goes while it has the focus, the focus stays on the row of buttons,
// on the last one before the link in tab order.
inline constexpr const char* kFocusWhenTheLinkGoes = "Button3";
inline bool FocusLeavesTheLink(const TStatusFit& fit, bool linkHasFocus) noexcept {
    return linkHasFocus && !fit.withLink;
}

enum class TKey { Enter, Space, Escape, Other };
enum class TKeyTarget { Button, StatusLink, Box, Other };
enum class TKeyAction {
    Default,     // the control's own
    Press,       // the button is pressed, as a click
    ShowDetails, // the whole status text opens
    Swallow,     // nothing happens
};
// Enter on a focused button presses it, as Space does; no button is a default one,
// so Enter elsewhere presses none. Enter or Space on the link opens the whole text.
// Escape in a box closes nothing: the window has no cancel button.
TKeyAction ActionOfKey(TKey key, TKeyTarget target) noexcept;

} // namespace tavo
