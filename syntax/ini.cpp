// SPDX-License-Identifier: MIT
// INI files, read by hand: no library reports where their values lie.
#include "syntax/line_entry.h"

#include <string>
#include <unordered_set>

namespace tavo::syntax::detail {

namespace {

// The blanks Windows trims around names and values: space, tab, vertical tab,
// form feed and the old end-of-file mark (Ctrl-Z).
bool IsIniBlank(char character) {
    return IsSpace(character) || character == '\v' || character == '\f' || character == '\x1A';
}

std::size_t SkipBlanks(std::string_view text, std::size_t at, std::size_t end) {
    return SkipSpaces(text, at, end, IsIniBlank);
}

std::size_t TrimBlanksBack(std::string_view text, std::size_t begin, std::size_t end) {
    return TrimSpacesBack(text, begin, end, IsIniBlank);
}

std::string Lowered(std::string_view name) {
    std::string lowered(name);
    for (char& character : lowered)
        character = static_cast<char>(AsciiLower(static_cast<unsigned char>(character)));
    return lowered;
}

} // namespace

// INI as Windows reads it: [section] lines (the name up to the line's last "]"),
// key = value with blanks around, one pair of matching quotes around a value taken
// off; no escapes, no comments: a line ";k=v" is the key ";k", which no program
// looks up; lines without "=" ignored. Only the first section of a name is read,
// the keys before the first section being the section "".
TDocument ReadIni(std::string_view text, const TReadScope& scope) {
    TDocument document;
    const TLineIndex lines(text);
    document.parents.push_back({"", 0, false, "", ""});
    std::size_t current = 0; // its parent
    bool currentRead = true; // the first section of its name
    bool topLevelHasLines = false;
    // The sections' names seen, lowered: a file of many sections is not read in
    // quadratic time.
    std::unordered_set<std::string> seen{""};
    for (std::size_t at = 0; at < text.size();) {
        const TLine line = LineAt(text, at);
        at = line.next;
        const std::size_t first = SkipBlanks(text, line.begin, line.end);
        if (first == line.end)
            continue;
        if (text[first] == '[') {
            std::size_t close = text.substr(first, line.end - first).rfind(']');
            if (close == std::string_view::npos)
                continue;
            close += first;
            const std::size_t nameBegin = SkipBlanks(text, first + 1, close);
            const std::size_t nameEnd = TrimBlanksBack(text, nameBegin, close);
            const std::string_view name = text.substr(nameBegin, nameEnd - nameBegin);
            currentRead = seen.insert(Lowered(name)).second;
            // Entries of the top level with none of their own go before the first section.
            if (document.parents.size() == 1 && !topLevelHasLines)
                document.parents[0].at = line.begin;
            document.parents.push_back({std::string(name), line.next, false, "", ""});
            current = document.parents.size() - 1;
            continue;
        }
        const std::size_t equals = text.find('=', first);
        if (equals == std::string_view::npos || equals >= line.end)
            continue;
        const std::size_t keyEnd = TrimBlanksBack(text, first, equals);
        std::size_t begin = SkipBlanks(text, equals + 1, line.end);
        std::size_t end = TrimBlanksBack(text, begin, line.end);
        TQuoting quoting = TQuoting::Bare;
        std::size_t valueBegin = begin, valueEnd = end;
        if (end - begin >= 2 && (text[begin] == '"' || text[begin] == '\'') &&
            text[end - 1] == text[begin]) {
            quoting = text[begin] == '"' ? TQuoting::Double : TQuoting::Single;
            ++valueBegin;
            --valueEnd;
        }
        TParent& parent = document.parents[current];
        if (scope.Builds(begin)) {
            const std::string key(text.substr(first, keyEnd - first));
            document.entries.push_back(MakeEntry(
                parent.name.empty() ? key : parent.name + "." + key, key, begin, end, quoting,
                std::string(text.substr(valueBegin, valueEnd - valueBegin)), lines));
            document.entries.back().read = currentRead;
        } else {
            document.passedOver.push_back({begin, end});
        }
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
    const bool needsQuotes =
        !value.empty() && (IsIniBlank(value.front()) || IsIniBlank(value.back()) ||
                           value.front() == '"' || value.front() == '\'');
    if (quoting == TQuoting::Bare && !needsQuotes)
        return std::string(value);
    const char quote = quoting == TQuoting::Single ? '\'' : '"';
    return quote + std::string(value) + quote;
}

} // namespace tavo::syntax::detail
