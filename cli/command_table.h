// SPDX-License-Identifier: MIT
#pragma once
// The commands of tavocrypt-cli, each declared once: its words, its summary, its
// operands and its runner. The parser, the dispatch, the messages about commands and
// the shells' completions are made from this table; which options a command takes
// is the option table's (cli/options.h).
#include "cli/options.h"

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace tavo::cli {

// How a command's operands land in TOptions.
enum class TOperandUse {
    None,            // key new, key check, ...
    Input,           // FILE: the input ("-" standard input for the stream commands)
    InputAndName,    // FILE NAME: the input and the entry's name
    InputAndCommand, // FILE COMMAND [ARG...]: the input and the command to run
    Paths,           // PATH...: the files and folders
    KeyIdAndPaths,   // ID [PATH...]: the key id and the files and folders
};

inline constexpr std::size_t kAnyCount = std::numeric_limits<std::size_t>::max();

struct TOperands {
    std::size_t needs = 0;
    std::size_t atMost = 0;
    // What "'{command}' needs {what}" says is missing (marked for the catalogue).
    const char* needsWhat = nullptr;
    TOperandUse use = TOperandUse::None;
};

struct TCommandDeclaration {
    TCommand command;
    const char* words; // "encrypt", "key new": as the user types them
    // As failures say it: "cannot {verb}: ...", marked for the catalogue where
    // translated.
    const char* verb;
    const char* summary; // one line, for the completions; nullptr: a hidden command
    TOperands operands;
    int (*run)(const TOptions& options); // returns the exit status or throws
};

// Every command, in the order of TCommand, which is the order the help lists them.
std::span<const TCommandDeclaration> CommandTable() noexcept;
const TCommandDeclaration& DeclarationOf(TCommand command) noexcept;

// The words typed for it: "encrypt", "key new".
const char* CommandName(TCommand command) noexcept;

// The command that the operands begin with, and how many words it takes; throws
// wrong usage naming what is missing or the command meant.
const TCommandDeclaration& CommandOf(const std::vector<std::string>& operands,
                                     std::size_t& commandWords);

// Whether the words so far (a command's words and its operands) are those of a
// command whose next word is a COMMAND to run, whose options are its own.
bool CommandFollows(const std::vector<std::string>& operands);

// Checks the command's operands (those after its words) and puts them in options.
void TakeOperands(const TCommandDeclaration& declared, std::span<const std::string> operands,
                  TOptions& options);

// How far apart two words are: insertions, deletions, changes and swaps of two
// neighbours, each one step.
std::size_t EditDistance(std::string_view a, std::string_view b);
// The closest of the words, where it is close enough to be the one meant (one step
// in a short word, two in a longer one); empty where none is, or two are as close.
std::string_view Closest(std::string_view typed, const std::vector<std::string_view>& words);

} // namespace tavo::cli
