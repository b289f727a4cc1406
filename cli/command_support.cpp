// SPDX-License-Identifier: MIT
#include "cli/command_support.h"
#include "cli/text_streams.h"

#include "cli/terminal.h"
#include "codepage/code_page.h"
#include "config/configuration.h"
#include "i18n/messages.h"
#include "platform/file.h"
#include "platform/system.h"

#include <algorithm>
#include <cstdio>

namespace tavo::cli {

// Turns the parsed options into what a command works with: its keys, code page, Format rule and
// input. An option given on the command line goes before the setting or the environment. LoadKeys
// joins the key store with the key that LoadOldKey may read, and MakeSource asks
// StandardInputIsTerminal whether to read a stream or to prompt.
TKeySources KeySourcesOf(const TOptions& options) {
    TKeySources sources = KeySourcesFromEnvironment();
    sources.commandLineKeyFile = options.keyFile;
    return sources;
}

TLoadedKeys LoadKeys(const TOptions& options) {
    TKeyStore store = LoadKeyStore(KeySourcesOf(options));
    const std::optional<TLoadedKey> old = LoadOldKey(options);
    // The old key given on the command line names the old-format key even where the store keeps
    // one of its own.
    TText legacyKeyName = Message("the key");
    if (old)
        legacyKeyName = Message("the old key (--from-key-file)");
    else if (std::any_of(store.kept.begin(), store.kept.end(),
                         [](const TKeptKey& kept) { return kept.isLegacyKey; }))
        legacyKeyName = Message("the old-format key");
    TKeyRing ring = KeyRingOf(store, old ? &old->key : nullptr);
    TCommandKeys keys{ring, legacyKeyName, old ? ring.Current() : ring.LegacyKey()};
    // The store is moved out last, after the ring and the key's name have been made from it.
    return {std::move(store), std::move(keys)};
}

std::optional<TLoadedKey> LoadOldKey(const TOptions& options) {
    if (!options.fromKeyFile)
        return std::nullopt;
    // Not the environment's sources: only the file the option names is set here, so the current
    // key's settings do not come in.
    TKeySources sources;
    sources.commandLineKeyFile = options.fromKeyFile;
    sources.commandLineOption = "--from-key-file";
    return LoadTextKey(sources);
}

std::string FileCodePage(const TOptions& options) {
    std::string name = options.codePage ? *options.codePage : CodePageSetting().name;
    // Checked here, so that TextCodePage and SettingsCodePage both pass on a checked name.
    CheckCodePage(name);
    return name;
}

syntax::TFileCodePage SettingsCodePage(const TOptions& options) {
    return {FileCodePage(options), options.codePage.has_value()};
}

std::optional<std::string> TextCodePage(const TOptions& options) {
    if (options.binary)
        return std::nullopt;
    return FileCodePage(options);
}

TFormatRule FormatRuleOf(const TOptions& options) {
    return options.format ? *options.format : FormatSetting().rule;
}

TFormatRule RecryptRuleOf(const TOptions& options) {
    // Without --format, a setting other than SealedOnly gives Sealed, whatever it says.
    return options.format                                    ? *options.format
           : FormatSetting().rule == TFormatRule::SealedOnly ? TFormatRule::SealedOnly
                                                             : TFormatRule::Sealed;
}

bool StandardInputIsTerminal(const std::optional<std::filesystem::path>& input) {
    // A standard input that was closed counts as no terminal, so it goes to TFileSource and no
    // prompt is shown.
    return !input && !platform::StandardStreamWasClosed(kStandardInput) &&
           platform::IsTerminal(kStandardInput);
}

std::unique_ptr<TSource> MakeSource(const std::optional<std::filesystem::path>& input,
                                    std::initializer_list<std::string> prompts) {
    if (!StandardInputIsTerminal(input))
        return std::make_unique<TFileSource>(input);
    std::optional<TSecureBytes> typed;
    // Each answer is compared with the one before, which makes all of them equal. There must be at
    // least one prompt, as typed is read after the loop.
    for (const std::string& prompt : prompts) {
        TSecureBytes answer = ReadHidden(prompt.c_str());
        if (typed && answer != *typed)
            throw Exception(TErrorCode::Failed, Message("cannot encrypt: the two entries differ"));
        typed = std::move(answer);
    }
    return std::make_unique<TTypedSource>(std::move(*typed));
}

void Say(const TText& message) {
    Print(stdout, message.localized + "\n");
}

void Note(const TText& message) {
    Print(stderr, "tavocrypt-cli: " + message.localized + "\n");
}

} // namespace tavo::cli
