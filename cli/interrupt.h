// SPDX-License-Identifier: MIT
#pragma once
// What a signal that ends the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) must not
// leave behind: a temporary output file holding the text, or a terminal with echo off.
#include <csignal>
#include <termios.h>

namespace tavo::cli {

// Installs the handlers; signals that were ignored (nohup) stay ignored.
void CleanUpOnSignals();

// The temporary file to remove on a signal, or nullptr for none. Call with the
// signals blocked (TBlockedSignals) from before the file is made until it is named.
void SetTemporaryFileToRemove(const char* path) noexcept;
void SetTerminalToRestore(const termios* saved) noexcept;

// Blocks the signals above for its lifetime.
class TBlockedSignals {
  public:
    TBlockedSignals() noexcept;
    ~TBlockedSignals();
    TBlockedSignals(const TBlockedSignals&) = delete;
    TBlockedSignals& operator=(const TBlockedSignals&) = delete;

  private:
    sigset_t saved_;
};

} // namespace tavo::cli
