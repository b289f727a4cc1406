// SPDX-License-Identifier: MIT
#pragma once
// What the three shells' completions are made from: the commands as they are typed,
// the options each takes, what their values and operands are completed with.
#include "cli/command_table.h"
#include "cli/options.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavo::cli::completion {

// What an operand is completed with; the scripts index tables of their own by it.
enum class TOperandKind { None, File, EntryName, KeyId };

// A command as the completions see it: one of the table's, or a first word with
// second words ("key") before its second word is typed.
struct TCompleted {
    std::string first, second; // second: "" for a one-word command and for a group
    std::string id;            // "encrypt", "key_new", "key": a name in the scripts
    std::string summary;
    unsigned commands = 0; // the one command, or all of the group's
    bool isGroup = false;
    bool runsCommand = false; // operand 1 is a COMMAND to run: the words after are its
    // Operands 0 and 1, and every later one.
    TOperandKind operands[3] = {TOperandKind::None, TOperandKind::None, TOperandKind::None};
};

// The table's visible commands in its order, each group after its last command.
std::vector<TCompleted> Completed();
// The first words, in the order of the table, each once.
std::vector<std::string> FirstWords();
// The first words that take a second word.
std::vector<std::string> GroupWords();

// Whether the option is offered for it: for a group, only one that all its commands
// take.
bool Offers(const TOptionDeclaration& declared, const TCompleted& command);

// What an option's value is completed with.
enum class TValue { None, File, CodePage, Choices, Other };
TValue ValueOf(const TOptionDeclaration& declared);
// The words of a TValue::Choices value.
std::vector<std::string> Choices(const TOptionDeclaration& declared);

// The help up to its first ";", on one line: enough to tell the options apart.
std::string Summary(const TOptionDeclaration& declared);
// The options that take a value, which the command finders skip, with separator
// between them.
std::string OptionsWithValues(std::string_view separator);
// The ids of the commands that run a COMMAND given after their FILE.
std::vector<std::string> RunnerIds();
// The options with a value that the entry names are read under (--syntax,
// --code-page), which the completions pass on to the hidden command.
std::vector<std::string> NamesOptions();
// The hidden command that prints a settings file's entry names, and the one that
// lists the kept keys, as typed.
inline const char* NamesCommand() {
    return CommandName(TCommand::CompleteNames);
}
inline const char* KeyListCommand() {
    return CommandName(TCommand::KeyList);
}

// Each character of special with prefix before it.
std::string Replaced(std::string_view text, std::string_view special, std::string_view prefix);
// Inside '…' in every shell.
std::string SingleQuoted(std::string_view text);
std::string Joined(const std::vector<std::string>& words, std::string_view separator);

// The kept keys' ids, as 'key list' shows them below its heads and the current
// key: an awk program over its output.
inline constexpr const char* kKeyIdsAwk =
    R"(NR > 2 && length($1) == 16 && $1 ~ /^[0-9a-f]+$/ { print $1 })";

} // namespace tavo::cli::completion
