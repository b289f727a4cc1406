#include "cli/terminal.h"

#include "cli/failure.h"

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace tavo::cli {

std::string ReadHidden(const char* prompt) {
    // Echo goes off before the prompt shows, so that nothing typed after it is
    // echoed; TCSANOW keeps what was typed ahead.
    termios saved{};
    const bool isTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (isTerminal) {
        termios hidden = saved;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
    }
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    std::string line;
    bool ended = false;
    for (char character; ::read(STDIN_FILENO, &character, 1) == 1;) {
        if (character == '\n') {
            ended = true;
            break;
        }
        line.push_back(character);
    }
    if (isTerminal)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (!ended && line.empty())
        throw TFailure(kExitFailed, "no input: standard input ended");
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace tavo::cli
