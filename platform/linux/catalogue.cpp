// SPDX-License-Identifier: MIT
// The message catalogues' folder for glibc's gettext.
#include "platform/system.h"

#include <libintl.h>

namespace tavo::platform {

void BindMessageCatalogue(const char* domain, const std::filesystem::path& folder) {
    bindtextdomain(domain, folder.c_str());
}

} // namespace tavo::platform
