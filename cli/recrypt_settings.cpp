// SPDX-License-Identifier: MIT
// recrypt of a settings file: each cipher-text value moved to the current key in
// the format written, every other byte left as it was.
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/settings_commands.h"
#include "formats/text_formats.h"
#include "i18n/messages.h"

namespace tavo::cli {

using syntax::TEntry;

int RunRecryptSettingsFile(const TOptions& options) {
    const TLoadedKeys loaded = LoadKeys(options);
    const TKeyRing& keys = loaded.keys.ring;
    const bool oldKeyGiven = options.fromKeyFile.has_value();
    const TFormatRule rule = RecryptRuleOf(options);
    const TTextFormat format = WrittenFormat(rule);
    const std::optional<std::string> codePage = TextCodePage(options);
    const TSettingsFile file = ReadFileOf(options, TSettingsRead::ToRewrite);
    const TCipherValues found = FindCipherValues(file, options.names, keys.LegacyKey(), codePage);
    RefuseNotTexts(file, found);

    syntax::TRewrite rewrite(file.syntax, file.stored.utf8, file.document);
    std::size_t kept = 0;
    for (const TCipherValue& value : found.values) {
        // Already as asked: a sealed value under the current key, or an old-format
        // value under it where old-format texts are written (they would come out the same).
        const bool asAsked =
            value.format == format &&
            (format == TTextFormat::Sealed ? value.keyId == keys.CurrentKeyId() : !oldKeyGiven);
        if (asAsked && value.format == TTextFormat::Sealed)
            (void)DecryptValue(file, value, keys, rule); // read whole: not damaged
        if (asAsked) {
            ++kept;
            continue;
        }
        const TSecureBytes plain = DecryptValue(file, value, keys, rule);
        rewrite.Replace(value.entry,
                        EncryptInFormat(AsText(plain),
                                        format == TTextFormat::Legacy ? loaded.keys.legacyWriteKey
                                                                      : keys.Current(),
                                        format));
    }
    NoteLeftAlone(file, found);
    const std::string where = options.output ? Quoted(*options.output) : file.name;
    if (rewrite.Changes() == 0 && !options.output) {
        Note(MessagePlural("{file} unchanged: {count} cipher-text value, none to move",
                           "{file} unchanged: {count} cipher-text values, none to move", kept,
                           {{"file", file.name}}));
        return kExitOk;
    }
    WriteSettingsFile(file, rewrite, options.output);
    Note(MessagePlural("moved {count} value in {file} ({kept} kept as they stood)",
                       "moved {count} values in {file} ({kept} kept as they stood)",
                       rewrite.Changes(), {{"file", where}, {"kept", std::to_string(kept)}}));
    return kExitOk;
}

} // namespace tavo::cli
