// SPDX-License-Identifier: MIT
#pragma once
// Where the tool's settings live, after the XDG base directory conventions.
#include <filesystem>
#include <optional>
#include <string>

namespace tavo {

// The value of an environment variable; an empty one counts as unset.
std::optional<std::string> EnvironmentValue(const char* name);

// $XDG_CONFIG_HOME/tavocrypt, or ~/.config/tavocrypt where it is unset or not absolute.
std::filesystem::path ConfigDirectory();

} // namespace tavo
