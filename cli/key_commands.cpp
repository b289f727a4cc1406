// SPDX-License-Identifier: MIT
// key rotate, key list and key retire: the key store's kept keys.
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/settings_file.h"
#include "fileio/file_content.h"
#include "seal/sealed_format.h"
#include "settings/key_store.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tavo::cli {

namespace {

std::string TimeText(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = "?";
    if (const std::tm* found = std::gmtime(&time)) {
        parts = *found;
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    }
    return text;
}

TKeyStore LoadDefaultStore(const TOptions& options) {
    TKeySources sources = KeySourcesFromEnvironment();
    sources.commandLineKeyFile = options.keyFile;
    return LoadKeyStore(sources);
}

} // namespace

int RunKeyRotate(const TOptions& options) {
    TKeySources sources = KeySourcesFromEnvironment();
    sources.commandLineKeyFile = options.keyFile;
    const TRotation rotation = RotateKeyStore(sources);
    const TKeyStore store = LoadKeyStore(sources);
    const bool first =
        std::count_if(store.kept.begin(), store.kept.end(),
                      [](const TKeptKey& kept) { return !kept.isOldFormatKey; }) == 0;
    std::printf("the current key is now %s (new); %s is kept%s\n", KeyIdText(rotation.made).c_str(),
                KeyIdText(rotation.replaced).c_str(),
                first ? " as the old-format key: old-format texts are read and made under it" : "");
    std::printf("Texts under either key decrypt; 'tavocrypt-cli recrypt FILE' moves a file's "
                "texts to the new key. Keep a copy of %s and of %s in a safe place.\n",
                Quoted(sources.defaultKeyFile).c_str(), Quoted(KeptKeysFolder()).c_str());
    return kExitOk;
}

int RunKeyList(const TOptions& options) {
    const TKeyStore store = LoadDefaultStore(options);
    std::printf("%-16s  %-20s  %s\n", "ID", "MADE", "");
    const bool rotated = std::any_of(store.kept.begin(), store.kept.end(),
                                     [](const TKeptKey& kept) { return kept.isOldFormatKey; });
    std::printf("%-16s  %-20s  current%s (%s)\n", KeyIdText(store.current.key).c_str(),
                store.isDefaultStore ? TimeText(store.currentMadeAt).c_str() : "-",
                rotated ? "" : ", old-format key", store.current.origin.c_str());
    std::vector<const TKeptKey*> kept;
    for (const TKeptKey& key : store.kept)
        kept.push_back(&key);
    std::sort(kept.begin(), kept.end(),
              [](const TKeptKey* a, const TKeptKey* b) { return a->madeAt > b->madeAt; });
    for (const TKeptKey* key : kept)
        std::printf("%-16s  %-20s  kept%s\n", KeyIdText(key->key).c_str(),
                    TimeText(key->madeAt).c_str(), key->isOldFormatKey ? ", old-format key" : "");
    return kExitOk;
}

int RunKeyRetire(const TOptions& options) {
    const TKeyStore store = LoadDefaultStore(options);
    if (options.keyId == KeyIdText(store.current.key))
        throw ECommandLine(TCommandLineError::Usage,
                           "the key " + options.keyId +
                               " is the current key, which is never retired: 'tavocrypt-cli key "
                               "rotate' makes a new one first");
    const auto retired =
        std::find_if(store.kept.begin(), store.kept.end(),
                     [&](const TKeptKey& kept) { return KeyIdText(kept.key) == options.keyId; });
    if (retired == store.kept.end())
        throw ECommandLine(TCommandLineError::Usage,
                           "no kept key has the id " + options.keyId +
                               " ('tavocrypt-cli key list' lists the ids)");
    // Old-format texts are made under the old-format key until the old format is
    // closed: without it, they would be made under another key than their readers know.
    if (retired->isOldFormatKey && FormatSetting().rule != TFormatRule::SealedOnly)
        throw ECommandLine(TCommandLineError::Usage,
                           "the key " + options.keyId +
                               " is the old-format key, under which old-format texts are still "
                               "made and read; it is retired once Format=sealed-only is in "
                               "effect (tavocrypt.conf, or TAVOCRYPT_FORMAT)");
    const TSealKeyId keyId = DeriveSealKeys(retired->key).keyId;
    // What each named file holds under the key, looked for as recrypt looks.
    for (const std::filesystem::path& path : options.files) {
        const TSettingsFile file = ReadSettingsFile(path, options.syntax, FileCodePage(options));
        const TCipherValues found =
            FindCipherValues(file, options.names, retired->key, TextCodePage(options));
        for (const TCipherValue& value : found.values) {
            const bool underIt = value.format == TTextFormat::Sealed ? value.keyId == keyId
                                                                     : retired->isOldFormatKey;
            if (underIt)
                throw Exception(
                    TErrorCode::Failed,
                    EntryPlace(file, file.document.entries[value.entry]) + " holds " +
                        (value.format == TTextFormat::Sealed ? "a sealed text under the key "
                                                             : "an old-format text, which the "
                                                               "old-format key ") +
                        options.keyId + (value.format == TTextFormat::Sealed ? "" : " reads") +
                        ": the key is not retired; 'tavocrypt-cli recrypt' moves the file first");
        }
        if (retired->isOldFormatKey && !found.notTexts.empty())
            throw Exception(TErrorCode::Failed,
                            EntryPlace(file, file.document.entries[found.notTexts.front().first]) +
                                " holds an old-format text, which the old-format key " +
                                options.keyId +
                                " reads: the key is not retired; 'tavocrypt-cli recrypt' moves "
                                "the file first");
    }
    RetireKeptKey(*retired);
    std::printf("retired the kept key %s; its file was overwritten and removed%s\n",
                options.keyId.c_str(),
                options.files.empty() ? " (no file was named to look in)" : "");
    return kExitOk;
}

} // namespace tavo::cli
