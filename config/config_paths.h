// SPDX-License-Identifier: MIT
#pragma once
// Where the tool's configuration lives, after the XDG base directory conventions.
#include "crypt/exceptions.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavo {

// The value of an environment variable; an empty one counts as unset.
std::optional<std::string> EnvironmentValue(const char* name);

// The tool's folder in the user's configuration: $XDG_CONFIG_HOME/tavocrypt, or
// ~/.config/tavocrypt where it is unset or not absolute (platform::ConfigurationHome).
std::filesystem::path ConfigDirectory();

// Why the configuration folder (tavocrypt.conf's and the key file's) cannot be trusted:
// others may change what is in it, or it belongs to another user; nothing where it
// can be, or where it cannot be opened (reading what is in it then says why).
std::optional<TText> UntrustedConfigurationFolder(const std::filesystem::path& folder);

} // namespace tavo
