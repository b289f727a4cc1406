// SPDX-License-Identifier: MIT
#pragma once
// The command line's options, each declared once: getopt's table, the check that
// an option belongs to its command, the help and the completions come from here.
#include "cli/env_names.h"
#include "formats/text_format.h"
#include "syntax/syntax.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavo::cli {

enum class TCommand : std::uint16_t {
    Encrypt = 1,
    Decrypt = 2,
    KeyNew = 4,
    KeyCheck = 8,
    Recrypt = 16,
    Values = 32,
    Get = 64,
    Set = 128,
    Edit = 256,
    Exec = 512,
    KeyRotate = 1024,
    KeyList = 2048,
    KeyRetire = 4096,
    Scan = 8192,
};
constexpr unsigned CommandBit(TCommand command) {
    return static_cast<unsigned>(command);
}
inline constexpr unsigned kAllCommands = 16383;
inline constexpr unsigned kStreamCommands = 1 | 2 | 16; // they read an input and write an output
// They work on the values of a settings file.
inline constexpr unsigned kSettingsCommands = 16 | 32 | 64 | 128 | 256 | 512;
inline constexpr unsigned kTextCommands = kStreamCommands | kSettingsCommands; // plain texts
// They look for old-format values under the names given.
inline constexpr unsigned kNameCommands = 16 | 32 | 256 | 512 | 4096 | 8192;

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
    // The settings-file commands.
    std::optional<syntax::TSyntax> syntax;
    std::vector<std::string> names;            // --name patterns
    std::string entryName;                     // get, set: NAME
    std::vector<std::string> command;          // exec: COMMAND and its arguments
    std::string keyId;                         // key retire: ID
    TEnvNames envNames = TEnvNames::AsWritten; // exec: the variables' names
    std::vector<std::filesystem::path> files;  // key retire, scan: the files and folders to look in
    // scan
    std::vector<std::string> excludes; // --exclude patterns
    std::vector<std::string> failOn;   // --fail-on: legacy, sealed, malformed, unknown, key:ID
    bool verbose = false;
    bool json = false;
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
