// SPDX-License-Identifier: MIT
#pragma once
// scan's report: the texts found, by file, format and key id, and which key of the
// store each needs, as a table or as JSON.
#include "cli/scan_command.h"

#include <optional>
#include <string>
#include <vector>

namespace tavo::cli {

// The key ids of the store, as text.
struct TStoreIds {
    std::optional<std::string> current, legacyKey;
    std::vector<std::string> kept;
};

void PrintJson(const std::vector<TScannedFile>& files, const TStoreIds& ids, bool verbose);
void PrintTable(const std::vector<TScannedFile>& files, const TStoreIds& ids, bool verbose);
// Whether the file holds a text that --fail-on names.
bool FailsOn(const std::vector<std::string>& failOn, const TStoreIds& ids,
             const TScannedFile& file);

} // namespace tavo::cli
