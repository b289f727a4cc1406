// SPDX-License-Identifier: MIT
#pragma once
// Completions for bash, zsh and fish, made from the command and option tables, so
// that each offers after a command exactly what the command line takes for it.
#include <string>

namespace tavo::cli {

std::string BashCompletion();
std::string ZshCompletion();
std::string FishCompletion();

} // namespace tavo::cli
