// SPDX-License-Identifier: MIT
#pragma once
// The references in .env values (${NAME}, ${NAME:-default}) expanded as python-dotenv
// expands them, and docker compose through it, when a program is handed an env
// file's entries.
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tavo::syntax {

// A variable's value where it is set, else nullopt.
using TEnvLookup = std::function<std::optional<std::string_view>(std::string_view name)>;

// value with each reference replaced, in any quoting: ${NAME} (NAME any characters
// but "}" and ":") by NAME's value, or nothing where NAME is not set;
// ${NAME:-default} (default any characters but "}", as it stands) by NAME's value
// where it is set, even to nothing, else by default. Anything else stands for
// itself: $NAME, "$$", and a "${" that opens neither. The result goes into pieces, in
// order, as views of value and of the looked-up values, so that no piece of a
// secret is copied on the way.
void ExpandEnvReferences(std::string_view value, const TEnvLookup& lookup,
                         std::vector<std::string_view>& pieces);

} // namespace tavo::syntax
