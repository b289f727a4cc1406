// SPDX-License-Identifier: MIT
// The bash completion, made from the command and option tables. It uses
// bash-completion's helpers where they are loaded, and bash's own otherwise.
#include "cli/completion_model.h"
#include "cli/completions.h"

namespace tavo::cli {

namespace {

using namespace completion;

// Builds the bash completion as one string, laying fixed pieces of script end to end with text
// made from the tables between them. Several pieces stop in the middle of a command substitution
// or a case pattern that the next text completes, so an edge can be changed only together with its
// neighbour. When run, the script settles the current and previous word, walks the earlier words
// to find the command and its operands, and then completes an option's value, an option, a command
// word or an operand, in that order.
constexpr const char* kBashHead =
    R"-(# bash completion for tavocrypt-cli, made from its command and option tables when
# it was built.

_tavocrypt_cli_files() {
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

# The word as the program is given it, in the variable $2: the shell's quoting
# undone, without eval, so nothing typed is run.
_tavocrypt_cli_unquoted() {
    local _typed=$1 _plain= _quote= _c _i
    for ((_i = 0; _i < ${#_typed}; _i++)); do
        _c=${_typed:_i:1}
        if [[ $_quote == "'" ]]; then
            [[ $_c == "'" ]] && _quote= || _plain+=$_c
        elif [[ $_c == \\ && (-z $_quote || ${_typed:_i+1:1} == [\$\`\"\\]) ]]; then
            _plain+=${_typed:_i+1:1}
            ((_i++))
        elif [[ $_c == \" ]]; then
            [[ -z $_quote ]] && _quote=\" || _quote=
        elif [[ $_c == "'" && -z $_quote ]]; then
            _quote="'"
        else
            _plain+=$_c
        fi
    done
    printf -v "$2" %s "$_plain"
}

# The words of $1 that begin with what is typed, unquoted; each quoted for the line,
# as it is inside a quote the word opens.
_tavocrypt_cli_offer() {
    local word typed quoted
    _tavocrypt_cli_unquoted "$cur" typed
    COMPREPLY=()
    while IFS= read -r word; do
        [[ -n $word && $word == "$typed"* ]] || continue
        if [[ ${COMP_WORDS[COMP_CWORD]} == [\"\']* ]]; then
            quoted=$word
        else
            printf -v quoted %q "$word"
        fi
        COMPREPLY+=("$quoted")
    done <<<"$1"
}

# The settings file typed first (a leading ~ is the home), its names read under
# the options given for them.
_tavocrypt_cli_names() {
    local file
    _tavocrypt_cli_unquoted "${operands[0]}" file
    [[ ${operands[0]} == "~" || ${operands[0]} == "~/"* ]] && file=$HOME${file:1}
    _tavocrypt_cli_offer "$("${words[0]}" )-";

// Continues the call begun at the end of kBashHead, right after the hidden command's name. The
// "--" keeps a file name that begins with a dash from being read as an option. The raw string
// needs its own delimiter because the script contains )" itself. In "--format = x" the word x is
// number 3, so prev becomes word 1, the option, and not the "=".
constexpr const char* kBashNamesTail = R"-( "${forwarded[@]}" -- "$file" 2>/dev/null)"
}

_tavocrypt_cli() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
    fi
    # "--name=value" comes as "--name", "=", "value".
    if [[ ${words[cword]} == = ]]; then
        cur= prev=${words[cword - 1]}
    elif ((cword > 2)) && [[ ${words[cword - 1]} == = ]]; then
        prev=${words[cword - 2]}
    fi
)-";

// Stops inside a case pattern, where the options that take a value are inserted. The walk starts
// behind the program's name and ends before cword, the word being typed. After "--" the option
// test is off, so a later word with a dash counts as an operand. The lists this reads
// ($forwarding, $groups, $runners) must have been declared before it.
constexpr const char* kBashFinder = R"-(
    # The command's words and its operands, wherever the options stand; what follows
    # the FILE and COMMAND of a command that runs one is that command's.
    local word command= subcommand= ended= in_command= i value
    local -a operands=() forwarded=()
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ -z $ended ]]; then
            case $word in
            --)
                ended=1
                continue
                ;;
            )-";

// Steps over the option's value, and over a "=" that stands as a word of its own. If that reaches
// cword, the value is still being typed and is not forwarded. The spaces around both sides of each
// list test make only whole words match. "-?*" wants a character after the dash, so a lone "-" is
// an operand. Once a command that runs another has two operands, the function offers files and
// returns, before the option cases can claim words of the other command.
constexpr const char* kBashFinderTail = R"-()
                ((i++))
                [[ ${words[i]} == = ]] && ((i++))
                if ((i < cword)) && [[ " $forwarding " == *" $word "* ]]; then
                    _tavocrypt_cli_unquoted "${words[i]}" value
                    forwarded+=("$word" "$value")
                fi
                continue
                ;;
            -?*) continue ;;
            esac
        fi
        if [[ -z $command ]]; then
            command=$word
        elif [[ -z $subcommand && " $groups " == *" $command "* ]]; then
            subcommand=$word
        else
            operands+=("$word")
            if ((${#operands[@]} == 2)) &&
                [[ " $runners " == *" $command${subcommand:+_$subcommand} "* ]]; then
                in_command=1
                break
            fi
        fi
    done
    if [[ -n $in_command ]]; then
        _tavocrypt_cli_files
        return
    fi

)-";

// The lists are reached by names put together here: "key" and "new" give key_new_options and
// key_new_operands, which must match what Lists writes. With no command typed, the options of
// encrypt are offered. A name that was never declared offers nothing, thanks to the -v tests.
// Operands from the third on share kinds[2], and the kind "none" matches no case. The piece stops
// where the key list command is inserted.
constexpr const char* kBashRest = R"-(
    local name=${command:-encrypt}${subcommand:+_$subcommand}
    name=${name//-/_}
    local options_name=${name}_options operands_name=${name}_operands
    if [[ $cur == -* ]]; then
        [[ -v $options_name ]] && COMPREPLY=($(compgen -W "${!options_name}" -- "$cur"))
        return
    fi
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi
    if [[ -z $subcommand && " $groups " == *" $command "* ]]; then
        local seconds_name=${command}_commands
        COMPREPLY=($(compgen -W "${!seconds_name}" -- "$cur"))
        return
    fi
    [[ -v $operands_name ]] || return
    local -a kinds=(${!operands_name})
    local at=${#operands[@]}
    ((at > 2)) && at=2
    case ${kinds[at]} in
    file) _tavocrypt_cli_files ;;
    entry-name) _tavocrypt_cli_names ;;
    key-id)
        _tavocrypt_cli_offer "$("${words[0]}" )-";

// Closes the substitution that runs the key list through awk, then the case and the function, and
// registers the function for the program's name.
constexpr const char* kBashTail = R"-()" ;;
    esac
}
complete -F _tavocrypt_cli tavocrypt-cli
)-";

std::string OptionWords(const TCompleted& command) {
    std::vector<std::string> words;
    for (const TOptionDeclaration& declared : OptionTable()) {
        // For a group this leaves only what holds whichever second word follows.
        if (!Offers(declared, command))
            continue;
        words.push_back(std::string("--") + declared.name);
        if (declared.shortName)
            words.push_back(std::string("-") + declared.shortName);
    }
    return Joined(words, " ");
}

// The words of the TOperandKinds, as the function's case reads them.
constexpr const char* kKindWords[] = {"none", "file", "entry-name", "key-id"};

// The number of the kind is the index, so kKindWords must keep the order of TOperandKind:
// EntryName is 2 and gives "entry-name". A new kind needs a word there and a case in kBashRest.
const char* KindWord(TOperandKind kind) {
    return kKindWords[static_cast<std::size_t>(kind)];
}

// The lists of words the function picks from: each command's options and operands,
// the commands, each group's second words.
std::string Lists(const std::vector<TCompleted>& commands) {
    std::string lists;
    std::vector<std::string> firstWords;
    for (const TCompleted& command : commands) {
        std::string name = command.id;
        // A shell variable's name cannot hold a dash. kBashRest makes the same change before it
        // looks the name up, so the two must stay alike.
        for (char& c : name)
            c = c == '-' ? '_' : c;
        lists += "    local " + name + "_options=" + SingleQuoted(OptionWords(command)) + "\n";
        // A group gets its second words in place of operands: the script asks for the second word
        // first, and only then looks at operands.
        if (command.isGroup) {
            std::vector<std::string> seconds;
            for (const TCompleted& member : commands)
                if (member.first == command.first && !member.second.empty())
                    seconds.push_back(member.second);
            lists += "    local " + name + "_commands=" + SingleQuoted(Joined(seconds, " ")) + "\n";
        } else {
            lists +=
                "    local " + name + "_operands=" +
                SingleQuoted(std::string(KindWord(command.operands[0])) + " " +
                             KindWord(command.operands[1]) + " " + KindWord(command.operands[2])) +
                "\n";
        }
        // One-word commands and group entries have no second word, so "key" is listed once, from
        // its group, and "key new" adds nothing.
        if (command.second.empty())
            firstWords.push_back(command.first);
    }
    lists += "    local commands=" + SingleQuoted(Joined(firstWords, " ")) + "\n";
    // These ids keep their dashes, because the finder compares them with the words as typed and
    // not with variable names.
    lists += "    local runners=" + SingleQuoted(Joined(RunnerIds(), " ")) + "\n";
    lists += "    local forwarding=" + SingleQuoted(Joined(NamesOptions(), " ")) + "\n";
    return lists + "    local groups=" + SingleQuoted(Joined(GroupWords(), " ")) + "\n";
}

// What an option's value is completed with, after the option.
std::string ValueCases() {
    std::string cases = "    case $prev in\n";
    for (const TOptionDeclaration& declared : OptionTable()) {
        std::string words = std::string("--") + declared.name;
        if (declared.shortName)
            words += std::string(" | -") + declared.shortName;
        std::string action;
        switch (ValueOf(declared)) {
        case TValue::None:
            // Leaves the switch and goes on to the next option: after one without a value, the
            // next word is completed as usual.
            continue;
        case TValue::File:
            action = "_tavocrypt_cli_files";
            break;
        case TValue::CodePage:
            // The list comes from the user's own iconv when the key is pressed. Commas become
            // spaces and the "//" behind names is removed, leaving plain words for compgen;
            // without iconv there is simply nothing to offer.
            action =
                R"-(COMPREPLY=($(compgen -W "$(iconv --list 2>/dev/null | tr ',' ' ' | sed 's#//##g')" -- "$cur")))-";
            break;
        case TValue::Choices:
            action = "COMPREPLY=($(compgen -W " + SingleQuoted(Joined(Choices(declared), " ")) +
                     " -- \"$cur\"))";
            break;
        // The action stays empty but the case is still written, and its return keeps the script
        // from offering operands or commands where a value belongs.
        case TValue::Other:
            break;
        }
        // For "--format" this writes the pattern, a compgen line with its choices, then return and
        // ";;".
        cases += "    " + words + ")\n" + (action.empty() ? "" : "        " + action + "\n") +
                 "        return\n        ;;\n";
    }
    return cases + "    esac\n";
}

} // namespace

std::string BashCompletion() {
    const std::vector<TCompleted> commands = Completed();
    // The order is fixed by the script: Lists declares what the finder reads, and the value cases
    // follow the finder so that they are skipped inside another command's words. NamesCommand and
    // KeyListCommand each land directly after "${words[0]}", so the script asks the same program
    // that is being completed.
    return kBashHead + std::string(NamesCommand()) + kBashNamesTail + Lists(commands) +
           kBashFinder + OptionsWithValues(" | ") + kBashFinderTail + ValueCases() + kBashRest +
           KeyListCommand() + " 2>/dev/null | awk " + SingleQuoted(kKeyIdsAwk) + kBashTail;
}

} // namespace tavo::cli
