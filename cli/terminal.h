// SPDX-License-Identifier: MIT
#pragma once
// Asking for a text on the terminal without showing what is typed; columns of
// text as a terminal shows them.
#include "crypt/wipe.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tavo::cli {

// The longest line a Linux terminal hands over whole in its line mode; a longer one
// is cut without a word, so it is refused instead.
inline constexpr std::size_t kTerminalLineLimit = 4094;

// Shows prompt on standard error and reads one line from standard input (a
// terminal) with echo off; the line break is not part of the answer. Echo comes
// back afterwards, also when a signal ends the program at the prompt.
TSecureBytes ReadHidden(const char* prompt);

// How many columns text (UTF-8) takes on a terminal, where East Asian characters
// take two each; the text with spaces after it up to columns wide.
std::size_t DisplayWidth(std::string_view text);
std::string PaddedTo(const std::string& text, std::size_t columns);

} // namespace tavo::cli
