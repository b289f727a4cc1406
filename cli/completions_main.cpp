// SPDX-License-Identifier: MIT
// Writes the bash, zsh or fish completion to standard output, at build time.
#include "cli/completions.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const std::string shell = argc == 2 ? argv[1] : "";
    if (shell != "bash" && shell != "zsh" && shell != "fish") {
        std::fputs("usage: tavocrypt_completions bash|zsh|fish\n", stderr);
        return 2;
    }
    const std::string script = shell == "bash"  ? tavo::cli::BashCompletion()
                               : shell == "zsh" ? tavo::cli::ZshCompletion()
                                                : tavo::cli::FishCompletion();
    return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
