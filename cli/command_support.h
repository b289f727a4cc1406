// SPDX-License-Identifier: MIT
#pragma once
// What the commands share: the key, the code page, the Format rule, the input.
#include "cli/command_keys.h"
#include "cli/options.h"
#include "cli/pipeline.h"
#include "config/key_store.h"
#include "syntax/encoding.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace tavo::cli {

// Where the current key comes from: the environment's sources, with --key-file.
TKeySources KeySourcesOf(const TOptions& options);
// The key store (the kept keys too) and the keys the command reads and writes texts
// under, with --from-key-file read as the old texts' key.
struct TLoadedKeys {
    TKeyStore store;
    TCommandKeys keys;
};
TLoadedKeys LoadKeys(const TOptions& options);
// The old texts' key (recrypt's and scan's --from-key-file), where one is given.
std::optional<TLoadedKey> LoadOldKey(const TOptions& options);
// The code page of plain texts; none with --binary.
std::optional<std::string> TextCodePage(const TOptions& options);
// The code page of a settings file that is not UTF-8, also with --binary.
std::string FileCodePage(const TOptions& options);
// FileCodePage, and whether --code-page named it, for reading settings files.
syntax::TFileCodePage SettingsCodePage(const TOptions& options);
// --format, else the Format setting.
TFormatRule FormatRuleOf(const TOptions& options);
// recrypt's: sealed unless asked otherwise; where the setting refuses old-format
// texts, so does recrypt, until --format says to read them.
TFormatRule RecryptRuleOf(const TOptions& options);
bool StandardInputIsTerminal(const std::optional<std::filesystem::path>& input);
// The input: a file, standard input, or a text typed at the terminal, asked for
// once with each prompt; every answer must be the same.
std::unique_ptr<TSource> MakeSource(const std::optional<std::filesystem::path>& input,
                                    std::initializer_list<std::string> prompts);
// A line for the user in the user's language: what a command did on standard
// output (Say), a note beside it on standard error, after "tavocrypt-cli: " (Note).
void Say(const TText& message);
void Note(const TText& message);

} // namespace tavo::cli
