// SPDX-License-Identifier: MIT
#include "cli/options.h"

#include "cli/command_table.h"
#include "cli/failure.h"
#include "crypt/exceptions.h"
#include "i18n/messages.h"
#include "platform/file.h" // names in UTF-8 as paths, also on Windows

#include <algorithm>
#include <iterator>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tavo::cli {

namespace {

// Turns the argument list into an action, a command and its options, in passes. SplitWords first
// parts options from operands with the option table alone, so an option may stand before the
// command's name. ActionOf then looks for help or version, which end the parse early. Otherwise
// the leading operands name the command, and only then does ApplyOption check each option against
// it and store its value; the remaining operands come last. A mistake in any pass leaves through
// an exception, so no half-filled result is returned.
constexpr unsigned kBinaryCommands = kStreamCommands | Commands(TCommand::Get, TCommand::Set);
// The commands that take or give a plain text through a stream or a file.
constexpr unsigned kPlainTextCommands =
    Commands(TCommand::Encrypt, TCommand::Decrypt, TCommand::Get, TCommand::Set);
constexpr unsigned kOutputCommands = kStreamCommands | Commands(TCommand::Get, TCommand::Set);
constexpr unsigned kScan = Commands(TCommand::Scan);

// Each row gives the long name, the short letter (0 for none), the value's name (nullptr where the
// option takes no value), a mask of the commands that accept it, and the help text. A new row also
// needs its branch in ApplyOption: without one the option would be accepted and have no effect.
// Help and version have no branch there, because ParseCommandLine returns before applying options
// when either is given.
constexpr TOptionDeclaration kOptionTable[] = {
    {"key-file", 0, "FILE", kAllCommands,
     N_("read the key from FILE (before every other key source);\n"
        "for 'key new', the file to create (its folder must exist)")},
    {"code-page", 0, "NAME", kTextCommands | kScan | Commands(TCommand::CompleteNames),
     N_("the code page of the plain text (an iconv name), and of a\n"
        "settings file that is not UTF-8; by default the CodePage\n"
        "setting, else CP936 (on Windows the system's ANSI code page)")},
    {"binary", 0, nullptr, kBinaryCommands,
     N_("take and give the plain bytes as they are: no code-page\n"
        "conversion, no line break taken or added on the plain side;\n"
        "recrypt: move old-format texts without checking that they\n"
        "decrypt to texts in the code page")},
    {"utf8", 0, nullptr, kPlainTextCommands,
     N_("on Windows: the plain text in UTF-8 through a pipe or in a\n"
        "file, not in the console's or the system's code page (a text\n"
        "without a byte-order mark is then read as UTF-8 only); Linux\n"
        "uses UTF-8 always")},
    {"format", 0, "NAME", kStreamCommands | kSettingsCommands,
     N_("legacy, sealed or sealed-only: the format of new cipher texts,\n"
        "and with sealed-only, old-format texts are refused; by default\n"
        "the Format setting, else legacy (recrypt: sealed, or sealed-only\n"
        "where the setting says so)")},
    {"from-key-file", 0, "FILE", Commands(TCommand::Recrypt, TCommand::Scan),
     N_("recrypt: read the old texts under the key in FILE (the new\n"
        "texts are made under the configured key); scan: look for\n"
        "old-format texts under it, not the store's old-format key")},
    // TRANSLATORS: scan's options.
    {"exclude", 0, "GLOB", Commands(TCommand::Scan, TCommand::KeyRetire),
     N_("scan, key retire: pass over the files and folders whose name\n"
        "or path GLOB matches (\"*\" any run of characters, \"?\" one);\n"
        "may be given again")},
    {"fail-on", 0, "WHAT", kScan,
     N_("scan: exit with status 4 when a text is found that WHAT names:\n"
        "legacy, sealed, malformed, unknown (a key id the store lacks)\n"
        "or key:ID; may be given again")},
    {"verbose", 0, nullptr, kScan, N_("scan: the line and byte offset of each text")},
    {"json", 0, nullptr, kScan, N_("scan: the report as JSON, in the shape its manual page gives")},
    {"syntax", 0, "NAME",
     kSettingsCommands | Commands(TCommand::KeyRetire, TCommand::CompleteNames),
     N_("the settings file's syntax: ini, properties, env, json, yaml\n"
        "or lines (one cipher text a line); by default its name's\n"
        "extension says (.ini, .properties, .env, .json, .yaml, .yml),\n"
        "else lines")},
    {"name", 0, "GLOB", kNameCommands,
     N_("take the old-format values of the entries GLOB names (\"*\" is\n"
        "any run of characters, \"?\" one): \"Password\", \"db.*\",\n"
        "\"$.services.*.token\"; may be given again. Sealed values are\n"
        "known by their tag without it")},
    {"env-names", 0, "RULE", Commands(TCommand::Exec),
     N_("exec: the entries' names in the environment: as-written (the\n"
        "default: \"spring.datasource.password\") or upper\n"
        "(\"SPRING_DATASOURCE_PASSWORD\": dots and brackets as \"_\", no\n"
        "\"-\", upper case, as shell scripts and Spring Boot read them)")},
    {"output", 'o', "FILE", kOutputCommands,
     N_("write to FILE; a regular file (or the one a symbolic link\n"
        "points to) is replaced whole, only on success, keeping its\n"
        "mode, owner and group; a FIFO or a device is written to\n"
        "directly; set and recrypt of a settings file: the changed\n"
        "file goes to FILE, not back in its place")},
    {"help", 'h', nullptr, kAllCommands, N_("show this help")},
    {"version", 0, nullptr, kAllCommands, N_("show the version")},
};

} // namespace

// Does not return. Callers count on that: the option parsers use the declaration right after
// reporting a missing one, and FailOnValue ends with this call in place of a return.
void UsageError(const TText& message) {
    throw ECommandLine(TCommandLineError::Usage,
                       Message("{problem}\nTry 'tavocrypt-cli --help' for more information.",
                               {{"problem", message}}));
}

std::span<const TOptionDeclaration> OptionTable() noexcept {
    return kOptionTable;
}

namespace {

// The declaration points into kOptionTable. An empty value can mean an option that takes none or
// one typed as "--output="; ApplyOption tells them apart by valueName.
struct TGiven {
    const TOptionDeclaration* declared;
    std::string word; // as typed, for messages
    std::string value;
};

// Both lists keep the order typed. The operands still begin with the words of the command's name,
// which ParseCommandLine takes off.
struct TWords {
    std::vector<TGiven> given;
    std::vector<std::string> operands;
};

// Looks up by one of the two names; the caller leaves the other empty or 0. The guards matter:
// without the test for 0, a long name that is unknown would match the first row that has no short
// letter, and "--nosuch" would be taken for key-file.
const TOptionDeclaration* FindOption(std::string_view longName, char shortName) {
    for (const TOptionDeclaration& declared : kOptionTable)
        if ((!longName.empty() && longName == declared.name) ||
            (shortName != 0 && shortName == declared.shortName))
            return &declared;
    return nullptr;
}

// "--name", "--name=VALUE", "--name VALUE"; no abbreviations, so that a mistyped
// name is told, not guessed.
void TakeLongOption(std::string_view word, std::span<char*> rest, std::size_t& at, TWords& words) {
    // Only the first "=" splits the word, so a value may hold more of them: "--name=a=b" has it at
    // position 6, which gives the 4 characters "name" and the value "a=b".
    const std::size_t equals = word.find('=');
    const std::string_view name =
        word.substr(2, equals == std::string_view::npos ? word.npos : equals - 2);
    const TOptionDeclaration* declared = FindOption(name, 0);
    if (!declared)
        UsageError(Message("unknown option '{option}'", {{"option", word}}));
    const std::string typed = "--" + std::string(name);
    if (!declared->valueName) {
        if (equals != std::string_view::npos)
            UsageError(Message("the option '{option}' takes no value", {{"option", typed}}));
        words.given.push_back({declared, typed, ""});
        return;
    }
    if (equals != std::string_view::npos) {
        words.given.push_back({declared, typed, std::string(word.substr(equals + 1))});
        return;
    }
    if (at + 1 >= rest.size())
        UsageError(Message("the option '{option}' needs a value", {{"option", typed}}));
    // Moves the caller's position too, so that SplitWords does not read the value again as a word
    // of its own. The value is taken as it stands, even where it looks like an option: "--output
    // --json" names a file "--json".
    words.given.push_back({declared, typed, rest[++at]});
}

// "-h", "-o FILE", "-oFILE", and several that take no value together ("-hv").
void TakeShortOptions(std::string_view word, std::span<char*> rest, std::size_t& at,
                      TWords& words) {
    // Starts after the dash and goes letter by letter until one takes a value. "-ho out" gives
    // help, then output with "out" from the next word.
    for (std::size_t place = 1; place < word.size(); ++place) {
        const std::string typed = std::string("-") + word[place];
        const TOptionDeclaration* declared = FindOption({}, word[place]);
        if (!declared)
            UsageError(Message("unknown option '{option}'", {{"option", typed}}));
        if (!declared->valueName) {
            words.given.push_back({declared, typed, ""});
            continue;
        }
        // The rest of the word is the value, whatever its letters: "-ohv" writes to the file "hv"
        // and gives neither help nor version. Hence the return, where a letter without a value
        // goes on to the next.
        if (place + 1 < word.size()) {
            words.given.push_back({declared, typed, std::string(word.substr(place + 1))});
            return;
        }
        if (at + 1 >= rest.size())
            UsageError(Message("the option '{option}' needs a value", {{"option", typed}}));
        words.given.push_back({declared, typed, rest[++at]});
        return;
    }
}

// The GNU way: options anywhere, "--" ends them, "-" is an operand.
TWords SplitWords(std::span<char*> arguments) {
    TWords words;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string_view word = arguments[at];
        // exec FILE COMMAND...: COMMAND's options are its own.
        const bool commandStarts = word != "--" && CommandFollows(words.operands);
        // An option standing before COMMAND is still read as ours. The first word that is not one,
        // "-" included, starts COMMAND, and from there everything is copied unread, a later "--"
        // too.
        if (commandStarts && !(word.size() > 1 && word.front() == '-')) {
            words.operands.insert(words.operands.end(), arguments.begin() + at, arguments.end());
            break;
        }
        // The "--" itself is dropped; what follows is an operand even with a leading dash, so a
        // file named "-x" can be given.
        if (word == "--") {
            words.operands.insert(words.operands.end(), arguments.begin() + at + 1,
                                  arguments.end());
            break;
        }
        if (word.starts_with("--"))
            TakeLongOption(word, arguments, at, words);
        else if (word.size() > 1 && word.front() == '-')
            TakeShortOptions(word, arguments, at, words);
        else
            words.operands.emplace_back(word);
    }
    return words;
}

// Help wins over version wherever the two stand: "--version --help" shows the help. Options unfit
// for the command do not matter here, as they are checked later, but an unknown option has already
// failed in SplitWords.
TParsedCommandLine::TAction ActionOf(const std::vector<TGiven>& given) {
    auto action = TParsedCommandLine::TAction::Run;
    for (const TGiven& option : given) {
        const std::string_view name = option.declared->name;
        if (name == "help")
            return TParsedCommandLine::TAction::Help;
        if (name == "version")
            action = TParsedCommandLine::TAction::Version;
    }
    return action;
}

std::string FailOnValue(const std::string& value) {
    const auto isHex = [](char character) {
        return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
    };
    // The size 20 is the 4 characters of "key:" and the 16 digits of an id, so
    // "key:0123456789abcdef" passes, while a shorter id or one with upper-case digits is refused.
    if (std::find(std::begin(kFailOnWords), std::end(kFailOnWords), value) !=
            std::end(kFailOnWords) ||
        (value.starts_with("key:") && value.size() == 20 &&
         std::all_of(value.begin() + 4, value.end(), isHex)))
        return value;
    UsageError(Message("unknown value '{value}' for --fail-on: it must be legacy, sealed, "
                       "malformed, unknown or key:ID (16 lower-case hexadecimal digits)",
                       {{"value", value}}));
}

void ApplyOption(const TGiven& option, TCommand command, TOptions& options) {
    // The command's bit must be in the option's mask. The message uses the word as typed, so that
    // a user who wrote "-o" is not told about "--output".
    if ((option.declared->commands & CommandBit(command)) == 0)
        UsageError(Message("the option '{option}' is not for '{command}'",
                           {{"option", option.word}, {"command", CommandName(command)}}));
    const std::string_view name = option.declared->name;
    // An empty value is refused for all but code-page, whose empty value is stored as given.
    if (option.declared->valueName && option.value.empty() && name != "code-page")
        UsageError(Message("the option '{option}' needs a value, not an empty one",
                           {{"option", option.word}}));
    // Names, excludes and fail-on values add up when given again; for the other options that take
    // a value, the last one wins. The branches for syntax and format assign inside their
    // condition: a known value makes the condition false, the later comparisons do not match
    // either, and the chain ends with the value stored. Only an unknown value enters the branch
    // and is refused.
    if (name == "key-file")
        options.keyFile = platform::PathFromText(option.value);
    else if (name == "code-page")
        options.codePage = option.value;
    else if (name == "binary")
        options.binary = true;
    else if (name == "utf8")
        options.utf8 = true;
    else if (name == "output")
        options.output = platform::PathFromText(option.value);
    else if (name == "from-key-file")
        options.fromKeyFile = platform::PathFromText(option.value);
    else if (name == "name")
        options.names.push_back(option.value);
    else if (name == "exclude")
        options.excludes.push_back(option.value);
    else if (name == "verbose")
        options.verbose = true;
    else if (name == "json")
        options.json = true;
    else if (name == "fail-on")
        options.failOn.push_back(FailOnValue(option.value));
    else if (name == "syntax" && !(options.syntax = syntax::SyntaxNamed(option.value)))
        UsageError(Message("unknown syntax '{value}' for --syntax: it must be {choices}",
                           {{"value", option.value}, {"choices", syntax::kSyntaxChoices}}));
    else if (name == "env-names") {
        const std::optional<TEnvNames> names = EnvNamesNamed(option.value);
        if (!names)
            UsageError(Message("unknown rule '{value}' for --env-names: it must be {choices}",
                               {{"value", option.value}, {"choices", kEnvNamesChoices}}));
        options.envNames = *names;
    } else if (name == "format" && !(options.format = FormatRuleNamed(option.value)))
        UsageError(Message("unknown format '{value}' for --format: it must be {choices}",
                           {{"value", option.value}, {"choices", kFormatRuleChoices}}));
}

} // namespace

TParsedCommandLine ParseCommandLine(int argc, char** argv) {
    // The first argument is the program's name and is skipped, so argc must be at least 1. The
    // words are copied into strings, and nothing returned points into argv.
    const TWords words = SplitWords(std::span(argv + 1, static_cast<std::size_t>(argc - 1)));
    TParsedCommandLine parsed;
    parsed.action = ActionOf(words.given);
    // Returns before a command is looked for, so "--help" works with no command or a mistyped one.
    if (parsed.action != TParsedCommandLine::TAction::Run)
        return parsed;

    // Set by CommandOf to the number of operands that make up the command's name, which may be
    // more than one, as in "key list". TakeOperands below gets only what comes after them.
    std::size_t commandWords = 0;
    const TCommandDeclaration& declared = CommandOf(words.operands, commandWords);
    parsed.command = declared.command;
    // Has to wait until the command is known, since the same option may fit one command and not
    // another. The order typed is kept, which decides the winner among repeated options.
    for (const TGiven& option : words.given)
        ApplyOption(option, parsed.command, parsed.options);
    TakeOperands(declared, std::span(words.operands).subspan(commandWords), parsed.options);
    return parsed;
}

} // namespace tavo::cli
