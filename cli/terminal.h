#pragma once
// Asking for a text on the terminal without showing what is typed.
#include <string>

namespace tavo::cli {

// Shows prompt on standard error and reads one line from standard input (a
// terminal) with echo off; the line break is not part of the answer.
std::string ReadHidden(const char* prompt);

} // namespace tavo::cli
