// SPDX-License-Identifier: MIT
#pragma once
// The names exec gives a settings file's entries in the environment.
#include <optional>
#include <string>
#include <string_view>

namespace tavo::cli {

enum class TEnvNames {
    AsWritten, // the entry's whole name, as the file has it
    Upper,     // as shell scripts and Spring Boot's relaxed binding read them
};

inline constexpr std::string_view kEnvNamesChoices = "as-written or upper";
std::optional<TEnvNames> EnvNamesNamed(std::string_view name) noexcept;

// "spring.datasource.password" -> "SPRING_DATASOURCE_PASSWORD", "Database.Password"
// -> "DATABASE_PASSWORD", "my.list[0]" -> "MY_LIST_0_", "log-level" -> "LOGLEVEL":
// dots and brackets become underscores, dashes go, letters are upper case.
std::string EnvironmentName(std::string_view entryName, TEnvNames names);

} // namespace tavo::cli
