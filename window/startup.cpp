// SPDX-License-Identifier: MIT
#include "window/startup.h"

#include "codepage/code_page.h"
#include "config/configuration.h"
#include "config/key_store.h"
#include "config/text_key_ring.h"
#include "i18n/messages.h"

namespace tavo {

TStartupState PrepareStart() {
    TStartupState state;
    try {
        const TCodePageSetting setting = CodePageSetting();
        try {
            CheckCodePage(setting.name);
            state.codePage = setting.name;
        } catch (const ECodePageException& failure) {
            state.codePageProblem =
                Message("{problem}, set by {origin}",
                        {{"problem", failure.Text()}, {"origin", setting.origin}})
                    .localized;
        }
    } catch (const ESettingsException& failure) {
        state.codePageProblem = failure.Localized();
    }

    // The format and the key through the read-once caches that the clicks' hand-over
    // uses: the window and its clicks never see two different settings.
    try {
        state.format = TextFormatRule();
    } catch (const ESettingsException& failure) {
        state.formatProblem = failure.Localized();
    }

    // On the first start there is no key: one is made before the cache is filled.
    try {
        LoadTextKey(KeySourcesFromEnvironment());
    } catch (const EKeyFileMissing& missing) {
        try {
            CreateKeyFile(missing.Path(), true);
            // As key new says it: the key is the one thing that cannot be made again.
            state.notice = Message("A new key file was made: {path}. Keep a copy of it in a safe "
                                   "place: without it, the texts encrypted under it cannot be "
                                   "decrypted.",
                                   {{"path", missing.Path().string()}})
                               .localized;
        } catch (const EKeyStoreException& failure) {
            state.keyProblem = failure.Localized();
        }
    } catch (const EKeyStoreException&) {
        // TextKeyRing() below says the same.
    }
    try {
        TextKeyRing();
    } catch (const EKeyStoreException& failure) {
        if (state.keyProblem.empty())
            state.keyProblem = failure.Localized();
    }
    return state;
}

std::string StartupStatus(const TStartupState& state) {
    if (!state.codePage)
        return Message("Code page error: {problem}", {{"problem", state.codePageProblem}})
            .localized;
    if (!state.formatProblem.empty())
        return Message("Settings error: {problem}", {{"problem", state.formatProblem}}).localized;
    if (!state.keyProblem.empty())
        return Message("Key error: {problem}", {{"problem", state.keyProblem}}).localized;
    return state.notice;
}

} // namespace tavo
