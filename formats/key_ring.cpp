// SPDX-License-Identifier: MIT
#include "formats/key_ring.h"

#include "crypt/wipe.h"

namespace tavo {

// Gathers the current, kept and old-format keys into the set that sealed texts are looked up in,
// and wipes the ring's own two key copies at the end.
TKeyRing::TKeyRing(const TCipherKey& current) : TKeyRing(current, {}, nullptr) {}

TKeyRing::TKeyRing(const TCipherKey& current, std::span<const TCipherKey> kept,
                   const TCipherKey* legacyKey)
    : current_(current), legacyKey_(legacyKey ? *legacyKey : current) {
    auto keys = std::make_shared<TSealKeySet>(current);
    for (const TCipherKey& key : kept)
        keys->Add(key);
    if (legacyKey)
        keys->Add(*legacyKey);
    // Copies of the ring share this set, read-only from here on.
    sealKeys_ = std::move(keys);
}

TKeyRing::~TKeyRing() {
    SecureWipeObject(current_);
    SecureWipeObject(legacyKey_);
}

} // namespace tavo
