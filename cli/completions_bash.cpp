// SPDX-License-Identifier: MIT
// The bash completion, made from the command and option tables. It uses
// bash-completion's helpers where they are loaded, and bash's own otherwise.
#include "cli/completion_model.h"
#include "cli/completions.h"

namespace tavo::cli {

namespace {

using namespace completion;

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

# The words of $1 that begin with what is typed, each whole.
_tavocrypt_cli_offer() {
    local word
    COMPREPLY=()
    while IFS= read -r word; do
        [[ -n $word && $word == "$cur"* ]] && COMPREPLY+=("$word")
    done <<<"$1"
}

_tavocrypt_cli() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
    fi
)-";

constexpr const char* kBashFinder = R"-(
    # The command's words and its operands, wherever the options stand.
    local word command= subcommand= i
    local -a operands=()
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        case $word in
        )-";

constexpr const char* kBashFinderTail = R"-() ((i++)) ;;
        -*) ;;
        *)
            if [[ -z $command ]]; then
                command=$word
            elif [[ -z $subcommand && " $groups " == *" $command "* ]]; then
                subcommand=$word
            else
                operands+=("$word")
            fi
            ;;
        esac
    done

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
    entry-name)
        _tavocrypt_cli_offer "$("${words[0]}" __complete-names -- "${operands[0]}" 2>/dev/null)" ;;
    key-id)
        _tavocrypt_cli_offer "$("${words[0]}" key list 2>/dev/null | awk )-";

constexpr const char* kBashTail = R"-()" ;;
    esac
}
complete -F _tavocrypt_cli tavocrypt-cli
)-";

std::string OptionWords(const TCompleted& command) {
    std::vector<std::string> words;
    for (const TOptionDeclaration& declared : OptionTable()) {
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
        for (char& c : name)
            c = c == '-' ? '_' : c;
        lists += "    local " + name + "_options=" + SingleQuoted(OptionWords(command)) + "\n";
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
        if (command.second.empty())
            firstWords.push_back(command.first);
    }
    lists += "    local commands=" + SingleQuoted(Joined(firstWords, " ")) + "\n";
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
            continue;
        case TValue::File:
            action = "_tavocrypt_cli_files";
            break;
        case TValue::CodePage:
            action =
                R"-(COMPREPLY=($(compgen -W "$(iconv --list 2>/dev/null | tr ',' ' ' | sed 's#//##g')" -- "$cur")))-";
            break;
        case TValue::Choices:
            action = "COMPREPLY=($(compgen -W " + SingleQuoted(Joined(Choices(declared), " ")) +
                     " -- \"$cur\"))";
            break;
        case TValue::Other:
            break;
        }
        cases += "    " + words + ")\n" + (action.empty() ? "" : "        " + action + "\n") +
                 "        return\n        ;;\n";
    }
    return cases + "    esac\n";
}

} // namespace

std::string BashCompletion() {
    const std::vector<TCompleted> commands = Completed();
    std::string finderWords = OptionsWithValues(" | ");
    return kBashHead + Lists(commands) + "\n" + ValueCases() + kBashFinder + finderWords +
           kBashFinderTail + SingleQuoted(kKeyIdsAwk) + kBashTail;
}

} // namespace tavo::cli
