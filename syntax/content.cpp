// SPDX-License-Identifier: MIT
// The syntax of a file whose name no row claims, where its content plainly is one:
// the content tests kSyntaxTable names.
#include "syntax/readers.h"
#include "syntax/syntax.h"

#include <algorithm>

namespace tavo::syntax {

namespace detail {

namespace {

// Each line of the text, without its line break and its blanks around.
template <typename TTake> bool EachLine(std::string_view text, TTake take) {
    for (std::size_t at = 0; at < text.size();) {
        const TLine line = LineAt(text, at);
        const std::size_t begin = SkipSpaces(text, line.begin, line.end);
        if (!take(text.substr(begin, TrimSpacesBack(text, begin, line.end) - begin)))
            return false;
        at = line.next;
    }
    return true;
}

bool Reads(TDocument (*read)(std::string_view, const TReadScope&), std::string_view text) {
    try {
        // Whether it reads, not what: no entry need be built.
        (void)read(text, TReadScope(std::vector<TPlace>{}));
        return true;
    } catch (const ESyntaxError&) {
        return false;
    }
}

bool IsBase64Like(unsigned char character) {
    return IsAsciiAlnum(character) || character == '+' || character == '/' || character == '=' ||
           character == '-' || character == '_';
}

} // namespace

// "[section]" lines and "key=value" lines, and nothing else but comments.
bool LooksLikeIni(std::string_view text) {
    bool section = false, key = false;
    const bool plain = EachLine(text, [&](std::string_view line) {
        if (line.empty() || line.front() == ';' || line.front() == '#')
            return true;
        if (line.front() == '[' && line.back() == ']')
            return section = true;
        const std::size_t equals = line.find('=');
        return key = equals != std::string_view::npos && equals != 0;
    });
    return plain && section && key;
}

bool LooksLikeJson(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '{' && Reads(ReadJson, text);
}

// Every line that is not blank one token: a cipher text, or Base64 alike.
bool LooksLikeLines(std::string_view text) {
    return EachLine(text, [](std::string_view line) {
        return line.empty() || line.starts_with("{tavo") ||
               std::all_of(line.begin(), line.end(),
                           [](unsigned char character) { return IsBase64Like(character); });
    });
}

// A block mapping: its first line "key: value" or "key:", which YAML reads as one.
bool LooksLikeYaml(std::string_view text) {
    std::string_view first;
    (void)EachLine(text, [&](std::string_view line) {
        if (line.empty() || line.front() == '#' || line == "---")
            return true;
        first = line;
        return false;
    });
    if (first.empty() || std::string_view("{[-?&*!|>%@`").find(first.front()) != first.npos)
        return false;
    const std::size_t colon = first.find(": ");
    if (colon == first.npos && !first.ends_with(':'))
        return false;
    if (LooksLikeLines(text))
        return false;
    try {
        const TDocument document = ReadYaml(text, {});
        return !document.entries.empty() &&
               std::all_of(document.entries.begin(), document.entries.end(),
                           [](const TEntry& entry) { return entry.name.starts_with("$."); });
    } catch (const ESyntaxError&) {
        return false;
    }
}

} // namespace detail

std::optional<TSyntax> SyntaxOfContent(std::string_view text) {
    for (const TSyntaxRow& row : kSyntaxTable)
        if (row.looksLike && row.looksLike(text))
            return row.syntax;
    return std::nullopt;
}

} // namespace tavo::syntax
