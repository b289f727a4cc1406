// SPDX-License-Identifier: MIT
#include "settings/config_paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tavo {

std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

namespace {

std::filesystem::path HomeDirectory() {
    if (auto home = EnvironmentValue("HOME"))
        return *home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/";
}

} // namespace

std::filesystem::path ConfigDirectory() {
    if (auto configHome = EnvironmentValue("XDG_CONFIG_HOME")) {
        const std::filesystem::path path(*configHome);
        if (path.is_absolute())
            return path / "tavocrypt";
    }
    return HomeDirectory() / ".config" / "tavocrypt";
}

} // namespace tavo
