// SPDX-License-Identifier: MIT
#include "settings/config_paths.h"

#include "platform/system.h"

#include <cstdlib>

namespace tavo {

// Reads settings from the process environment, where unset and empty both give nothing, and places
// the tool's folder under the platform's configuration home.
std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

std::filesystem::path ConfigDirectory() {
    return platform::ConfigurationHome() / "tavocrypt";
}

} // namespace tavo
