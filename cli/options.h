// SPDX-License-Identifier: MIT
#pragma once
// The command line's options, each declared once: getopt's table, the check that
// an option belongs to its command, the help and the completions come from here.
#include "cli/env_names.h"
#include "crypt/exceptions.h"
#include "formats/text_format.h"
#include "syntax/syntax.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavo::cli {

// The commands, in the order of the command table (cli/command_table.h), which
// declares each one's words, operands and runner.
enum class TCommand : std::uint8_t {
    Encrypt,
    Decrypt,
    Recrypt,
    Values,
    Get,
    Set,
    Edit,
    Exec,
    KeyNew,
    KeyCheck,
    KeyRotate,
    KeyList,
    KeyRetire,
    Scan,
    CompleteNames, // hidden: the entry names a shell's completion offers
};
inline constexpr std::size_t kCommandCount = 15;

constexpr unsigned CommandBit(TCommand command) {
    return 1u << static_cast<unsigned>(command);
}
// The set of the commands given, as the option table's masks hold them.
template <typename... TCommands> constexpr unsigned Commands(TCommands... commands) {
    return (0u | ... | CommandBit(commands));
}
inline constexpr unsigned kAllCommands = (1u << kCommandCount) - 1;
// They read an input and write an output.
inline constexpr unsigned kStreamCommands =
    Commands(TCommand::Encrypt, TCommand::Decrypt, TCommand::Recrypt);
// They work on the values of a settings file.
inline constexpr unsigned kSettingsCommands =
    Commands(TCommand::Recrypt, TCommand::Values, TCommand::Get, TCommand::Set, TCommand::Edit,
             TCommand::Exec);
inline constexpr unsigned kTextCommands = kStreamCommands | kSettingsCommands; // plain texts
// They look for old-format values under the names given.
inline constexpr unsigned kNameCommands =
    Commands(TCommand::Recrypt, TCommand::Values, TCommand::Edit, TCommand::Exec,
             TCommand::KeyRetire, TCommand::Scan);

// --fail-on's words, beside key:ID.
inline constexpr const char* kFailOnWords[] = {"legacy", "sealed", "malformed", "unknown"};

struct TOptionDeclaration {
    const char* name;      // the long name, without "--"
    char shortName;        // or 0
    const char* valueName; // the value's name in the help, or nullptr: no value
    unsigned commands;     // the commands it belongs to (TCommand bits)
    const char* help;      // lines after the first begin with "\n"
};

std::span<const TOptionDeclaration> OptionTable() noexcept;

struct TOptions {
    std::optional<std::filesystem::path> input; // none: standard input
    std::optional<std::filesystem::path> output;
    std::optional<std::filesystem::path> keyFile;
    std::optional<std::filesystem::path> fromKeyFile; // recrypt: the key of the old texts
    std::optional<std::string> codePage;
    std::optional<TFormatRule> format;
    bool binary = false;
    bool utf8 = false; // plain text in UTF-8 on every stream, also on Windows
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

// Fails as wrong usage, with the hint to --help on a line of its own.
[[noreturn]] void UsageError(const TText& message);

} // namespace tavo::cli
