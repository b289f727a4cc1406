#pragma once
// The commands of tavocrypt-cli. Each returns the exit status or throws TFailure.
#include <filesystem>
#include <optional>
#include <string>

namespace tavo::cli {

struct TOptions {
    std::optional<std::filesystem::path> input; // none: standard input
    std::optional<std::filesystem::path> output;
    std::optional<std::filesystem::path> keyFile;
    std::optional<std::string> codePage;
    bool binary = false;
};

int RunEncrypt(const TOptions& options);
int RunDecrypt(const TOptions& options);
int RunKeyNew(const TOptions& options);
int RunKeyCheck(const TOptions& options);

} // namespace tavo::cli
