// SPDX-License-Identifier: MIT
#pragma once
// What the commands share: the key, the code page, the Format rule, the input.
#include "cli/options.h"
#include "cli/pipeline.h"
#include "cli/recrypt.h"
#include "settings/key_store.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace tavo::cli {

TLoadedKey LoadKey(const TOptions& options);
// The configured keys (the store's kept keys too), with recrypt's --from-key-file
// read as the key of the old texts.
struct TLoadedKeys {
    TKeyStore store;
    TRecryptKeys keys;
};
TLoadedKeys LoadKeys(const TOptions& options);
// recrypt's old key (--from-key-file), where one is given.
std::optional<TLoadedKey> LoadOldKey(const TOptions& options);
// The code page of plain texts; none with --binary.
std::optional<std::string> TextCodePage(const TOptions& options);
// The code page of a settings file that is not UTF-8, also with --binary.
std::string FileCodePage(const TOptions& options);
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
