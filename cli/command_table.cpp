// SPDX-License-Identifier: MIT
#include "cli/command_table.h"

#include "cli/commands.h"
#include "i18n/messages.h"
#include "platform/file.h" // names in UTF-8 as paths, also on Windows

#include <algorithm>
#include <iterator>
#include <string_view>

namespace tavo::cli {

namespace {

// Holds the table of commands and turns the words typed into a command and its options. CommandOf
// finds the row by the first word and leaves the second word of a group such as key to
// SecondWordOf; TakeOperands then checks how many words are left against the row and stores them
// in TOptions. Words that fit no row end in a usage error, which names the command meant where
// Closest finds one. The rows stand in the order of TCommand, as DeclarationOf uses a command's
// value as the index.
constexpr TOperands kStream{0, 1, nullptr, TOperandUse::Input};
constexpr TOperands kNone{0, 0, nullptr, TOperandUse::None};
constexpr TOperands kSettingsFile{1, 1, N_("a settings file: FILE"), TOperandUse::Input};
constexpr TOperands kFileAndName{2, 2, N_("a settings file and an entry's name: FILE NAME"),
                                 TOperandUse::InputAndName};

// At most one space in a command's words: what stands before it is the group, what follows is the
// second word. A row without a summary still runs when typed in full, but is neither listed nor
// suggested.
constexpr TCommandDeclaration kCommandTable[] = {
    // TRANSLATORS: the commands are verbs in "cannot {verb}: {reason}"; the words
    // typed stay English.
    {TCommand::Encrypt, "encrypt", N_("encrypt"), "encrypt a file or standard input", kStream,
     RunEncrypt},
    {TCommand::Decrypt, "decrypt", N_("decrypt"), "decrypt a file or standard input", kStream,
     RunDecrypt},
    {TCommand::Recrypt, "recrypt", N_("recrypt"),
     "encrypt stored cipher texts again, sealed or under a new key", kStream, RunRecrypt},
    {TCommand::Values, "values", N_("list the values"),
     "list the cipher-text values of a settings file", kSettingsFile, RunValues},
    {TCommand::Get, "get", N_("get"), "print the plain text of one value of a settings file",
     kFileAndName, RunGet},
    {TCommand::Set, "set", N_("set"), "encrypt a value into an entry of a settings file",
     kFileAndName, RunSet},
    {TCommand::Edit, "edit", N_("edit"),
     "edit a settings file with its cipher-text values decrypted", kSettingsFile, RunEdit},
    {TCommand::Exec,
     "exec",
     N_("exec"),
     "run a command with a settings file's entries in its environment",
     {2, kAnyCount, N_("a settings file and a command: FILE [--] COMMAND [ARG...]"),
      TOperandUse::InputAndCommand},
     RunExec},
    {TCommand::KeyNew, "key new", "key new", "create a new random key file", kNone, RunKeyNew},
    {TCommand::KeyCheck, "key check", "key check",
     "say whether the key is usable, where it is from, and its id", kNone, RunKeyCheck},
    {TCommand::KeyRotate, "key rotate", "key rotate",
     "make a new current key and keep the one it replaces", kNone, RunKeyRotate},
    {TCommand::KeyList, "key list", "key list", "list the current key and the kept keys, by id",
     kNone, RunKeyList},
    {TCommand::KeyRetire,
     "key retire",
     "key retire",
     "remove a kept key that no named file uses",
     {1, kAnyCount, N_("the id of the kept key to retire: ID [FILE...]"),
      TOperandUse::KeyIdAndPaths},
     RunKeyRetire},
    {TCommand::Scan,
     "scan",
     "scan",
     "find every stored cipher text in files and folders",
     {1, kAnyCount, N_("the files or folders to scan: PATH..."), TOperandUse::Paths},
     RunScan},
    // Asked by the completions alone: whatever it is given, it prints names or nothing.
    {TCommand::CompleteNames,
     "__complete-names",
     "__complete-names",
     nullptr,
     {0, kAnyCount, nullptr, TOperandUse::Input},
     RunCompleteNames},
};

// A row out of place would make DeclarationOf return another command's row; here it stops the
// build, as does a number of rows other than kCommandCount.
constexpr bool InTheOrderOfTheCommands() {
    for (std::size_t at = 0; at < std::size(kCommandTable); ++at)
        if (static_cast<std::size_t>(kCommandTable[at].command) != at)
            return false;
    return std::size(kCommandTable) == kCommandCount;
}
static_assert(InTheOrderOfTheCommands(), "one row a command, in the order of TCommand");

std::string_view FirstWord(std::string_view words) {
    // Without a space find gives npos, and substr then takes the whole word: "scan" stays "scan",
    // "key rotate" gives "key".
    return words.substr(0, words.find(' '));
}

std::string_view SecondWord(std::string_view words) {
    const auto space = words.find(' ');
    // Empty means a command of one word; CommandFollows and CommandOf count on that.
    return space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
}

// "'new', 'check', 'rotate', 'list' or 'retire'"
TText Choices(const std::vector<std::string_view>& words) {
    TText choices = "'" + std::string(words.front()) + "'";
    // Each round puts the text so far into a larger message, so a translation decides how the
    // parts join. Three words go from 'a' to 'a', 'b' and then to 'a', 'b' or 'c'. The list must
    // not be empty.
    for (std::size_t at = 1; at < words.size(); ++at)
        choices = Message(
            at + 1 < words.size() ? N_("{choices}, {next}") : N_("{choices} or {last}"),
            {{"choices", choices},
             {at + 1 < words.size() ? "next" : "last", "'" + std::string(words[at]) + "'"}});
    return choices;
}

[[noreturn]] void UnknownCommand(const std::string& typed, std::string_view meant) {
    if (meant.empty())
        UsageError(Message("unknown command '{command}'", {{"command", typed}}));
    UsageError(Message("unknown command '{command}'; did you mean '{meant}'?",
                       {{"command", typed}, {"meant", meant}}));
}

[[noreturn]] void CommandMissing() {
    // Every command, as the table lists them: the words typed stay English.
    std::string commands;
    for (const TCommandDeclaration& declared : kCommandTable)
        if (declared.summary)
            commands += (commands.empty() ? "" : ", ") + std::string(declared.words);
    UsageError(Message("a command is missing: one of {commands}", {{"commands", commands}}));
}

// "key rotate": the second word is one of the group's, else the one meant is told.
const TCommandDeclaration& SecondWordOf(const std::vector<std::string>& operands) {
    const std::string& first = operands[0];
    std::vector<std::string_view> seconds;
    // CommandOf comes here only when a row has this first word and a second one, so seconds has at
    // least one word by the end of an unsuccessful search.
    for (const TCommandDeclaration& declared : kCommandTable) {
        if (FirstWord(declared.words) != first)
            continue;
        if (operands.size() > 1 && SecondWord(declared.words) == operands[1])
            return declared;
        seconds.push_back(SecondWord(declared.words));
    }
    // "key rotat" is one step from "rotate" and gets "did you mean 'key rotate'". "key" alone, or
    // a second word close to none, gets the list of choices.
    const std::string_view meant =
        operands.size() > 1 ? Closest(operands[1], seconds) : std::string_view();
    if (meant.empty())
        UsageError(Message("'{command}' needs {choices}",
                           {{"command", first}, {"choices", Choices(seconds)}}));
    UnknownCommand(first + " " + operands[1], first + " " + std::string(meant));
}

} // namespace

std::span<const TCommandDeclaration> CommandTable() noexcept {
    return kCommandTable;
}

const TCommandDeclaration& DeclarationOf(TCommand command) noexcept {
    return kCommandTable[static_cast<std::size_t>(command)];
}

const char* CommandName(TCommand command) noexcept {
    return DeclarationOf(command).words;
}

// The fewest steps from a to b, where a step adds, drops or changes a character or swaps two
// neighbours: "sacn" is one step from "scan". The cost grows with the product of the lengths.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    // Three rows of the table of distances between the prefixes.
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    // From an empty prefix of a, the first j characters of b take j additions.
    for (std::size_t j = 0; j <= b.size(); ++j)
        last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // To an empty prefix of b, i characters have to be dropped.
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
            // Two neighbours swapped: one step more than the distance before both, which is two
            // rows up and two columns back. That is why before is kept.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // The rows move up: last becomes before, the new row becomes last, and the oldest is left
        // to be overwritten.
        before.swap(last);
        last.swap(row);
    }
    // The newest row is in last after the swaps. With an empty a the loop never ran, and this is
    // the length of b.
    return last[b.size()];
}

// The closest of the words, where it is close enough to be the one meant: one step
// in a short word, two in a longer one; none where two are as close, as a guess
// between them would be a coin's.
std::string_view Closest(std::string_view typed, const std::vector<std::string_view>& words) {
    std::string_view closest;
    std::size_t best = kAnyCount;
    bool tied = false;
    for (std::string_view word : words) {
        const std::size_t distance = EditDistance(typed, word);
        // The limit goes by the length of the listed word, not the typed one: one step for "exec",
        // two for "values".
        if (distance > best || distance > (word.size() > 4 ? 2u : 1u))
            continue;
        // A closer word ends an earlier tie. "xet" is one step from both "get" and "set", so the
        // tie stands and nothing is suggested.
        tied = distance == best;
        best = distance;
        closest = word;
    }
    return tied ? std::string_view() : closest;
}

// True only when the words so far are the command's own and exactly one operand: "exec app.env"
// is, "exec" alone or with two operands is not. The next word then begins the command to run.
bool CommandFollows(const std::vector<std::string>& operands) {
    for (const TCommandDeclaration& declared : kCommandTable) {
        if (declared.operands.use != TOperandUse::InputAndCommand)
            continue;
        const std::string_view second = SecondWord(declared.words);
        const std::size_t words = second.empty() ? 1 : 2;
        if (operands.size() == words + 1 && operands[0] == FirstWord(declared.words) &&
            (second.empty() || operands[1] == second))
            return true;
    }
    return false;
}

const TCommandDeclaration& CommandOf(const std::vector<std::string>& operands,
                                     std::size_t& commandWords) {
    if (operands.empty())
        CommandMissing();
    const std::string& first = operands[0];
    std::vector<std::string_view> firstWords;
    for (const TCommandDeclaration& declared : kCommandTable) {
        const std::string_view word = FirstWord(declared.words);
        if (word == first) {
            // Tells the caller how many words the command took. The first row with this word
            // settles whether it is one or two, so a word cannot be both a command and a group.
            commandWords = SecondWord(declared.words).empty() ? 1 : 2;
            return commandWords == 1 ? declared : SecondWordOf(operands);
        }
        // Each first word goes in once. "key" begins several rows, and entered twice it would tie
        // with itself in Closest, so that "kye" would get no suggestion.
        if (declared.summary &&
            std::find(firstWords.begin(), firstWords.end(), word) == firstWords.end())
            firstWords.push_back(word);
    }
    UnknownCommand(first, Closest(first, firstWords));
}

// rest is what follows the command's own words. The counts are checked before anything is stored,
// so the indexes below stay within it.
void TakeOperands(const TCommandDeclaration& declared, std::span<const std::string> rest,
                  TOptions& options) {
    const std::string command = declared.words;
    const TOperands& operands = declared.operands;
    if (rest.size() < operands.needs)
        UsageError(Message("'{command}' needs {what}",
                           {{"command", command}, {"what", Message(operands.needsWhat)}}));
    // The message names the first word too many. Rows that need nothing but have a limit take one
    // input, hence rest[1].
    if (rest.size() > operands.atMost)
        UsageError(
            operands.atMost == 0 ? Message("unexpected '{operand}' after '{command}'",
                                           {{"operand", rest.front()}, {"command", command}})
            : operands.needs == 0
                ? Message("one input at most: '{operand}' is one too many", {{"operand", rest[1]}})
                : Message("'{operand}' is one operand too many for '{command}'",
                          {{"operand", rest[operands.atMost]}, {"command", command}}));
    // The uses that return have no input: their words are paths, or an id and paths. Those that
    // break go on to take the first word as the input.
    switch (operands.use) {
    case TOperandUse::None:
        return;
    case TOperandUse::Paths:
        std::transform(rest.begin(), rest.end(), std::back_inserter(options.files),
                       platform::PathFromText);
        return;
    case TOperandUse::KeyIdAndPaths:
        options.keyId = rest[0];
        std::transform(rest.begin() + 1, rest.end(), std::back_inserter(options.files),
                       platform::PathFromText);
        return;
    case TOperandUse::InputAndName:
        options.entryName = rest[1];
        break;
    case TOperandUse::InputAndCommand:
        // "exec app.env make all" keeps "make" and "all" as the command, with app.env as the
        // input.
        options.command.assign(rest.begin() + 1, rest.end());
        break;
    case TOperandUse::Input:
        break;
    }
    // For a stream command "-" leaves the input unset, as no operand does, and that means standard
    // input. For the other commands "-" is taken as a file's name.
    if (!rest.empty() &&
        (rest.front() != "-" || (CommandBit(declared.command) & kStreamCommands) == 0))
        options.input = platform::PathFromText(rest.front());
}

} // namespace tavo::cli
