// SPDX-License-Identifier: MIT
// The fish completion, made from the command and option tables.
#include "cli/completion_model.h"
#include "cli/completions.h"

namespace tavo::cli {

namespace {

using namespace completion;

// The script's functions, around the options that take a value and the groups.
constexpr const char* kFishHead =
    R"-(# fish completion for tavocrypt-cli, made from its command and option tables when
# it was built.

# The words before the cursor that are neither an option nor an option's value.
function __tavocrypt_cli_words
    set -l skip 0
    for word in (commandline -opc)[2..-1]
        if test $skip = 1
            set skip 0
            continue
        end
        switch $word
            case )-";

// Follows the list of options that take a value, which fills the case left open just before. That
// case has to stay ahead of '-*': fish runs the first case that matches, and without skip an
// option's value would be echoed as a command word.
constexpr const char* kFishMiddle = R"-(
                set skip 1
            case '-*'
            case '*'
                echo $word
        end
    end
end

# The command's name ("encrypt", "key_new"; "key" before key's second word), then
# its operands, one a line.
function __tavocrypt_cli_command
    set -l words (__tavocrypt_cli_words)
    if contains -- "$words[1]" )-";

// Joins a group's word to its second word once both are typed: "key new x" gives key_new and x,
// while "key" alone stays key. The piece ends where the runner ids go; from the command and two
// operands on (three parts), __tavocrypt_cli_for then offers no options for those commands.
constexpr const char* kFishTail = R"-(; and test (count $words) -ge 2
        set words[1] $words[1]_$words[2]
        set -e words[2]
    end
    for word in $words
        echo $word
    end
end

# Whether the command typed is one of the arguments; before a command, the options
# of encrypt are offered.
function __tavocrypt_cli_for
    set -l parts (__tavocrypt_cli_command)
    set -l command $parts[1]
    test -n "$command"; or set command encrypt
    contains -- $command $argv; and not __tavocrypt_cli_in_command
end

# Whether the words are those after the FILE and COMMAND of a command that runs one,
# which are that command's.
function __tavocrypt_cli_in_command
    set -l parts (__tavocrypt_cli_command)
    test (count $parts) -ge 3; and contains -- "$parts[1]" )-";

// An option and its value are echoed as two lines, so the command substitution in
// __tavocrypt_cli_entry_names hands them on as two arguments. take is what carries the wish for
// the value over to the next word.
constexpr const char* kFishOptionsHead = R"-(
end

# The options the entry names are read under, as typed.
function __tavocrypt_cli_forwarded
    set -l take 0
    for word in (commandline -opc)[2..-1]
        if test $take = 1
            echo $word
            set take 0
            continue
        end
        switch $word
            case )-";

// The case opened at the end holds the same options with the value in one word, as --name=value;
// it leaves take alone, because the word after it is not a value.
constexpr const char* kFishOptionsMiddle = R"-(
                echo $word
                set take 1
            case )-";

// __tavocrypt_cli_at takes the command itself off the count: with a command and one operand typed,
// parts is 2 and typed is 1, which matches "1" but neither "0" nor "2+".
constexpr const char* kFishOptionsTail = R"-(
                echo $word
        end
    end
end

# Whether the command is the first argument and as many operands as the second
# says are typed ("2+": two or more).
function __tavocrypt_cli_at
    set -l parts (__tavocrypt_cli_command)
    test "$parts[1]" = $argv[1]; or return 1
    set -l typed (math (count $parts) - 1)
    switch $argv[2]
        case '*+'
            test $typed -ge (string trim -r -c + -- $argv[2])
        case '*'
            test $typed -eq $argv[2]
    end
end

function __tavocrypt_cli_needs_command
    test (count (__tavocrypt_cli_words)) -eq 0
end

function __tavocrypt_cli_needs_second
    set -l words (__tavocrypt_cli_words)
    test (count $words) -eq 1; and test "$words[1]" = $argv[1]
end

# The entries of the settings file typed first (a leading ~ is the home), as the
# program itself reads them under the options given for them.
function __tavocrypt_cli_entry_names
    set -l parts (__tavocrypt_cli_command)
    set -l program (commandline -opc)[1]
    set -l file (string replace -r -- '^~(?=/|$)' $HOME $parts[2])
    $program )-";

// The -- keeps a file name that starts with a dash from being read as an option, and error output
// is dropped so that it does not land in the prompt.
constexpr const char* kFishNamesTail = R"-( (__tavocrypt_cli_forwarded) -- $file 2>/dev/null
end

# The kept keys, which key retire takes.
function __tavocrypt_cli_key_ids
    set -l program (commandline -opc)[1]
    $program )-";

// The condition is quoted whole, so fish runs it each time it completes and not once when the
// script is loaded. The rest goes in as it stands: callers quote what needs it.
std::string Line(const std::string& condition, const std::string& rest) {
    return "complete -c tavocrypt-cli -n " + SingleQuoted(condition) + " " + rest + "\n";
}

// The commands, and after a group's word its second words.
std::string CommandLines(const std::vector<TCompleted>& commands) {
    std::string script;
    // An entry without a second word is offered while no word is typed, the others after their
    // group's word: key and new give the condition '__tavocrypt_cli_needs_second key' with -a new.
    for (const TCompleted& command : commands)
        script += Line(command.second.empty() ? "__tavocrypt_cli_needs_command"
                                              : "__tavocrypt_cli_needs_second " + command.first,
                       "-a " + (command.second.empty() ? command.first : command.second) + " -d " +
                           SingleQuoted(command.summary));
    return script;
}

// What each TOperandKind is completed with.
constexpr const char* kOperandActions[] = {nullptr, "-F", "-a '(__tavocrypt_cli_entry_names)'",
                                           "-a '(__tavocrypt_cli_key_ids)'"};

// Positions 0 and 1 ask for exactly that many typed operands; the last becomes "2+" and so serves
// the third operand and those after it. command.id has to be spelled as __tavocrypt_cli_command
// prints it, such as key_new, or the line never applies.
std::string OperandLines(const TCompleted& command) {
    std::string script;
    for (std::size_t at = 0; at < 3; ++at) {
        // The enumerator's value is the index, so the table must keep the order of TOperandKind
        // and gain an entry with each new kind. A null entry writes no line.
        const char* action = kOperandActions[static_cast<std::size_t>(command.operands[at])];
        if (action)
            script += Line("__tavocrypt_cli_at " + command.id + " " + std::to_string(at) +
                               (at == 2 ? "+" : ""),
                           action);
    }
    return script;
}

std::string OptionLine(const TOptionDeclaration& declared,
                       const std::vector<TCompleted>& commands) {
    // The ids of the commands that offer the option become the arguments of one condition, so an
    // option shared by several commands still takes a single line.
    std::string condition = "__tavocrypt_cli_for";
    for (const TCompleted& command : commands)
        if (Offers(declared, command))
            condition += " " + command.id;
    // With no id added, the condition would compare the command with an empty list and never hold,
    // so the option is left out.
    if (condition == "__tavocrypt_cli_for")
        return "";
    std::string line;
    if (declared.shortName)
        line += std::string("-s ") + declared.shortName + " ";
    line += std::string("-l ") + declared.name;
    // -r and -x both make fish expect a value. File adds -F because the script turns file names
    // off for the whole program; -x keeps them off, so Other expects a value but suggests nothing.
    switch (ValueOf(declared)) {
    case TValue::None:
        break;
    case TValue::File:
        line += " -r -F";
        break;
    // The list is made on the user's machine when the value is completed. Commas and double
    // slashes are taken out before the split at spaces, so "UTF-8//, " leaves UTF-8.
    case TValue::CodePage:
        line += " -x -a '(iconv --list 2>/dev/null | string replace -a , \"\" | string replace "
                "-a // \"\" | string split \" \")'";
        break;
    case TValue::Choices:
        line += " -x -a " + SingleQuoted(Joined(Choices(declared), " "));
        break;
    case TValue::Other:
        line += " -x";
        break;
    }
    return Line(condition, line + " -d " + SingleQuoted(Summary(declared)));
}

} // namespace

std::string FishCompletion() {
    const std::vector<TCompleted> commands = Completed();
    // Each pattern is quoted so that the * reaches fish's switch as a pattern and is not expanded
    // to file names first.
    std::vector<std::string> joined;
    for (const std::string& option : NamesOptions())
        joined.push_back(SingleQuoted(option + "=*"));
    // The pieces break off in the middle of a line, each where the next list or command belongs,
    // so their order cannot change. The closing -f stops file names being offered by default; the
    // -F of single lines brings them back.
    std::string script = kFishHead + OptionsWithValues(" ") + kFishMiddle +
                         Joined(GroupWords(), " ") + kFishTail + Joined(RunnerIds(), " ") +
                         kFishOptionsHead + Joined(NamesOptions(), " ") + kFishOptionsMiddle +
                         Joined(joined, " ") + kFishOptionsTail + NamesCommand() + kFishNamesTail +
                         KeyListCommand() + " 2>/dev/null | awk " + SingleQuoted(kKeyIdsAwk) +
                         "\nend\n\ncomplete -c tavocrypt-cli -f\n";
    script += CommandLines(commands);
    for (const TCompleted& command : commands)
        script += OperandLines(command);
    for (const TOptionDeclaration& declared : OptionTable())
        script += OptionLine(declared, commands);
    return script;
}

} // namespace tavo::cli
