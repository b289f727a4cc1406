// SPDX-License-Identifier: MIT
#pragma once
// tavocrypt-cli run as a user runs it, the built binary in a fresh folder that is its
// working folder as well: the key 00..0F from TAVOCRYPT_TEXTKEY, none of the other
// settings' variables, and the folder as the configuration folder unless a suite
// names another. Shared by the command-line suites.
#include "process.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavo::test {

using Environment = std::map<std::string, std::optional<std::string>>;

inline constexpr const char* kSequentialKeyHex = "000102030405060708090A0B0C0D0E0F";

inline std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

inline void WriteWhole(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

class CliFixture : public testing::Test {
  protected:
    TempFolder folder;
    Environment environment{{"TAVOCRYPT_TEXTKEY", kSequentialKeyHex},
                            {"TAVOCRYPT_KEY_FILE", std::nullopt},
                            {"TAVOCRYPT_CODEPAGE", std::nullopt},
                            {"TAVOCRYPT_FORMAT", std::nullopt},
                            {kConfigHomeVariable, folder.Path().string()}};

    // A folder of the user's alone in the folder, named in the environment by
    // variable: the runtime folder, the configuration folder.
    std::filesystem::path PrivateFolder(const std::string& name, const std::string& variable) {
        const std::filesystem::path path = folder.Path() / name;
        std::filesystem::create_directory(path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        environment[variable] = path.string();
        return path;
    }

    ProcessResult Run(const std::vector<std::string>& arguments, const std::string& input = {}) {
        return RunProcess(TAVOCRYPT_CLI_PATH, arguments, input, environment,
                          folder.Path().string());
    }
};

} // namespace tavo::test
