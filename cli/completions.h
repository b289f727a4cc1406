// SPDX-License-Identifier: MIT
#pragma once
// Completions for zsh and fish, made from the option and command tables, so that
// they offer exactly what the command line takes.
#include <string>

namespace tavo::cli {

std::string ZshCompletion();
std::string FishCompletion();

} // namespace tavo::cli
