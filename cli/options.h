// SPDX-License-Identifier: MIT
#pragma once
// The command line's options, each declared once: getopt's table, the check that
// an option belongs to its command, the help and the completions come from here.
#include "formats/text_format.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tavo::cli {

enum class TCommand : std::uint8_t {
    Encrypt = 1,
    Decrypt = 2,
    KeyNew = 4,
    KeyCheck = 8,
    Recrypt = 16,
};
constexpr unsigned CommandBit(TCommand command) {
    return static_cast<unsigned>(command);
}
inline constexpr unsigned kAllCommands = 1 | 2 | 4 | 8 | 16;
inline constexpr unsigned kTextCommands = 1 | 2 | 16;   // they have plain texts
inline constexpr unsigned kStreamCommands = 1 | 2 | 16; // they read an input and write an output

struct TOptionDeclaration {
    const char* name;      // the long name, without "--"
    char shortName;        // or 0
    const char* valueName; // the value's name in the help, or nullptr: no value
    unsigned commands;     // the commands it belongs to (TCommand bits)
    const char* help;      // lines after the first begin with "\n"
};

std::span<const TOptionDeclaration> OptionTable() noexcept;

struct TCommandDeclaration {
    TCommand command;
    const char* summary; // one line, for the completions
};

// Every command, in the order the help lists them.
std::span<const TCommandDeclaration> CommandTable() noexcept;

// "encrypt", "key new": as the user types it.
const char* CommandName(TCommand command);

struct TOptions {
    std::optional<std::filesystem::path> input; // none: standard input
    std::optional<std::filesystem::path> output;
    std::optional<std::filesystem::path> keyFile;
    std::optional<std::filesystem::path> fromKeyFile; // recrypt: the key of the old texts
    std::optional<std::string> codePage;
    std::optional<TFormatRule> format;
    bool binary = false;
};

struct TParsedCommandLine {
    enum class TAction { Run, Help, Version } action = TAction::Run;
    TCommand command = TCommand::Encrypt;
    TOptions options;
};

// Parses the whole command line the GNU way: options anywhere, "--" ends them.
// Throws ECommandLine with TCommandLineError::Usage.
TParsedCommandLine ParseCommandLine(int argc, char** argv);

std::string HelpText();

} // namespace tavo::cli
