// SPDX-License-Identifier: MIT
#include "cli/interrupt.h"

#include <csignal>
#include <cstring>
#include <limits.h>
#include <unistd.h>

namespace tavo::cli {

namespace {

// On one of the four signals, removes a registered temporary file and puts back saved terminal
// settings, then lets the signal end the process. CleanUpOnSignals installs the handler; the two
// setters hand it data through static storage guarded by flags. TBlockedSignals holds the signals
// off while a caller changes that data together with what it describes.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Read by the handler, so plain storage and flags only.
char temporaryFile[PATH_MAX + 1];
volatile sig_atomic_t hasTemporaryFile = 0;
termios terminalState;
volatile sig_atomic_t hasTerminalState = 0;

void OnSignal(int signalNumber) {
    if (hasTemporaryFile)
        ::unlink(temporaryFile);
    if (hasTerminalState)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &terminalState);
    // End the way the signal would have: the caller sees the usual status.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

sigset_t SignalSet() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kSignals)
        sigaddset(&set, signalNumber);
    return set;
}

} // namespace

void CleanUpOnSignals() {
    for (int signalNumber : kSignals) {
        struct sigaction action {};
        if (::sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
    }
}

void SetTemporaryFileToRemove(const char* path) noexcept {
    // Dropped before the path is overwritten, so that the handler cannot unlink a half-copied
    // name.
    hasTemporaryFile = 0;
    if (path == nullptr || std::strlen(path) > PATH_MAX)
        return;
    std::strcpy(temporaryFile, path);
    hasTemporaryFile = 1;
}

void SetTerminalToRestore(const termios* saved) noexcept {
    hasTerminalState = 0;
    if (saved == nullptr)
        return;
    terminalState = *saved;
    hasTerminalState = 1;
}

TBlockedSignals::TBlockedSignals() noexcept {
    const sigset_t set = SignalSet();
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
}

// Puts back the mask found at construction, not an empty one: a nested block leaves the signals
// blocked.
TBlockedSignals::~TBlockedSignals() {
    ::sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

} // namespace tavo::cli
