// SPDX-License-Identifier: MIT
#pragma once
// The references in .env values ($NAME, ${NAME} and the like) expanded as docker
// compose expands them when it hands an env file's entries to a program.
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tavo::syntax {

// A variable's value where it is set, else nullopt.
using TEnvLookup = std::function<std::optional<std::string_view>(std::string_view name)>;

// value with each reference replaced: $NAME, ${NAME}, ${NAME:-default} (set and not
// empty, else default), ${NAME-default} (set, else default), ${NAME:+other} and
// ${NAME+other} (the other way round), ${NAME:?message} and ${NAME?message} (a
// failure unless set and, with ':', not empty); "$$" is one "$", and a "$" before
// anything else stands for itself. A default may hold references of its own. The
// result goes into pieces, in order, as views of value and of the looked-up values,
// so that no piece of a secret is copied on the way. Throws Exception
// (TErrorCode::Failed) for a reference that is not well formed or a variable that
// is required and not set.
void ExpandEnvReferences(std::string_view value, const TEnvLookup& lookup,
                         std::vector<std::string_view>& pieces);

} // namespace tavo::syntax
