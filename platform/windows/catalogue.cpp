// SPDX-License-Identifier: MIT
// The message catalogues' folder for libintl, by its UTF-16 name.
#include "platform/system.h"

// Alone in its file: Windows' libintl.h defines printf and setlocale as macros of
// its own.
#include <libintl.h>

namespace tavo::platform {

void BindMessageCatalogue(const char* domain, const std::filesystem::path& folder) {
    wbindtextdomain(domain, folder.c_str());
}

} // namespace tavo::platform
