// SPDX-License-Identifier: MIT
#include "cli/options.h"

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

constexpr unsigned kBinaryCommands = 1 | 2 | 16 | 64 | 128;
constexpr unsigned kOutputCommands = kStreamCommands | 64 | 128;
constexpr unsigned kScan = CommandBit(TCommand::Scan);

constexpr TOptionDeclaration kOptionTable[] = {
    {"key-file", 0, "FILE", kAllCommands,
     N_("read the key from FILE (before every other key source);\n"
        "for 'key new', the file to create (its folder must exist)")},
    {"code-page", 0, "NAME", kTextCommands | kScan,
     N_("the code page of the plain text (an iconv name), and of a\n"
        "settings file that is not UTF-8; by default the CodePage\n"
        "setting, else CP936 (on Windows the system's ANSI code page)")},
    {"binary", 0, nullptr, kBinaryCommands,
     N_("take and give the plain bytes as they are: no code-page\n"
        "conversion, no line break taken or added on the plain side;\n"
        "recrypt: move old-format texts without checking that they\n"
        "decrypt to texts in the code page")},
    {"format", 0, "NAME", kStreamCommands | kSettingsCommands,
     N_("legacy, sealed or sealed-only: the format of new cipher texts,\n"
        "and with sealed-only, old-format texts are refused; by default\n"
        "the Format setting, else legacy (recrypt: sealed, or sealed-only\n"
        "where the setting says so)")},
    {"from-key-file", 0, "FILE", CommandBit(TCommand::Recrypt) | kScan,
     N_("recrypt: read the old texts under the key in FILE (the new\n"
        "texts are made under the configured key); scan: look for\n"
        "old-format texts under it, not the store's old-format key")},
    // TRANSLATORS: scan's options.
    {"exclude", 0, "GLOB", kScan | CommandBit(TCommand::KeyRetire),
     N_("scan, key retire: pass over the files and folders whose name\n"
        "or path GLOB matches (\"*\" any run of characters, \"?\" one);\n"
        "may be given again")},
    {"fail-on", 0, "WHAT", kScan,
     N_("scan: exit with status 4 when a text is found that WHAT names:\n"
        "legacy, sealed, malformed, unknown (a key id the store lacks)\n"
        "or key:ID; may be given again")},
    {"verbose", 0, nullptr, kScan, N_("scan: the line and byte offset of each text")},
    {"json", 0, nullptr, kScan, N_("scan: the report as JSON, in the shape its manual page gives")},
    {"syntax", 0, "NAME", kSettingsCommands | 4096,
     N_("the settings file's syntax: ini, properties, env, json, yaml\n"
        "or lines (one cipher text a line); by default its name's\n"
        "extension says (.ini, .properties, .env, .json, .yaml, .yml),\n"
        "else lines")},
    {"name", 0, "GLOB", kNameCommands,
     N_("take the old-format values of the entries GLOB names (\"*\" is\n"
        "any run of characters, \"?\" one): \"Password\", \"db.*\",\n"
        "\"$.services.*.token\"; may be given again. Sealed values are\n"
        "known by their tag without it")},
    {"env-names", 0, "RULE", CommandBit(TCommand::Exec),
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

constexpr TCommandDeclaration kCommandTable[] = {
    {TCommand::Encrypt, "encrypt a file or standard input"},
    {TCommand::Decrypt, "decrypt a file or standard input"},
    {TCommand::Recrypt, "encrypt stored cipher texts again, sealed or under a new key"},
    {TCommand::Values, "list the cipher-text values of a settings file"},
    {TCommand::Get, "print the plain text of one value of a settings file"},
    {TCommand::Set, "encrypt a value into an entry of a settings file"},
    {TCommand::Edit, "edit a settings file with its cipher-text values decrypted"},
    {TCommand::Exec, "run a command with a settings file's entries in its environment"},
    {TCommand::KeyNew, "create a new random key file"},
    {TCommand::KeyCheck, "say whether the key is usable, where it is from, and its id"},
    {TCommand::KeyRotate, "make a new current key and keep the one it replaces"},
    {TCommand::KeyList, "list the current key and the kept keys, by id"},
    {TCommand::KeyRetire, "remove a kept key that no named file uses"},
    {TCommand::Scan, "find every stored cipher text in files and folders"},
};

constexpr const char* kUsage = N_(R"(Usage:
  tavocrypt-cli encrypt [options] [FILE]     encrypt FILE, or standard input ("-" or none)
  tavocrypt-cli decrypt [options] [FILE]     decrypt FILE, or standard input
  tavocrypt-cli recrypt [options] [FILE]     decrypt cipher texts and encrypt them again: to
                                             move stored texts to the sealed format, or to a
                                             new key; a settings file's values in place
  tavocrypt-cli values [options] FILE        list the cipher-text values of a settings file
  tavocrypt-cli get [options] FILE NAME      print the plain text of the value of NAME
  tavocrypt-cli set [options] FILE NAME      encrypt a text into the entry NAME (added where
                                             it is missing), read as encrypt reads it
  tavocrypt-cli edit [options] FILE          edit FILE in $VISUAL or $EDITOR with its
                                             cipher-text values decrypted
  tavocrypt-cli exec [options] FILE [--] COMMAND [ARG...]
                                             run COMMAND with the entries of FILE (.env,
                                             .properties, INI) in its environment, decrypted
  tavocrypt-cli key new [--key-file FILE]    create a new random key file; never overwrites
  tavocrypt-cli key check [--key-file FILE]  say whether the key is usable, where it is from,
                                             and its key id
  tavocrypt-cli key rotate                   make a new current key and keep the one it
                                             replaces: texts under either still decrypt
  tavocrypt-cli key list                     the current key and the kept keys: id, when made
  tavocrypt-cli key retire ID [PATH...]      remove the kept key ID, once scan finds no text
                                             under it in the PATHs (files and folders)
  tavocrypt-cli scan [options] PATH...       find every stored cipher text in the files and
                                             folders, by format and key id
  tavocrypt-cli --help | --version

Encrypts a text into one line of Base64 cipher text, and back, under the
configured 16-byte key. Cipher texts are those of the tavocrypt window and of
libtavocrypt, in either format: legacy (the old one, which every reader knows but
which protects little) or sealed (authenticated, "{tavo2}..."). Decrypting reads
both; encrypting writes the chosen one.

Options (anywhere on the line; "--" ends them):
)");

constexpr const char* kDetails = N_(R"(
Text mode (the default): the input is UTF-8; one final line break of it is not
part of the text. encrypt writes the cipher text and a line break; decrypt writes
the text and a line break. White space around a cipher text is ignored. On a
terminal, the text is asked for without echo (one line of up to 4094 bytes).
With --binary every byte is data: an empty or blank file is encrypted too.

recrypt reads one cipher text a line (blank lines are kept) and writes each
again in the chosen format, under the configured key; a line already sealed under
it is kept as it stands. All or nothing, in bounded memory: the output waits in a
temporary file until every line has passed; when a line fails, nothing is written
and the line is named. In text mode an old-format line must decrypt to a text in
the code page, since the old format cannot tell a wrong key from the right one;
--binary moves the bytes unchecked.

Settings files (INI, .properties, .env, JSON, YAML): values, get, set, recrypt,
edit and exec find the cipher-text values inside them and change nothing else, byte
for byte. A sealed value is known by its tag. An old-format value looks like any
Base64 (a plain token can pass for one, and a rewrite would destroy it), so it is
taken only under the names --name gives, and only when it decrypts, as a text,
under the key. A settings file is rewritten in place, atomically, keeping its mode,
owner and group, and only when something changed; a failure changes nothing.

With Format=sealed-only (or --format sealed-only) old-format texts are refused;
--format sealed reads them for one run.

scan finds the stored cipher texts in the files and folders given, whatever their
name, syntax, line ends or encoding (UTF-8, UTF-16 with or without a byte-order
mark, binary files): sealed texts by their tag, old-format texts as Base64 runs
that decrypt, as a text in the code page, under the old-format key. It passes over
version-control folders, and symbolic links to folders inside the folders it
walks; a path it cannot read makes it fail. key retire runs the same scan.

Standard output holds back the first 4 MiB of output, so that a run that fails
before it has that much to write writes nothing; past that, a failure leaves what
was written (the exit status still says it failed). Only a regular file given
with -o is replaced atomically.

The key comes from the first of: --key-file; the environment variable
TAVOCRYPT_TEXTKEY (32 hexadecimal digits); the environment variable
TAVOCRYPT_KEY_FILE; the key file $XDG_CONFIG_HOME/tavocrypt/textkey
(~/.config/tavocrypt/textkey). A key file must be readable by its owner alone.
The default key file is a store: 'key rotate' keeps the keys it replaces in
keys/ beside it, sealed texts are read under the key their id names, and
old-format texts under the old-format key (the first one kept).
No option takes a key or a text: command lines are seen by other users.

Exit status:
  0  success
  1  the input could not be encrypted or decrypted, or not read or written
  2  wrong usage
  3  the key or a setting is missing or refused
  4  scan: a text that --fail-on names was found

Examples:
  tavocrypt-cli key new
  printf '%s\n' 'db password' | tavocrypt-cli encrypt
  tavocrypt-cli decrypt setting.txt
  tavocrypt-cli encrypt --binary -o backup.tar.enc backup.tar
  tavocrypt-cli decrypt --binary -o backup.tar backup.tar.enc
  tavocrypt-cli values --name Password app.ini
  tavocrypt-cli set app.ini database.Password
  tavocrypt-cli recrypt --name 'db.*' app.properties
  tavocrypt-cli exec app.env -- ./start-server
  tavocrypt-cli scan --verbose --fail-on legacy /etc/myapp
)");

[[noreturn]] void UsageError(const TText& message) {
    throw ECommandLine(TCommandLineError::Usage,
                       Message("{problem}\nTry 'tavocrypt-cli --help' for more information.",
                               {{"problem", message}}));
}

} // namespace

const char* CommandName(TCommand command) {
    // TRANSLATORS: the commands are verbs in "cannot {verb}: {reason}"; the words
    // typed stay English.
    switch (command) {
    case TCommand::Encrypt:
        return N_("encrypt");
    case TCommand::Decrypt:
        return N_("decrypt");
    case TCommand::KeyNew:
        return "key new";
    case TCommand::KeyCheck:
        return "key check";
    case TCommand::KeyRotate:
        return "key rotate";
    case TCommand::KeyList:
        return "key list";
    case TCommand::KeyRetire:
        return "key retire";
    case TCommand::Scan:
        return "scan";
    case TCommand::Recrypt:
        return N_("recrypt");
    case TCommand::Values:
        return "values";
    case TCommand::Get:
        return N_("get");
    case TCommand::Set:
        return N_("set");
    case TCommand::Edit:
        return N_("edit");
    case TCommand::Exec:
        return N_("exec");
    }
    return "";
}

std::span<const TOptionDeclaration> OptionTable() noexcept {
    return kOptionTable;
}

std::span<const TCommandDeclaration> CommandTable() noexcept {
    return kCommandTable;
}

std::string HelpText() {
    std::string help = Translate(kUsage);
    for (const TOptionDeclaration& declared : kOptionTable) {
        std::string head =
            declared.shortName ? std::string("  -") + declared.shortName + ", " : "      ";
        head += std::string("--") + declared.name;
        if (declared.valueName)
            head += std::string(" ") + declared.valueName;
        // The help text starts in column 24, on a line of its own after a long head.
        if (head.size() + 2 > 24)
            head += "\n";
        head.resize(head.back() == '\n' ? head.size() + 24 : 24, ' ');
        std::string text = Translate(declared.help);
        for (std::size_t at = text.find('\n'); at != std::string::npos;
             at = text.find('\n', at + 1))
            text.insert(at + 1, 24, ' ');
        help += head + text + "\n";
    }
    return help + Translate(kDetails);
}

namespace {

struct TGiven {
    const TOptionDeclaration* declared;
    std::string word; // as typed, for messages
    std::string value;
};

struct TWords {
    std::vector<TGiven> given;
    std::vector<std::string> operands;
};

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
    words.given.push_back({declared, typed, rest[++at]});
}

// "-h", "-o FILE", "-oFILE", and several that take no value together ("-hv").
void TakeShortOptions(std::string_view word, std::span<char*> rest, std::size_t& at,
                      TWords& words) {
    for (std::size_t place = 1; place < word.size(); ++place) {
        const std::string typed = std::string("-") + word[place];
        const TOptionDeclaration* declared = FindOption({}, word[place]);
        if (!declared)
            UsageError(Message("unknown option '{option}'", {{"option", typed}}));
        if (!declared->valueName) {
            words.given.push_back({declared, typed, ""});
            continue;
        }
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
        const bool execCommandStarts =
            words.operands.size() == 2 && words.operands[0] == "exec" && word != "--";
        if (execCommandStarts && !(word.size() > 1 && word.front() == '-')) {
            words.operands.insert(words.operands.end(), arguments.begin() + at, arguments.end());
            break;
        }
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

// The command's words as CommandName() spells them ("encrypt", "key new"), and how
// many operands they take.
std::pair<TCommand, std::size_t> CommandOf(const std::vector<std::string>& operands) {
    if (operands.empty()) {
        // Every command, as the table lists them: the words typed stay English.
        std::string commands;
        for (const TCommandDeclaration& declared : kCommandTable)
            commands += (commands.empty() ? "" : ", ") + std::string(CommandName(declared.command));
        UsageError(Message("a command is missing: one of {commands}", {{"commands", commands}}));
    }
    const std::string& first = operands[0];
    const bool twoWords = first == "key";
    const std::string typed = twoWords && operands.size() > 1 ? first + " " + operands[1] : first;
    const auto known = std::find_if(std::begin(kCommandTable), std::end(kCommandTable),
                                    [&](const TCommandDeclaration& declared) {
                                        return typed == CommandName(declared.command);
                                    });
    if (known == std::end(kCommandTable))
        UsageError(twoWords ? Message("'key' needs 'new', 'check', 'rotate', 'list' or 'retire'")
                            : Message("unknown command '{command}'", {{"command", first}}));
    return {known->command, twoWords ? 2 : 1};
}

std::string FailOnValue(const std::string& value) {
    const auto isHex = [](char character) {
        return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
    };
    if (value == "legacy" || value == "sealed" || value == "malformed" || value == "unknown" ||
        (value.starts_with("key:") && value.size() == 20 &&
         std::all_of(value.begin() + 4, value.end(), isHex)))
        return value;
    UsageError(Message("unknown value '{value}' for --fail-on: it must be legacy, sealed, "
                       "malformed, unknown or key:ID (16 lower-case hexadecimal digits)",
                       {{"value", value}}));
}

void ApplyOption(const TGiven& option, TCommand command, TOptions& options) {
    if ((option.declared->commands & CommandBit(command)) == 0)
        UsageError(Message("the option '{option}' is not for '{command}'",
                           {{"option", option.word}, {"command", CommandName(command)}}));
    const std::string_view name = option.declared->name;
    if (option.declared->valueName && option.value.empty() && name != "code-page")
        UsageError(Message("the option '{option}' needs a value, not an empty one",
                           {{"option", option.word}}));
    if (name == "key-file")
        options.keyFile = platform::PathFromText(option.value);
    else if (name == "code-page")
        options.codePage = option.value;
    else if (name == "binary")
        options.binary = true;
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
    const TWords words = SplitWords(std::span(argv + 1, static_cast<std::size_t>(argc - 1)));
    TParsedCommandLine parsed;
    parsed.action = ActionOf(words.given);
    if (parsed.action != TParsedCommandLine::TAction::Run)
        return parsed;

    std::size_t commandWords = 0;
    std::tie(parsed.command, commandWords) = CommandOf(words.operands);
    for (const TGiven& option : words.given)
        ApplyOption(option, parsed.command, parsed.options);

    const std::string command = CommandName(parsed.command);
    const auto rest = std::span(words.operands).subspan(commandWords);
    const auto needs = [&](std::size_t count, const char* what) {
        if (rest.size() < count)
            UsageError(Message("'{command}' needs {what}",
                               {{"command", command}, {"what", Message(what)}}));
    };
    const auto atMost = [&](std::size_t count) {
        if (rest.size() > count)
            UsageError(count == 0 ? Message("unexpected '{operand}' after '{command}'",
                                            {{"operand", rest.front()}, {"command", command}})
                                  : Message("'{operand}' is one operand too many for '{command}'",
                                            {{"operand", rest[count]}, {"command", command}}));
    };
    switch (parsed.command) {
    case TCommand::Values:
    case TCommand::Edit:
        needs(1, N_("a settings file: FILE"));
        atMost(1);
        break;
    case TCommand::Get:
    case TCommand::Set:
        needs(2, N_("a settings file and an entry's name: FILE NAME"));
        atMost(2);
        parsed.options.entryName = rest[1];
        break;
    case TCommand::Exec:
        needs(2, N_("a settings file and a command: FILE [--] COMMAND [ARG...]"));
        parsed.options.command.assign(rest.begin() + 1, rest.end());
        break;
    case TCommand::KeyNew:
    case TCommand::KeyCheck:
    case TCommand::KeyRotate:
    case TCommand::KeyList:
        atMost(0);
        break;
    case TCommand::Scan:
        needs(1, N_("the files or folders to scan: PATH..."));
        std::transform(rest.begin(), rest.end(), std::back_inserter(parsed.options.files),
                       platform::PathFromText);
        break;
    case TCommand::KeyRetire:
        needs(1, N_("the id of the kept key to retire: ID [FILE...]"));
        parsed.options.keyId = rest[0];
        std::transform(rest.begin() + 1, rest.end(), std::back_inserter(parsed.options.files),
                       platform::PathFromText);
        break;
    default:
        if (rest.size() > 1)
            UsageError(
                Message("one input at most: '{operand}' is one too many", {{"operand", rest[1]}}));
    }
    if (!rest.empty() && parsed.command != TCommand::KeyRetire &&
        parsed.command != TCommand::Scan &&
        (rest.front() != "-" || (CommandBit(parsed.command) & kStreamCommands) == 0))
        parsed.options.input = platform::PathFromText(rest.front());
    return parsed;
}

} // namespace tavo::cli
