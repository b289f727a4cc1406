// SPDX-License-Identifier: MIT
#include "cli/terminal.h"
#include "cli/text_streams.h"

#include "cli/failure.h"
#include "cli/text_streams.h"
#include "crypt/exceptions.h"
#include "i18n/messages.h"
#include "platform/file.h"
#include "platform/system.h"

#include <array>
#include <cstdio>

namespace tavo::cli {

// Gathers the typed line byte by byte into one buffer and checks it only after echo is back; the
// width functions below work apart from it, padding by columns, not bytes.
TSecureBytes ReadHidden(const char* prompt) {
    TSecureBytes line;
    bool ended = false;
    {
        // Off before the prompt shows, so that an answer typed at once stays hidden.
        const platform::TEchoOff echoOff;
        Print(stderr, prompt);
        std::fflush(stderr);
        // Reserved up front, so that a line within the limit never moves to a larger buffer.
        line.reserve(kTerminalLineLimit + 2);
        // A console gives characters (which Windows reads in UTF-16), a terminal bytes.
        std::array<std::uint8_t, 4> character{};
        for (std::ptrdiff_t count;
             (count = platform::ReadTypedCharacter(kStandardInput, character)) > 0;) {
            if (character[0] == '\n') {
                ended = true;
                break;
            }
            line.insert(line.end(), character.begin(), character.begin() + count);
        }
        SecureWipe(character.data(), character.size());
    }
    // Enter alone is a valid empty answer; input that ends after some bytes still counts as a
    // line.
    if (!ended && line.empty())
        throw ECommandLine(TCommandLineError::InputOutput,
                           Message("no input: standard input ended"));
    if (line.size() > kTerminalLineLimit)
        throw ECommandLine(TCommandLineError::InputOutput,
                           Message("the typed line is longer than the terminal takes whole ({size} "
                                   "bytes); give the text in a file or through a pipe instead",
                                   {{"size", std::to_string(kTerminalLineLimit)}}));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte alone gives the length; a stray continuation byte counts as one column,
        // and a cut-off last character just ends the loop.
        const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        width += lead >= 0xE2 && length >= 3 ? 2 : 1; // from U+2000 on, near enough
        at += length;
    }
    return width;
}

std::string PaddedTo(const std::string& text, std::size_t columns) {
    const std::size_t width = DisplayWidth(text);
    // Text already wide enough is returned uncut, which also keeps the unsigned subtraction from
    // wrapping: "aé中" is 6 bytes but 4 columns, so 6 columns add two spaces.
    return width >= columns ? text : text + std::string(columns - width, ' ');
}

} // namespace tavo::cli
