// SPDX-License-Identifier: MIT
#include "formats/key_ring.h"

#include "crypt/wipe.h"

namespace tavo {

TKeyRing::TKeyRing(const TCipherKey& current) : TKeyRing(current, {}, nullptr) {}

TKeyRing::TKeyRing(const TCipherKey& current, std::span<const TCipherKey> kept,
                   const TCipherKey* oldFormat)
    : current_(current), oldFormat_(oldFormat ? *oldFormat : current) {
    auto keys = std::make_shared<TSealKeySet>(current);
    for (const TCipherKey& key : kept)
        keys->Add(key);
    if (oldFormat)
        keys->Add(*oldFormat);
    sealKeys_ = std::move(keys);
}

TKeyRing::~TKeyRing() {
    SecureWipeObject(current_);
    SecureWipeObject(oldFormat_);
}

} // namespace tavo
