// SPDX-License-Identifier: MIT
// The entry names a shell's completion offers after 'get FILE' and 'set FILE'.
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/settings_file.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace tavo::cli {

int RunCompleteNames(const TOptions& options) {
    // The file is read as the commands read it; no key is loaded, nothing decrypted.
    std::vector<std::string> names;
    try {
        if (!options.input)
            return kExitUsage;
        const TSettingsFile file =
            ReadSettingsFile(*options.input, options.syntax, SettingsCodePage(options));
        std::set<std::string> seen;
        for (const syntax::TEntry& entry : file.document.entries)
            if (seen.insert(entry.name).second && entry.name.find('\n') == std::string::npos)
                names.push_back(entry.name);
    } catch (...) {
        return kExitFailed; // a completion shows nothing rather than a failure
    }
    for (const std::string& name : names)
        std::printf("%s\n", name.c_str());
    return kExitOk;
}

} // namespace tavo::cli
