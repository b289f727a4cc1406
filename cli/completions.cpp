// SPDX-License-Identifier: MIT
#include "cli/completions.h"

#include "cli/options.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace tavo::cli {

namespace {

// The first word a user types for each command, and the commands it stands for
// ("key": key new and key check).
struct TCommandWord {
    std::string word;
    unsigned commands;
};

std::vector<TCommandWord> CommandWords() {
    std::vector<TCommandWord> words;
    for (const TCommandDeclaration& declared : CommandTable()) {
        const std::string_view name = CommandName(declared.command);
        const std::string first(name.substr(0, name.find(' ')));
        const auto known = std::find_if(words.begin(), words.end(), [&](const TCommandWord& word) {
            return word.word == first;
        });
        if (known == words.end())
            words.push_back({first, CommandBit(declared.command)});
        else
            known->commands |= CommandBit(declared.command);
    }
    return words;
}

std::string_view SecondWord(std::string_view commandName) {
    const auto space = commandName.find(' ');
    return space == std::string_view::npos ? std::string_view() : commandName.substr(space + 1);
}

// The help up to its first ";", on one line: enough to tell the options apart.
std::string Summary(const TOptionDeclaration& declared) {
    std::string summary;
    for (const char* c = declared.help; *c && *c != ';'; ++c)
        summary += *c == '\n' ? ' ' : *c;
    return summary;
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

// Inside '…' in either shell.
std::string SingleQuoted(std::string_view text) {
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// The words of the options that take a value, which the command finders skip.
std::string OptionsWithValues(std::string_view separator) {
    std::string words;
    for (const TOptionDeclaration& declared : OptionTable()) {
        if (!declared.valueName)
            continue;
        if (!words.empty())
            words += separator;
        words += std::string("--") + declared.name;
        if (declared.shortName)
            words += std::string(separator) + "-" + declared.shortName;
    }
    return words;
}

// What a value is completed with: files, code pages, formats, or nothing.
enum class TValue { None, File, CodePage, Format, Other };

TValue ValueOf(const TOptionDeclaration& declared) {
    if (!declared.valueName)
        return TValue::None;
    const std::string_view name = declared.name;
    if (std::string_view(declared.valueName) == "FILE")
        return TValue::File;
    if (name == "code-page")
        return TValue::CodePage;
    if (name == "format")
        return TValue::Format;
    return TValue::Other;
}

// "legacy sealed sealed-only"
std::string FormatNames() {
    std::string names;
    for (TFormatRule rule : kFormatRules)
        names += (names.empty() ? "" : " ") + std::string(FormatRuleName(rule));
    return names;
}

constexpr const char* kKeySummary = "make, check, rotate, list or retire keys";

std::string ZshOptionSpecs(unsigned commands) {
    std::string specs;
    for (const TOptionDeclaration& declared : OptionTable()) {
        if (!(declared.commands & commands))
            continue;
        const std::string description = "[" + Replaced(Summary(declared), "[]:\\", "\\") + "]";
        std::string action;
        switch (ValueOf(declared)) {
        case TValue::None:
            break;
        case TValue::File:
            action = ":" + std::string(declared.valueName) + ":_files";
            break;
        case TValue::CodePage:
            action = std::string(":") + declared.valueName + ":_tavocrypt-cli_code_pages";
            break;
        case TValue::Format:
            action = std::string(":") + declared.valueName + ":(" + FormatNames() + ")";
            break;
        case TValue::Other:
            action = std::string(":") + declared.valueName + ": ";
            break;
        }
        const std::string longName = std::string("--") + declared.name;
        std::string exclusion;
        if (declared.shortName)
            exclusion = std::string("(-") + declared.shortName + " " + longName + ")";
        specs += "        " +
                 SingleQuoted(exclusion + longName + (action.empty() ? "" : "=") + description +
                              action) +
                 "\n";
        if (declared.shortName)
            specs += "        " +
                     SingleQuoted(exclusion + "-" + declared.shortName +
                                  (action.empty() ? "" : "+") + description + action) +
                     "\n";
    }
    return specs;
}

// value\:"description" items of _arguments' ((…)) form.
std::string ZshCommandItems(bool firstWords) {
    std::string items;
    for (const TCommandDeclaration& declared : CommandTable()) {
        const std::string_view name = CommandName(declared.command);
        const std::string_view second = SecondWord(name);
        if (firstWords == !second.empty())
            continue;
        const std::string_view word = firstWords ? name : second;
        items += std::string(items.empty() ? "" : " ") + std::string(word) + "\\:\\\"" +
                 Replaced(declared.summary, "[]:\\\"'", "\\") + "\\\"";
    }
    if (firstWords)
        items += std::string(" key\\:\\\"") + kKeySummary + "\\\"";
    return items;
}

} // namespace

std::string ZshCompletion() {
    std::string script = R"-(#compdef tavocrypt-cli
# zsh completion for tavocrypt-cli, made from its option table when it was built.

_tavocrypt-cli_code_pages() {
    local -a pages
    pages=(${=${${"$(iconv --list 2>/dev/null)"//,/ }//\/\//}})
    compadd -a pages
}

_tavocrypt-cli() {
    # The command words, wherever the options stand.
    local command= subcommand= i
    for ((i = 2; i < CURRENT; i++)); do
        case ${words[i]} in
        ()-" + OptionsWithValues("|") +
                         R"-() ((i++)) ;;
        (-*) ;;
        (*)
            if [[ -z $command ]]; then
                command=${words[i]}
            elif [[ $command == key && -z $subcommand ]]; then
                subcommand=${words[i]}
            fi
            ;;
        esac
    done

    local -a options
    case ${command:-encrypt} in
)-";
    for (const TCommandWord& word : CommandWords())
        script += "    (" + word.word + ")\n        options=(\n" + ZshOptionSpecs(word.commands) +
                  "        )\n        ;;\n";
    script += R"-(    esac

    if [[ -z $command ]]; then
        _arguments -S : $options ")-" +
              std::string("1:command:((") + ZshCommandItems(true) + R"-())"
    elif [[ $command == key ]]; then
        _arguments -S : $options '1:command:(key)' ")-" +
              std::string("2:key command:((") + ZshCommandItems(false) + R"-())"
    else
        _arguments -S : $options "1:command:($command)" '*:file:_files'
    fi
}

_tavocrypt-cli "$@"
)-";
    return script;
}

namespace {

// The fish script's functions, before and after the options that take a value.
constexpr const char* kFishFunctionsHead =
    R"-(# fish completion for tavocrypt-cli, made from its option table when it was built.

# The words before the cursor that are neither an option nor an option's value:
# the command, and after key its second word.
function __tavocrypt_cli_words
    set -l skip 0
    for word in (commandline -opc)[2..-1]
        if test $skip = 1
            set skip 0
            continue
        end
        switch $word
            case )-";
constexpr const char* kFishFunctionsTail = R"-(
                set skip 1
            case '-*'
            case '*'
                echo $word
        end
    end
end

# Whether the command typed is one of the arguments; before a command, the
# options of encrypt are offered.
function __tavocrypt_cli_for
    set -l words (__tavocrypt_cli_words)
    set -l command $words[1]
    test -n "$command"; or set command encrypt
    contains -- $command $argv
end

function __tavocrypt_cli_needs_command
    test (count (__tavocrypt_cli_words)) -eq 0
end

function __tavocrypt_cli_needs_key_command
    set -l words (__tavocrypt_cli_words)
    test (count $words) -eq 1; and test "$words[1]" = key
end

function __tavocrypt_cli_takes_files
    set -l words (__tavocrypt_cli_words)
    test (count $words) -ge 1; and contains -- $words[1] encrypt decrypt recrypt
end

complete -c tavocrypt-cli -f
complete -c tavocrypt-cli -n __tavocrypt_cli_takes_files -F
)-";

// One line for each command word: the commands, and after key its second words.
std::string FishCommandLines() {
    std::string script;
    bool keyOffered = false;
    for (const TCommandDeclaration& declared : CommandTable()) {
        const std::string_view name = CommandName(declared.command);
        const std::string_view second = SecondWord(name);
        if (!second.empty() && !keyOffered) {
            script += std::string(
                          "complete -c tavocrypt-cli -n __tavocrypt_cli_needs_command -a key -d ") +
                      SingleQuoted(kKeySummary) + "\n";
            keyOffered = true;
        }
        script += std::string("complete -c tavocrypt-cli -n ") +
                  (second.empty() ? "__tavocrypt_cli_needs_command"
                                  : "__tavocrypt_cli_needs_key_command") +
                  " -a " + std::string(second.empty() ? name : second) + " -d " +
                  SingleQuoted(declared.summary) + "\n";
    }
    return script;
}

std::string FishOptionLine(const TOptionDeclaration& declared) {
    std::string condition = "__tavocrypt_cli_for";
    for (const TCommandWord& word : CommandWords())
        if (declared.commands & word.commands)
            condition += std::string(" ") + word.word;
    std::string line = "complete -c tavocrypt-cli -n " + SingleQuoted(condition);
    if (declared.shortName)
        line += std::string(" -s ") + declared.shortName;
    line += std::string(" -l ") + declared.name;
    switch (ValueOf(declared)) {
    case TValue::None:
        break;
    case TValue::File:
        line += " -r -F";
        break;
    case TValue::CodePage:
        line += " -x -a '(iconv --list 2>/dev/null | string replace -a , \"\" | string replace "
                "-a // \"\" | string split \" \")'";
        break;
    case TValue::Format:
        line += std::string(" -x -a ") + SingleQuoted(FormatNames());
        break;
    case TValue::Other:
        line += " -x";
        break;
    }
    return line + " -d " + SingleQuoted(Summary(declared)) + "\n";
}

} // namespace

std::string FishCompletion() {
    std::string script = kFishFunctionsHead + OptionsWithValues(" ") + kFishFunctionsTail;
    script += FishCommandLines();
    for (const TOptionDeclaration& declared : OptionTable())
        script += FishOptionLine(declared);
    return script;
}

} // namespace tavo::cli
