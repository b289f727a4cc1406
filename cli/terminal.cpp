// SPDX-License-Identifier: MIT
#include "cli/terminal.h"

#include "cli/interrupt.h"
#include "crypt/exceptions.h"

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace tavo::cli {

TSecureBytes ReadHidden(const char* prompt) {
    // Echo goes off before the prompt shows, so that nothing typed after it is
    // echoed; TCSANOW keeps what was typed ahead.
    termios saved{};
    const bool isTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (isTerminal) {
        termios hidden = saved;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden.c_lflag |= ECHONL;
        SetTerminalToRestore(&saved);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
    }
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    TSecureBytes line;
    line.reserve(kTerminalLineLimit + 2);
    bool ended = false;
    for (std::uint8_t character; ::read(STDIN_FILENO, &character, 1) == 1;) {
        if (character == '\n') {
            ended = true;
            break;
        }
        line.push_back(character);
    }
    if (isTerminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        SetTerminalToRestore(nullptr);
    }
    if (!ended && line.empty())
        throw Exception(TErrorCode::InputOutput, "no input: standard input ended");
    if (line.size() > kTerminalLineLimit)
        throw Exception(TErrorCode::InputOutput,
                        "the typed line is longer than the terminal takes whole (" +
                            std::to_string(kTerminalLineLimit) +
                            " bytes); give the text in a file or through a pipe instead");
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace tavo::cli
