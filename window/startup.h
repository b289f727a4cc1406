// SPDX-License-Identifier: MIT
#pragma once
// What the program settles before the window opens: the code page, and a key
// (made on first start when none exists).
#include "formats/text_formats.h"

#include <optional>
#include <string>

namespace tavo {

struct TStartupState {
    std::optional<std::string> codePage; // missing: codePageProblem says why
    std::string codePageProblem;
    std::string keyProblem;                   // the key cannot be had; every click will report it
    std::string notice;                       // shown once, for instance that a key file was made
    TFormatRule format = TFormatRule::Legacy; // what new texts are written in, what is read
    std::string formatProblem;                // the Format setting is refused
};

TStartupState PrepareStart();

// What the status line says when the window opens (UTF-8; empty for nothing).
std::string StartupStatus(const TStartupState& state);

} // namespace tavo
