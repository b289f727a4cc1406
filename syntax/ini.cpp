// SPDX-License-Identifier: MIT
// INI files, read by hand: no library reports where their values lie.
#include "syntax/line_entry.h"

#include <algorithm>

namespace tavo::syntax::detail {

// INI as Windows reads it: [section] lines, ";" and "#" comment lines, key = value
// with spaces around, one pair of quotes around a value taken off; no escapes, no
// comments after a value; lines without "=" ignored.
TDocument ReadIni(std::string_view text) {
    TDocument document;
    const TLineIndex lines(text);
    document.parents.push_back({"", 0, false, "", ""});
    std::size_t current = 0; // its parent
    bool topLevelHasLines = false;
    for (std::size_t at = 0; at < text.size();) {
        const TLine line = LineAt(text, at);
        at = line.next;
        const std::size_t first = SkipSpaces(text, line.begin, line.end);
        if (first == line.end || text[first] == ';' || text[first] == '#')
            continue;
        if (text[first] == '[') {
            const std::size_t close = text.find(']', first);
            if (close == std::string_view::npos || close > line.end)
                continue;
            const std::size_t nameBegin = SkipSpaces(text, first + 1, close);
            const std::size_t nameEnd = TrimSpacesBack(text, nameBegin, close);
            // Entries of the top level with none of their own go before the first section.
            if (document.parents.size() == 1 && !topLevelHasLines)
                document.parents[0].at = line.begin;
            document.parents.push_back({std::string(text.substr(nameBegin, nameEnd - nameBegin)),
                                        line.next, false, "", ""});
            current = document.parents.size() - 1;
            continue;
        }
        const std::size_t equals = text.find('=', first);
        if (equals == std::string_view::npos || equals >= line.end)
            continue;
        const std::size_t keyEnd = TrimSpacesBack(text, first, equals);
        std::size_t begin = SkipSpaces(text, equals + 1, line.end);
        std::size_t end = TrimSpacesBack(text, begin, line.end);
        TQuoting quoting = TQuoting::Bare;
        std::size_t valueBegin = begin, valueEnd = end;
        if (end - begin >= 2 && (text[begin] == '"' || text[begin] == '\'') &&
            text[end - 1] == text[begin]) {
            quoting = text[begin] == '"' ? TQuoting::Double : TQuoting::Single;
            ++valueBegin;
            --valueEnd;
        }
        TParent& parent = document.parents[current];
        const std::string key(text.substr(first, keyEnd - first));
        document.entries.push_back(
            MakeEntry(parent.name.empty() ? key : parent.name + "." + key, key, begin, end, quoting,
                      std::string(text.substr(valueBegin, valueEnd - valueBegin)), lines));
        parent.at = line.next;
        parent.hasEntries = true;
        parent.separator = std::string(text.substr(keyEnd, begin - keyEnd));
        if (current == 0)
            topLevelHasLines = true;
    }
    if (document.parents.size() == 1)
        document.parents[0].at = topLevelHasLines ? document.parents[0].at : text.size();
    return document;
}

std::string IniValue(TQuoting quoting, std::string_view value) {
    if (HasLineBreak(value))
        CannotHold(N_("an INI file"), N_("a line break"));
    const bool needsQuotes = !value.empty() && (IsSpace(value.front()) || IsSpace(value.back()) ||
                                                value.front() == '"' || value.front() == '\'');
    if (quoting == TQuoting::Bare && !needsQuotes)
        return std::string(value);
    const char quote = quoting == TQuoting::Single ? '\'' : '"';
    return quote + std::string(value) + quote;
}

} // namespace tavo::syntax::detail
