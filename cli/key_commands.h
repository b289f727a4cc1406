// SPDX-License-Identifier: MIT
#pragma once
// key retire's refusals, which its tests ask in-process as well.
#include "config/key_store.h"
#include "formats/text_format.h"

#include <string>

namespace tavo::cli {

// The kept key with the id keyId; refused (ECommandLine) where it is the current key
// or no kept key.
const TKeptKey& KeptKeyNamed(const TKeyStore& store, const std::string& keyId);
// Refuses (ECommandLine) to retire the old-format key while the rule in effect still
// makes or reads old-format texts.
void RefuseOpenLegacyKey(const TKeptKey& kept, const std::string& keyId, TFormatRule rule);

} // namespace tavo::cli
