// SPDX-License-Identifier: MIT
#include "window/status.h"

#include <algorithm>
#include <vector>

namespace tavo {

namespace {

constexpr std::string_view kEllipsis = "…";

bool IsContinuationByte(char byte) noexcept {
    return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u;
}

} // namespace

TStatusFit FitStatus(std::string_view text, int stripHeight, const TStatusMeasure& measure) {
    if (measure(text) <= stripHeight)
        return {std::string(text), false, stripHeight};
    // Whole lines above the link, at least one.
    const int line = std::max(1, measure("X"));
    const int room = std::max(1, stripHeight / line - 1) * line;
    // Where a start may end: before each sequence's first byte, and at the end.
    std::vector<std::size_t> ends;
    for (std::size_t at = 0; at < text.size(); ++at)
        if (!IsContinuationByte(text[at]))
            ends.push_back(at);
    ends.push_back(text.size());
    const auto shortened = [&](std::size_t end) {
        return std::string(text.substr(0, end)).append(kEllipsis);
    };
    // The last end whose start fits; the empty start is shown when none does.
    std::size_t fits = 0;
    for (std::size_t low = 1, high = ends.size() - 1; low <= high;) {
        const std::size_t middle = low + (high - low) / 2;
        if (measure(shortened(ends[middle])) <= room) {
            fits = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return {shortened(ends[fits]), true, room};
}

TKeyAction ActionOfKey(TKey key, TKeyTarget target) noexcept {
    switch (target) {
    case TKeyTarget::Button:
        return key == TKey::Enter ? TKeyAction::Press : TKeyAction::Default;
    case TKeyTarget::StatusLink:
        return key == TKey::Enter || key == TKey::Space ? TKeyAction::ShowDetails
                                                        : TKeyAction::Default;
    case TKeyTarget::Box:
        return key == TKey::Escape ? TKeyAction::Swallow : TKeyAction::Default;
    case TKeyTarget::Other:
        break;
    }
    return TKeyAction::Default;
}

} // namespace tavo
