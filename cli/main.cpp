// tavocrypt-cli: encrypt and decrypt texts and files from scripts and terminals.
#include "cli/commands.h"
#include "cli/failure.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace tavo::cli;

constexpr const char* kHelp = R"(Usage:
  tavocrypt-cli encrypt [options] [FILE]     encrypt FILE, or standard input ("-" or none)
  tavocrypt-cli decrypt [options] [FILE]     decrypt FILE, or standard input
  tavocrypt-cli key new [--key-file FILE]    create a new random key file; never overwrites
  tavocrypt-cli key check [--key-file FILE]  say whether the key is usable and where it is from
  tavocrypt-cli --help | --version

Encrypts a text into one line of Base64 cipher text, and back, under the
configured 16-byte key. Cipher texts are those of the tavocrypt window and of
libtavocrypt.

Options:
      --key-file FILE   read the key from FILE (before every other key source)
      --code-page NAME  the code page of the plain text (an iconv name); by default
                        the CodePage setting, else CP936
      --binary          take and give the plain bytes as they are: no code-page
                        conversion, no line break taken or added on the plain side
  -o, --output FILE     write to FILE, replacing it whole only on success
  -h, --help            show this help
      --version         show the version

Text mode (the default): the input is UTF-8; one final line break of it is not
part of the text. encrypt writes the cipher text and a line break; decrypt writes
the text and a line break. White space around a cipher text is ignored. On a
terminal, the text is asked for without echo.

The key comes from the first of: --key-file; the environment variable
TAVOCRYPT_TEXTKEY (32 hexadecimal digits); the environment variable
TAVOCRYPT_KEY_FILE; the key file $XDG_CONFIG_HOME/tavocrypt/textkey
(~/.config/tavocrypt/textkey). A key file must be readable by its owner alone.
No option takes a key or a text: command lines are seen by other users.

Exit status:
  0  success
  1  the input could not be encrypted or decrypted, or not read or written
  2  wrong usage
  3  the key or a setting is missing or refused

Examples:
  tavocrypt-cli key new
  printf '%s\n' 'db password' | tavocrypt-cli encrypt
  tavocrypt-cli decrypt setting.txt
  tavocrypt-cli encrypt --binary -o backup.tar.enc backup.tar
  tavocrypt-cli decrypt --binary -o backup.tar backup.tar.enc
)";

[[noreturn]] void UsageError(const std::string& message) {
    throw TFailure(kExitUsage, message + "\nTry 'tavocrypt-cli --help' for more information.");
}

enum class TCommand { Encrypt, Decrypt, KeyNew, KeyCheck };

// Parses the options after the command words (args[first] on).
TOptions ParseOptions(std::vector<char*> args, std::size_t first, TCommand command,
                      bool& showHelp) {
    const bool isKeyCommand = command == TCommand::KeyNew || command == TCommand::KeyCheck;
    enum { kKeyFile = 1000, kCodePage, kBinary, kVersion };
    static const option longOptions[] = {
        {"key-file", required_argument, nullptr, kKeyFile},
        {"code-page", required_argument, nullptr, kCodePage},
        {"binary", no_argument, nullptr, kBinary},
        {"output", required_argument, nullptr, 'o'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    // getopt_long sees the command words as its program name.
    std::vector<char*> rest(args.begin() + static_cast<std::ptrdiff_t>(first - 1), args.end());
    rest.push_back(nullptr);
    TOptions options;
    opterr = 0;
    optind = 1;
    const int count = static_cast<int>(rest.size() - 1);
    for (int option;
         (option = getopt_long(count, rest.data(), "+:o:h", longOptions, nullptr)) != -1;) {
        const std::string word = rest[static_cast<std::size_t>(optind - 1)];
        const bool forKeys = option == kKeyFile || option == 'h';
        if (isKeyCommand && !forKeys && option != '?' && option != ':')
            UsageError("the option '" + word + "' is not for the key commands");
        switch (option) {
        case kKeyFile:
            options.keyFile = optarg;
            break;
        case kCodePage:
            options.codePage = optarg;
            break;
        case kBinary:
            options.binary = true;
            break;
        case 'o':
            options.output = optarg;
            break;
        case 'h':
            showHelp = true;
            break;
        case ':':
            UsageError("the option '" + word + "' needs a value");
        default:
            UsageError("unknown option '" + word + "'");
        }
    }
    std::vector<std::string> operands(rest.begin() + optind, rest.end() - 1);
    if (isKeyCommand && !operands.empty())
        UsageError("unexpected '" + operands.front() + "' after the key command");
    if (operands.size() > 1)
        UsageError("one input at most: '" + operands[1] + "' is one too many");
    if (!operands.empty() && operands.front() != "-")
        options.input = operands.front();
    if (options.output && options.output->empty())
        UsageError("the output file name is empty");
    return options;
}

int Run(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    if (argc < 2)
        UsageError("a command is missing: encrypt, decrypt, key new or key check");
    const std::string first = args[1];
    if (first == "--help" || first == "-h") {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (first == "--version") {
        std::printf("tavocrypt-cli %s\n", TAVOCRYPT_VERSION);
        return kExitOk;
    }
    TCommand command;
    std::size_t optionsStart = 2;
    if (first == "encrypt") {
        command = TCommand::Encrypt;
    } else if (first == "decrypt") {
        command = TCommand::Decrypt;
    } else if (first == "key") {
        const std::string second = argc > 2 ? args[2] : "";
        if (second == "new")
            command = TCommand::KeyNew;
        else if (second == "check")
            command = TCommand::KeyCheck;
        else
            UsageError("'key' needs 'new' or 'check'");
        optionsStart = 3;
    } else {
        UsageError("unknown command '" + first + "'");
    }
    bool showHelp = false;
    const TOptions options = ParseOptions(args, optionsStart, command, showHelp);
    if (showHelp) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    switch (command) {
    case TCommand::Encrypt:
        return RunEncrypt(options);
    case TCommand::Decrypt:
        return RunDecrypt(options);
    case TCommand::KeyNew:
        return RunKeyNew(options);
    case TCommand::KeyCheck:
        return RunKeyCheck(options);
    }
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const int status = Run(argc, argv);
        if (std::fflush(stdout) != 0)
            throw TFailure(kExitFailed,
                           std::string("cannot write standard output: ") + std::strerror(errno));
        return status;
    } catch (const TFailure& failure) {
        std::fprintf(stderr, "tavocrypt-cli: %s\n", failure.what());
        return failure.ExitStatus();
    } catch (const std::bad_alloc&) {
        std::fputs("tavocrypt-cli: out of memory\n", stderr);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tavocrypt-cli: internal error: %s\n", failure.what());
    }
    return kExitFailed;
}
