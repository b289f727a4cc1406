// SPDX-License-Identifier: MIT
#pragma once
// Writes that race, fail or meet odd files, as a user or a script meets them: each
// test is a row, a fault that once lost or leaked something, run against the built
// tavocrypt-cli in a home, settings and runtime folder of its own.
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

inline constexpr const char* kWriteFaultsKey = "000102030405060708090A0B0C0D0E0F";

inline std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

inline void WriteWhole(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

class WriteFaults : public testing::Test {
  protected:
    TempFolder folder;
    Environment environment{{"TAVOCRYPT_TEXTKEY", kWriteFaultsKey},
                            {"TAVOCRYPT_KEY_FILE", std::nullopt},
                            {"TAVOCRYPT_CODEPAGE", std::nullopt},
                            {"TAVOCRYPT_FORMAT", std::nullopt},
                            {"HOME", folder.Path().string()},
                            {kConfigHomeVariable, (folder.Path() / "config").string()},
                            {"XDG_RUNTIME_DIR", (folder.Path() / "runtime").string()},
                            {"VISUAL", std::nullopt},
                            {"EDITOR", std::nullopt}};

    void SetUp() override {
        for (const char* name : {"config", "runtime"}) {
            std::filesystem::create_directory(folder.Path() / name);
            std::filesystem::permissions(folder.Path() / name, std::filesystem::perms::owner_all);
        }
    }

    ProcessResult Run(const std::vector<std::string>& arguments, const std::string& input = {}) {
        return RunProcess(TAVOCRYPT_CLI_PATH, arguments, input, environment,
                          folder.Path().string());
    }
};

} // namespace tavo::test
