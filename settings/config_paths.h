// SPDX-License-Identifier: MIT
#pragma once
// Where the tool's settings live, after the XDG base directory conventions.
#include <filesystem>
#include <optional>
#include <string>

namespace tavo {

// The value of an environment variable; an empty one counts as unset.
std::optional<std::string> EnvironmentValue(const char* name);

// The tool's folder in the user's configuration: $XDG_CONFIG_HOME/tavocrypt, or
// ~/.config/tavocrypt where it is unset or not absolute (platform::ConfigurationHome).
std::filesystem::path ConfigDirectory();

} // namespace tavo
