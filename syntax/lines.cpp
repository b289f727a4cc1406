// SPDX-License-Identifier: MIT
// One cipher text a line.
#include "syntax/line_entry.h"

#include <algorithm>

namespace tavo::syntax::detail {

// One cipher text a line: every line that is not blank is an entry, named by its number.
TDocument ReadLines(std::string_view text, const TReadScope& scope) {
    TDocument document;
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        const TLine line = LineAt(text, at);
        at = line.next;
        ++number;
        const std::size_t begin = SkipSpaces(text, line.begin, line.end);
        const std::size_t end = TrimSpacesBack(text, begin, line.end);
        if (begin == end)
            continue;
        if (!scope.Builds(begin)) {
            document.passedOver.push_back({begin, end});
            continue;
        }
        TEntry entry;
        entry.name = entry.key = std::to_string(number);
        entry.begin = begin;
        entry.end = end;
        entry.line = number;
        entry.column = begin - line.begin + 1;
        entry.value = std::string(text.substr(begin, end - begin));
        document.entries.push_back(std::move(entry));
    }
    return document;
}

} // namespace tavo::syntax::detail
