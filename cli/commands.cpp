#include "cli/commands.h"

#include "cli/failure.h"
#include "cli/output.h"
#include "cli/terminal.h"
#include "codepage/code_page.h"
#include "crypt/exceptions.h"
#include "crypt/held_bytes.h"
#include "crypt/text_stream.h"
#include "settings/key_store.h"
#include "settings/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavo::cli {

namespace {

constexpr std::size_t kReadPiece = 3 << 16; // whole blocks and Base64 groups

TLoadedKey LoadKey(const TOptions& options) {
    TKeySources sources = KeySourcesFromEnvironment();
    sources.commandLineKeyFile = options.keyFile;
    try {
        return LoadTextKey(sources);
    } catch (const EKeyStoreException& failure) {
        throw TFailure(kExitSettings, failure.what());
    }
}

std::string ResolveCodePage(const TOptions& options) {
    try {
        std::string name = options.codePage ? *options.codePage : CodePageSetting().name;
        CheckCodePage(name);
        return name;
    } catch (const Exception& failure) {
        throw TFailure(kExitSettings, failure.what());
    }
}

bool StandardInputIsTerminal(const TOptions& options) {
    return !options.input && ::isatty(STDIN_FILENO);
}

// The input: a file, standard input, or a text typed at the terminal.
class TInput {
  public:
    // typed: the text asked for on the terminal, which then is the whole input.
    TInput(const TOptions& options, std::optional<std::string> typed) {
        if (typed) {
            descriptor_ = -1;
            typed_ = std::move(*typed);
            typedLeft_ = true;
            return;
        }
        if (!options.input)
            return;
        name_ = "'" + options.input->string() + "'";
        descriptor_ = ::open(options.input->c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor_ < 0)
            throw TFailure(kExitFailed, "cannot read " + name_ + ": " + std::strerror(errno));
    }
    ~TInput() {
        if (descriptor_ > 2)
            ::close(descriptor_);
    }
    TInput(const TInput&) = delete;
    TInput& operator=(const TInput&) = delete;

    // The next piece, empty at the end.
    std::span<const std::uint8_t> Read() {
        if (descriptor_ < 0) { // a typed text: all of it at once
            const bool first = typedLeft_;
            typedLeft_ = false;
            return first ? AsBytes(typed_) : std::span<const std::uint8_t>();
        }
        if (typed_.size() != kReadPiece)
            typed_.assign(kReadPiece, '\0');
        for (;;) {
            const ssize_t count = ::read(descriptor_, typed_.data(), typed_.size());
            if (count >= 0)
                return AsBytes(std::string_view(typed_).substr(0, static_cast<std::size_t>(count)));
            if (errno != EINTR)
                throw TFailure(kExitFailed, "cannot read " + name_ + ": " + std::strerror(errno));
        }
    }

  private:
    int descriptor_ = STDIN_FILENO;
    std::string name_ = "standard input";
    std::string typed_; // the typed text, or the buffer for a piece of the input
    bool typedLeft_ = false;
};

unsigned NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string Hint(const Exception& failure) {
    const std::string_view message = failure.what();
    if (message == kInvalidFileFormat)
        return " (made under another key, damaged, or not a cipher text of tavocrypt)";
    if (message == kInvalidBase64Character)
        return " (not a cipher text of tavocrypt: a character outside Base64, white space "
               "inside it, or cut short)";
    return {};
}

} // namespace

int RunEncrypt(const TOptions& options) {
    const TLoadedKey key = LoadKey(options);
    const std::optional<std::string> codePage =
        options.binary ? std::nullopt : std::optional(ResolveCodePage(options));

    std::optional<std::string> typed;
    if (StandardInputIsTerminal(options)) {
        typed = ReadHidden("Text to encrypt: ");
        if (ReadHidden("Text to encrypt (again): ") != *typed)
            throw TFailure(kExitFailed, "cannot encrypt: the two entries differ");
    }
    TInput input(options, std::move(typed));
    TOutput output(options.output, NewFileMode());

    TStreamEncryptor encryptor(key.key);
    std::optional<TUtf8ToCodePage> converter;
    if (codePage)
        converter.emplace(*codePage);
    // One final line break of a text is not part of it, as with "$(...)" in a shell.
    THeldBytes<2> lastTwo;
    TSecureBytes utf8;
    std::string bytes;
    TSecureBytes text;
    auto encrypt = [&](std::span<const std::uint8_t> plain) {
        text.clear();
        encryptor.Update(plain, text);
        output.Write(text);
    };
    try {
        for (auto piece = input.Read(); !piece.empty(); piece = input.Read()) {
            if (!converter) {
                encrypt(piece);
                continue;
            }
            utf8.clear();
            const std::size_t available = lastTwo.Size() + piece.size();
            lastTwo.EmitJoined(piece, available - std::min<std::size_t>(available, 2), utf8);
            bytes.clear();
            converter->Update(AsText(utf8), bytes);
            encrypt(AsBytes(bytes));
        }
        if (converter) {
            std::string_view rest = AsText(lastTwo.Bytes());
            if (rest.ends_with("\r\n"))
                rest.remove_suffix(2);
            else if (rest.ends_with('\n'))
                rest.remove_suffix(1);
            bytes.clear();
            converter->Update(rest, bytes);
            converter->Finish(bytes);
            encrypt(AsBytes(bytes));
        }
        text.clear();
        encryptor.Finish(text);
        output.Write(text);
    } catch (const ECodePageException& failure) {
        throw TFailure(kExitFailed, std::string("cannot encrypt: ") + failure.what());
    }
    output.Write("\n");
    output.Commit();
    return kExitOk;
}

int RunDecrypt(const TOptions& options) {
    const TLoadedKey key = LoadKey(options);
    const std::optional<std::string> codePage =
        options.binary ? std::nullopt : std::optional(ResolveCodePage(options));
    if (options.binary && !options.output && ::isatty(STDOUT_FILENO))
        throw TFailure(kExitUsage, "decrypt --binary writes raw bytes, not to a terminal: "
                                   "give -o FILE or send the output into a pipe");

    TInput input(options, StandardInputIsTerminal(options)
                              ? std::optional(ReadHidden("Cipher text: "))
                              : std::nullopt);
    // Decrypted text is private: a new output file is readable by its owner alone.
    TOutput output(options.output, 0600);

    TStreamDecryptor decryptor(key.key);
    std::optional<TCodePageToUtf8> converter;
    if (codePage)
        converter.emplace(*codePage);
    TSecureBytes plain;
    std::string utf8;
    // Bytes that are not valid in the code page are reported once the whole cipher
    // text has been checked: a damaged or foreign cipher text is named as such first.
    bool invalidInCodePage = false;
    auto emit = [&](bool final) {
        if (!converter) {
            output.Write(plain);
            return;
        }
        utf8.clear();
        converter->Update(AsText(plain), utf8);
        if (final)
            converter->Finish(utf8);
        invalidInCodePage = invalidInCodePage || converter->Replaced();
        if (!invalidInCodePage)
            output.Write(utf8);
    };
    try {
        for (auto piece = input.Read(); !piece.empty(); piece = input.Read()) {
            plain.clear();
            decryptor.Update(piece, plain);
            emit(false);
        }
        plain.clear();
        decryptor.Finish(plain);
        emit(true);
    } catch (const Exception& failure) {
        throw TFailure(kExitFailed,
                       std::string("cannot decrypt: ") + failure.what() + Hint(failure));
    }
    if (invalidInCodePage)
        throw TFailure(kExitFailed,
                       "cannot decrypt: the text is not valid in code page " + *codePage +
                           " at byte offset " + std::to_string(converter->FirstInvalidOffset()) +
                           " (a wrong code page or key?); --binary gives the bytes as they are");
    if (converter)
        output.Write("\n");
    output.Commit();
    return kExitOk;
}

int RunKeyNew(const TOptions& options) {
    const TKeySources sources = KeySourcesFromEnvironment();
    const std::filesystem::path path = options.keyFile           ? *options.keyFile
                                       : sources.keyFileVariable ? *sources.keyFileVariable
                                                                 : sources.defaultKeyFile;
    try {
        CreateKeyFile(path);
    } catch (const EKeyStoreException& failure) {
        throw TFailure(kExitSettings, failure.what());
    }
    std::printf("created the key file '%s' (mode 0600)\n"
                "Keep a copy in a safe place: texts encrypted under it cannot be decrypted "
                "without it.\n",
                path.c_str());
    if (sources.hasKeyVariable)
        std::fprintf(stderr, "tavocrypt-cli: note: %s is set and is used before this file\n",
                     kKeyVariable);
    return kExitOk;
}

int RunKeyCheck(const TOptions& options) {
    const TLoadedKey key = LoadKey(options);
    std::printf("the key from %s is usable\n", key.origin.c_str());
    return kExitOk;
}

} // namespace tavo::cli
