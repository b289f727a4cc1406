// SPDX-License-Identifier: MIT
#pragma once
// What the readers share: an entry made from its place.
#include "syntax/readers.h"

#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace tavo::syntax::detail {

// The span from begin up to end covers the value as written, quotes included, while value comes
// without them: k="ab" at offset 0 gives 2, 6 and ab.
inline TEntry MakeEntry(std::string name, std::string key, std::size_t begin, std::size_t end,
                        TQuoting quoting, std::string value, const TLineIndex& lines) {
    TEntry entry;
    entry.name = std::move(name);
    entry.key = std::move(key);
    entry.begin = begin;
    entry.end = end;
    std::tie(entry.line, entry.column) = lines.Place(begin);
    entry.quoting = quoting;
    entry.value = std::move(value);
    return entry;
}

// A lone CR counts too; IniValue refuses such values, since an INI entry ends with its line.
inline bool HasLineBreak(std::string_view value) {
    return value.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace tavo::syntax::detail
