// SPDX-License-Identifier: MIT
// Writes the zsh or fish completion to standard output, at build time.
#include "cli/completions.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "zsh") != 0 && std::strcmp(argv[1], "fish") != 0)) {
        std::fputs("usage: tavocrypt_completions zsh|fish\n", stderr);
        return 2;
    }
    const std::string script =
        std::strcmp(argv[1], "zsh") == 0 ? tavo::cli::ZshCompletion() : tavo::cli::FishCompletion();
    return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
