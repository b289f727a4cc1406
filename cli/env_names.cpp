// SPDX-License-Identifier: MIT
#include "cli/env_names.h"

namespace tavo::cli {

// Reads the choice of naming, matched exactly and case included, and turns an entry's name into
// its variable's name.
std::optional<TEnvNames> EnvNamesNamed(std::string_view name) noexcept {
    if (name == "as-written")
        return TEnvNames::AsWritten;
    if (name == "upper")
        return TEnvNames::Upper;
    return std::nullopt;
}

std::string EnvironmentName(std::string_view entryName, TEnvNames names) {
    if (names == TEnvNames::AsWritten)
        return std::string(entryName);
    std::string name;
    name.reserve(entryName.size());
    for (const char character : entryName) {
        // "a-b" and "ab" both become "AB"; VariablesOf refuses such a pair.
        if (character == '-')
            continue;
        // Only ASCII a to z change, whatever the locale; other bytes pass as they are.
        if (character == '.' || character == '[' || character == ']')
            name += '_';
        else if (character >= 'a' && character <= 'z')
            name += static_cast<char>(character - 'a' + 'A');
        else
            name += character;
    }
    return name;
}

} // namespace tavo::cli
