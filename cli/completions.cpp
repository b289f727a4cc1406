// SPDX-License-Identifier: MIT
#include "cli/completion_model.h"

#include "formats/text_format.h"
#include "syntax/syntax.h"

#include <algorithm>

namespace tavo::cli::completion {

namespace {

// Works out from the command and option tables what a completion script needs to know: the
// commands and groups, the options offered for each, and what completes a value or an operand.
// Completed is the base: it turns the visible rows into entries and adds one for each group, and
// FirstWords, GroupWords and RunnerIds are computed from its result. Nothing is cached, so the
// functions can be called in any order. The last three functions quote and join words for the
// script text.
std::vector<std::string> WordsOf(std::string_view words) {
    const auto space = words.find(' ');
    if (space == std::string_view::npos)
        return {std::string(words)};
    return {std::string(words.substr(0, space)), std::string(words.substr(space + 1))};
}

void SetOperands(TCompleted& completed, const TOperands& operands) {
    using enum TOperandKind;
    // atMost is a count and at a position from 0: an atMost of 1 gives File, None, None, and
    // kAnyCount gives File three times.
    const auto files = [&](std::size_t at) { return operands.atMost > at ? File : None; };
    switch (operands.use) {
    case TOperandUse::None:
        break;
    // Only the flag sets this use apart; its operands are then filled like those of the plain file
    // uses.
    case TOperandUse::InputAndCommand:
        completed.runsCommand = true;
        [[fallthrough]];
    case TOperandUse::Input:
    case TOperandUse::Paths:
        completed.operands[0] = files(0);
        completed.operands[1] = files(1);
        completed.operands[2] = files(2);
        break;
    case TOperandUse::InputAndName:
        completed.operands[0] = File;
        completed.operands[1] = EntryName;
        break;
    case TOperandUse::KeyIdAndPaths:
        // atMost counts the key id too, so the paths are tested from position 1 and not from 0.
        completed.operands[0] = KeyId;
        completed.operands[1] = files(1);
        completed.operands[2] = files(2);
        break;
    }
}

} // namespace

std::vector<TCompleted> Completed() {
    std::vector<TCompleted> completed;
    const auto visible = CommandTable();
    // Iterators are used because the end of a group is found by looking at the row after this one.
    for (auto row = visible.begin(); row != visible.end(); ++row) {
        if (!row->summary)
            continue;
        const std::vector<std::string> words = WordsOf(row->words);
        TCompleted command{words[0], words.size() > 1 ? words[1] : "", "", row->summary,
                           CommandBit(row->command)};
        // "key new" gives first "key", second "new" and id "key_new"; the id of a one-word command
        // is the word itself.
        command.id = command.first + (command.second.empty() ? "" : "_" + command.second);
        SetOperands(command, row->operands);
        completed.push_back(command);
        // A group ends where the next row begins with another word or the table ends. Its rows
        // must therefore stand together, or each run of them would add a group entry, and the last
        // must be visible, because hidden rows are skipped before this test.
        const bool groupEnds =
            !command.second.empty() &&
            (row + 1 == visible.end() || WordsOf((row + 1)->words)[0] != command.first);
        if (!groupEnds)
            continue;
        // The group's own entry: its second words, as the table has them.
        TCompleted group{command.first, "", command.first, "", 0};
        std::vector<std::string> seconds;
        for (const TCompleted& member : completed)
            if (member.first == group.first && !member.second.empty()) {
                seconds.push_back(member.second);
                // The group starts with no bits and gathers those of its members: commands with
                // bits 2 and 4 give 6, the set that Offers then tests as a whole.
                group.commands |= member.commands;
            }
        group.summary = Joined(seconds, ", ");
        group.isGroup = true;
        completed.push_back(group);
    }
    return completed;
}

std::vector<std::string> FirstWords() {
    std::vector<std::string> words;
    for (const TCompleted& command : Completed())
        if (std::find(words.begin(), words.end(), command.first) == words.end())
            words.push_back(command.first);
    return words;
}

std::vector<std::string> GroupWords() {
    // A group's own entry has an empty second word, so the name comes from its members; the first
    // one adds it and the others find it there.
    std::vector<std::string> words;
    for (const TCompleted& command : Completed())
        if (!command.second.empty() &&
            std::find(words.begin(), words.end(), command.first) == words.end())
            words.push_back(command.first);
    return words;
}

bool Offers(const TOptionDeclaration& declared, const TCompleted& command) {
    // True when the command's bits are all among the option's. For a group with bits 6, an option
    // with bits 14 is offered, while one with bits 2 is not, since 14 & 6 is 6 but 2 & 6 is 2.
    return (declared.commands & command.commands) == command.commands;
}

TValue ValueOf(const TOptionDeclaration& declared) {
    if (!declared.valueName)
        return TValue::None;
    const std::string_view name = declared.name;
    if (std::string_view(declared.valueName) == "FILE")
        return TValue::File;
    // Must come before the last test: Choices has no words for this option, so it would end up as
    // Other.
    if (name == "code-page")
        return TValue::CodePage;
    return Choices(declared).empty() ? TValue::Other : TValue::Choices;
}

std::vector<std::string> Choices(const TOptionDeclaration& declared) {
    const std::string_view name = declared.name;
    // An option without a branch below keeps this list empty, which ValueOf reads as Other.
    std::vector<std::string> words;
    if (name == "format")
        for (TFormatRule rule : kFormatRules)
            words.emplace_back(FormatRuleName(rule));
    if (name == "syntax")
        for (syntax::TSyntax syntax : syntax::kSyntaxes)
            words.emplace_back(syntax::SyntaxName(syntax));
    // A spelling is kept only if EnvNamesNamed knows it, so one that is no longer accepted drops
    // out of the completions as well.
    if (name == "env-names")
        for (const char* rule : {"as-written", "upper"})
            if (EnvNamesNamed(rule))
                words.emplace_back(rule);
    if (name == "fail-on") {
        words.assign(std::begin(kFailOnWords), std::end(kFailOnWords));
        words.emplace_back("key:");
    }
    return words;
}

std::string Summary(const TOptionDeclaration& declared) {
    std::string summary;
    // The help must not be null. "one\ntwo; three" gives "one two".
    for (const char* c = declared.help; *c && *c != ';'; ++c)
        summary += *c == '\n' ? ' ' : *c;
    return summary;
}

std::string OptionsWithValues(std::string_view separator) {
    std::vector<std::string> words;
    for (const TOptionDeclaration& declared : OptionTable()) {
        if (!declared.valueName)
            continue;
        // Long and short spellings are separate words, so with " | " between them they read
        // "--name | -n", which is a shell case pattern.
        words.push_back(std::string("--") + declared.name);
        if (declared.shortName)
            words.push_back(std::string("-") + declared.shortName);
    }
    return Joined(words, separator);
}

std::vector<std::string> RunnerIds() {
    std::vector<std::string> ids;
    for (const TCompleted& command : Completed())
        if (command.runsCommand)
            ids.push_back(command.id);
    return ids;
}

std::vector<std::string> NamesOptions() {
    // Not those every command takes (--key-file): the names are read without a key.
    const unsigned names = CommandBit(TCommand::CompleteNames);
    std::vector<std::string> words;
    // An option is included through its bit for CompleteNames, so one newly given to that command
    // in the table is passed on without a change here.
    for (const TOptionDeclaration& declared : OptionTable())
        if (declared.valueName && (declared.commands & names) &&
            declared.commands != kAllCommands) {
            words.push_back(std::string("--") + declared.name);
            if (declared.shortName)
                words.push_back(std::string("-") + declared.shortName);
        }
    return words;
}

std::string Replaced(std::string_view text, std::string_view special, std::string_view prefix) {
    std::string result;
    for (const char c : text) {
        if (special.find(c) != std::string_view::npos)
            result += prefix;
        result += c;
    }
    return result;
}

std::string SingleQuoted(std::string_view text) {
    std::string result = "'";
    // Nothing can be escaped inside a shell's single quotes, so a quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

std::string Joined(const std::vector<std::string>& words, std::string_view separator) {
    std::string joined;
    // The separator is written only once there is text before it, so an empty list gives an empty
    // string.
    for (const std::string& word : words)
        joined += (joined.empty() ? "" : std::string(separator)) + word;
    return joined;
}

} // namespace tavo::cli::completion
