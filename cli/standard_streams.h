// SPDX-License-Identifier: MIT
#pragma once
// Standard input, output and error when the caller closed them (as "<&-" does):
// each closed one is held by /dev/null, so that no file the program opens takes
// its number, and reading or writing it fails.
namespace tavo::cli {

void HoldClosedStandardStreams() noexcept;
bool StandardStreamWasClosed(int descriptor) noexcept;

} // namespace tavo::cli
