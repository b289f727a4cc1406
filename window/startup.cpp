// SPDX-License-Identifier: MIT
#include "window/startup.h"

#include "codepage/code_page.h"
#include "settings/key_store.h"
#include "settings/settings.h"

namespace tavo {

TStartupState PrepareStart() {
    TStartupState state;
    try {
        const TCodePageSetting setting = CodePageSetting();
        try {
            CheckCodePage(setting.name);
            state.codePage = setting.name;
        } catch (const ECodePageException& failure) {
            state.codePageProblem = std::string(failure.what()) + ", set by " + setting.origin;
        }
    } catch (const ESettingsException& failure) {
        state.codePageProblem = failure.what();
    }

    // The format and the key through the read-once caches that the clicks' hand-over
    // uses: the window and its clicks never see two different settings.
    try {
        state.format = TextFormatRule();
    } catch (const ESettingsException& failure) {
        state.formatProblem = failure.what();
    }

    // On the first start there is no key: one is made before the cache is filled.
    try {
        LoadTextKey(KeySourcesFromEnvironment());
    } catch (const EKeyFileMissing& missing) {
        try {
            CreateKeyFile(missing.Path(), true);
            // As key new says it: the key is the one thing that cannot be made again.
            state.notice = "已创建新的密钥文件：" + missing.Path().string() +
                           "。请把它复制一份，保存在安全的地方：没有它，用它加密的文本就无法解密。";
        } catch (const EKeyStoreException& failure) {
            state.keyProblem = failure.what();
        }
    } catch (const EKeyStoreException&) {
        // TextKeyRing() below says the same.
    }
    try {
        TextKeyRing();
    } catch (const EKeyStoreException& failure) {
        if (state.keyProblem.empty())
            state.keyProblem = failure.what();
    }
    return state;
}

std::string StartupStatus(const TStartupState& state) {
    if (!state.codePage)
        return "代码页错误：" + state.codePageProblem;
    if (!state.formatProblem.empty())
        return "设置错误：" + state.formatProblem;
    if (!state.keyProblem.empty())
        return "密钥错误：" + state.keyProblem;
    return state.notice;
}

} // namespace tavo
