// SPDX-License-Identifier: MIT
#include "cli/terminal.h"

#include "cli/failure.h"
#include "crypt/exceptions.h"
#include "platform/file.h"
#include "platform/system.h"

#include <cstdio>

namespace tavo::cli {

TSecureBytes ReadHidden(const char* prompt) {
    TSecureBytes line;
    bool ended = false;
    {
        const platform::TEchoOff echoOff;
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        line.reserve(kTerminalLineLimit + 2);
        const TFileDescriptor input = TFileDescriptor::Borrow(kStandardInput);
        for (std::uint8_t character; input.ReadSome(std::span(&character, 1)) == 1;) {
            if (character == '\n') {
                ended = true;
                break;
            }
            line.push_back(character);
        }
    }
    if (!ended && line.empty())
        throw ECommandLine(TCommandLineError::InputOutput, "no input: standard input ended");
    if (line.size() > kTerminalLineLimit)
        throw ECommandLine(TCommandLineError::InputOutput,
                           "the typed line is longer than the terminal takes whole (" +
                               std::to_string(kTerminalLineLimit) +
                               " bytes); give the text in a file or through a pipe instead");
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace tavo::cli
