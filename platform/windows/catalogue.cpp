// SPDX-License-Identifier: MIT
// The message catalogues' folder for libintl, by its UTF-16 name, and the language
// of the catalogue in use.
#include "platform/system.h"
#include "platform/windows/wide.h"

// Alone in its file: Windows' libintl.h defines printf and setlocale as macros of
// its own.
#include <libintl.h>

#include <algorithm>
#include <string_view>

namespace tavo::platform {

namespace {

std::string boundDomain; // set once, before any message is looked up

} // namespace

void BindMessageCatalogue(const char* domain, const std::filesystem::path& folder) {
    boundDomain = domain;
    wbindtextdomain(domain, folder.c_str());
}

namespace windows {

std::wstring CatalogueLanguage() {
    if (boundDomain.empty())
        return {};
    // The catalogue's header ("Language: zh_CN\n"); without a catalogue, "".
    const std::string_view header = dgettext(boundDomain.c_str(), "");
    const std::string_view field = "Language: ";
    const std::size_t at = header.find(field);
    if (at == std::string_view::npos)
        return {};
    std::string name(header.substr(at + field.size(), header.find('\n', at) - at - field.size()));
    std::replace(name.begin(), name.end(), '_', '-');
    return Utf8ToWide(name);
}

} // namespace windows

} // namespace tavo::platform
