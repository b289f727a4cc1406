// SPDX-License-Identifier: MIT
#pragma once
// scan: every stored cipher text under the paths given; key retire asks it too.
#include "cli/options.h"
#include "crypt/exceptions.h"
#include "scan/text_scanner.h"
#include "syntax/encoding.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavo::cli {

// scan --fail-on: what it names was found.
inline constexpr int kExitFound = 4;

struct TScanRequest {
    std::vector<std::filesystem::path> paths;
    std::vector<std::string> excludes; // --exclude patterns
    std::vector<std::string> names;    // --name: settings files' entries read as well
    scan::TScanKeys keys;
    bool codePageNamed = false; // keys.codePage, by --code-page
    // Which texts are kept with their places (all where it is not set); every text is
    // counted. Memory grows with the texts kept, never with a file's size.
    std::function<bool(const scan::TFoundText&)> keep;
    // What a walk passes over (a symbolic link to a folder, a device, a FIFO) counts
    // as a path that could not be read, for a check that must miss nothing.
    bool passingOverIsUnreadable = false;
};

struct TScannedFile {
    std::filesystem::path path;
    std::optional<syntax::TSyntax> syntax; // where its name says
    std::vector<scan::TFoundText> texts;   // those kept, in the order of the file
    // By format and key id (as text; empty for none).
    std::map<std::pair<scan::TFoundFormat, std::string>, std::uint64_t> counts;
    std::uint64_t total = 0;         // texts found
    std::optional<TText> unreadable; // why it could not be read
};

// Walks the paths: folders recursively, version-control folders and --exclude
// passed over, symbolic links to folders not followed inside a folder (one named on
// the command line is). Notes on standard error what it passes over.
std::vector<TScannedFile> ScanPaths(const TScanRequest& request);

// "'app.ini' line 3 (db.Token)" where the file reads in its syntax and an entry
// starts on that line, else "'app.conf' line 3".
TText TextPlace(const TScannedFile& file, const scan::TFoundText& text,
                const syntax::TFileCodePage& codePage);

} // namespace tavo::cli
