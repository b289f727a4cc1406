// SPDX-License-Identifier: MIT
// The zsh completion, made from the command and option tables.
#include "cli/completion_model.h"
#include "cli/completions.h"

namespace tavo::cli {

namespace {

using namespace completion;

// The #compdef line has to stay the first of the script, since zsh's completion system looks for
// it there. words, operands and forwarded are not set in _tavocrypt-cli_entry_names: it sees them
// because zsh functions see the locals of their callers. (Q) takes off the quoting of a word as
// typed.
constexpr const char* kZshHead = R"-(#compdef tavocrypt-cli
# zsh completion for tavocrypt-cli, made from its command and option tables when it
# was built.

_tavocrypt-cli_code_pages() {
    local -a pages
    pages=(${=${${"$(iconv --list 2>/dev/null)"//,/ }//\/\//}})
    compadd -a pages
}

# The entries of the settings file typed first (a leading ~ is the home), as the
# program itself reads them under the options given for them.
_tavocrypt-cli_entry_names() {
    local -a names
    local file=${(Q)operands[1]}
    [[ $operands[1] == '~' || $operands[1] == '~/'* ]] && file=$HOME${file#\~}
    names=(${(f)"$(${(Q)words[1]} )-";

// forwarded is an array, so each option and each value stays one argument, spaces included. The
// piece ends where the command that lists the keys goes.
constexpr const char* kZshNamesTail = R"-( $forwarded -- $file 2>/dev/null)"})
    compadd -a names
}

# The kept keys, which key retire takes.
_tavocrypt-cli_key_ids() {
    local -a ids
    ids=(${(f)"$(${(Q)words[1]} )-";

// operands and forwarded must keep these names, since _tavocrypt-cli_entry_names reads them while
// _arguments runs. The runner ids follow runners= as one quoted string.
constexpr const char* kZshFinder = R"-()"})
    compadd -a ids
}

_tavocrypt-cli() {
    # The command's words and its operands, wherever the options stand; what follows
    # the FILE and COMMAND of a command that runs one is that command's.
    local command= subcommand= ended= i
    local -a operands forwarded
    local runners=)-";

// Starts at 2 to pass over the program's name and stops before CURRENT, the word being completed.
// After -- the case is skipped, so later words count as operands even with a leading dash.
constexpr const char* kZshForwarding = R"-(
    for ((i = 2; i < CURRENT; i++)); do
        if [[ -z $ended ]]; then
            case ${words[i]} in
            (--) ended=1; continue ;;
            ()-";

// The value is forwarded only if it stands before the cursor, but i moves past it either way. This
// case comes before the one for the other options with values, as the first match wins and those
// are merely skipped.
constexpr const char* kZshForwarded = R"-()
                ((i + 1 < CURRENT)) && forwarded+=(${words[i]} ${(Q)words[i + 1]})
                ((i++)); continue ;;
            ()-";

// For --name=value the part before the = is compared with the alternatives in forwarding; the ~
// makes zsh read them as a pattern. A lone - does not match -?* and so counts as a word.
constexpr const char* kZshCommandWords = R"-() ((i++)); continue ;;
            (-?*) [[ ${words[i]%%=*} == ${~forwarding} ]] && forwarded+=(${(Q)words[i]})
                continue ;;
            esac
        fi
        if [[ -z $command ]]; then
            command=${words[i]}
        elif [[ -z $subcommand && " )-";

// The spaces around both sides let only whole words match, so "key" is not found in a list holding
// "keys". The runner check joins the words as key_new; from the second operand on, only file names
// are offered and the program's own options are not.
constexpr const char* kZshCases = R"-( " == *" $command "* ]]; then
            subcommand=${words[i]}
        else
            operands+=(${words[i]})
            if (($#operands == 2)) && [[ " $runners " == *" $command${subcommand:+_$subcommand} "* ]]; then
                _files
                return
            fi
        fi
    done

    local -a options specs
    case $command:$subcommand in
)-";

// Has to come last: (*) takes the pairs with no case of their own, such as a mistyped command, and
// offers files. -S ends the options at --, as the loop above does.
constexpr const char* kZshTail = R"-(    (*)
        specs=('*:file:_files')
        ;;
    esac
    _arguments -S : $options $specs
}

_tavocrypt-cli "$@"
)-";

// Writes one line for the long name and a second for the short one. For an option "out" with the
// short form o and a file value named FILE, the first is '(-o --out)--out=[...]:FILE:_files' and
// the second '(-o --out)-o+[...]:FILE:_files'.
std::string OptionSpecs(const TCompleted& command) {
    std::string specs;
    for (const TOptionDeclaration& declared : OptionTable()) {
        if (!Offers(declared, command))
            continue;
        // Brackets, colons and backslashes are handed to Replaced because _arguments reads them as
        // part of a spec's form: a bare ] would end the description early.
        const std::string description = "[" + Replaced(Summary(declared), "[]:\\", "\\") + "]";
        const std::string value = std::string(":") + (declared.valueName ? declared.valueName : "");
        // Stays empty only for an option without a value; the = and + below depend on that. Other
        // therefore ends in ": ", which asks for a value and suggests none.
        std::string action;
        switch (ValueOf(declared)) {
        case TValue::None:
            break;
        case TValue::File:
            action = value + ":_files";
            break;
        case TValue::CodePage:
            action = value + ":_tavocrypt-cli_code_pages";
            break;
        case TValue::Choices:
            action = value + ":(" + Joined(Choices(declared), " ") + ")";
            break;
        case TValue::Other:
            action = value + ": ";
            break;
        }
        const std::string longName = std::string("--") + declared.name;
        // Names both forms, so that once one is typed the other is no longer offered.
        std::string exclusion;
        if (declared.shortName)
            exclusion = std::string("(-") + declared.shortName + " " + longName + ")";
        // The = lets the value follow in the same word after an equals sign or in the next word;
        // the + after a short name lets it follow directly or in the next word.
        specs += "            " +
                 SingleQuoted(exclusion + longName + (action.empty() ? "" : "=") + description +
                              action) +
                 "\n";
        if (declared.shortName)
            specs += "            " +
                     SingleQuoted(exclusion + "-" + declared.shortName +
                                  (action.empty() ? "" : "+") + description + action) +
                     "\n";
    }
    return specs;
}

// value\:"description" items of _arguments' ((…)) form, in a "…" string.
std::string CommandItems(const std::vector<TCompleted>& commands, const std::string& first) {
    std::string items;
    for (const TCompleted& command : commands) {
        // An empty first picks the entries without a second word, the groups' own words among
        // them; otherwise only the second words of that group are picked.
        const bool offered = first.empty() ? command.second.empty()
                                           : command.first == first && !command.second.empty();
        if (!offered)
            continue;
        // The backslashes are for the "..." string around the items: once the shell has read it,
        // new\:\"text\" has become new\:"text", the form _arguments expects.
        items += std::string(items.empty() ? "" : " ") +
                 (first.empty() ? command.first : command.second) + "\\:\\\"" +
                 Replaced(command.summary, "[]:\\\"'", "\\") + "\\\"";
    }
    return items;
}

// What each TOperandKind is completed with.
constexpr const char* kOperandActions[] = {nullptr, "file:_files",
                                           "entry name:_tavocrypt-cli_entry_names",
                                           "key id:_tavocrypt-cli_key_ids"};

// _arguments counts the command's words too, so the first operand is number 2 after a single word
// and 3 after a group's two: for key retire it becomes '3:key id:_tavocrypt-cli_key_ids'. The last
// kind is written as *, for all further operands.
std::string OperandSpecs(const TCompleted& command) {
    const std::size_t before = command.second.empty() ? 1 : 2;
    std::string specs;
    for (std::size_t at = 0; at < 3; ++at) {
        const char* what = kOperandActions[static_cast<std::size_t>(command.operands[at])];
        const std::string position = at == 2 ? "*" : std::to_string(before + at + 1);
        if (what)
            specs += " " + SingleQuoted(position + ":" + what);
    }
    return specs;
}

// The case of one command: its options and what its words and operands are.
std::string CommandCase(const TCompleted& command, const std::vector<TCompleted>& commands) {
    const bool isGroup = command.isGroup;
    // The words already typed are described as well, so that the operand numbers from OperandSpecs
    // line up. A group's case is reached while its second word is missing, and offers the second
    // words instead of operands.
    std::string specs = "'1:command:(" + command.first + ")'";
    if (isGroup)
        specs += " \"2:" + command.first + " command:((" + CommandItems(commands, command.first) +
                 "))\"";
    else if (!command.second.empty())
        specs += " '2:" + command.first + " command:(" + command.second + ")'";
    // The label matches $command:$subcommand, so a command of one word has nothing after the
    // colon, as in (encrypt:).
    return "    (" + command.first + ":" + command.second + ")\n        options=(\n" +
           OptionSpecs(command) + "        )\n        specs=(" + specs +
           (isGroup ? "" : OperandSpecs(command)) + ")\n        ;;\n";
}

} // namespace

std::string ZshCompletion() {
    const std::vector<TCompleted> commands = Completed();
    // Used twice: bare as the alternatives of a case, and in parentheses as the pattern that
    // options written with = are compared with.
    const std::string forwarding = Joined(NamesOptions(), "|");
    std::string script = std::string(kZshHead) + NamesCommand() + kZshNamesTail + KeyListCommand() +
                         " 2>/dev/null | awk " + SingleQuoted(kKeyIdsAwk) + kZshFinder +
                         SingleQuoted(Joined(RunnerIds(), " ")) +
                         "\n    local forwarding=" + SingleQuoted("(" + forwarding + ")") +
                         kZshForwarding + forwarding + kZshForwarded + OptionsWithValues("|") +
                         kZshCommandWords + Joined(GroupWords(), " ") + kZshCases;
    // Before a command, encrypt's options, as the first command.
    script += "    (:)\n        options=(\n" + OptionSpecs(commands.front()) +
              "        )\n        specs=(\"1:command:((" + CommandItems(commands, "") +
              "))\")\n        ;;\n";
    // These cases go before kZshTail, whose (*) would otherwise match first.
    for (const TCompleted& command : commands)
        script += CommandCase(command, commands);
    return script + kZshTail;
}

} // namespace tavo::cli
