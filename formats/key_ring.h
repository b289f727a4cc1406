// SPDX-License-Identifier: MIT
#pragma once
// The keys a face reads and writes texts under: the current key, under which sealed
// texts are made; the keys it replaced, under which sealed texts are still read, found
// by the key id each text names; and the old-format key, under which old-format texts
// are read and made (old-format texts carry no key id, and the programs that read them
// know that one key alone).
#include "crypt/block_cipher.h"
#include "formats/text_format.h"
#include "seal/sealed_format.h"

#include <memory>
#include <span>

namespace tavo {

class TKeyRing {
  public:
    // One key for everything.
    explicit TKeyRing(const TCipherKey& current);
    // legacyKey: nullptr where the current key is the old-format key as well.
    TKeyRing(const TCipherKey& current, std::span<const TCipherKey> kept,
             const TCipherKey* legacyKey);
    ~TKeyRing();
    TKeyRing(const TKeyRing&) = default;
    TKeyRing& operator=(const TKeyRing&) = default;

    const TCipherKey& Current() const noexcept { return current_; }
    const TCipherKey& LegacyKey() const noexcept { return legacyKey_; }
    // The key new texts of that format are made under.
    const TCipherKey& ForWriting(TTextFormat format) const noexcept {
        return format == TTextFormat::Legacy ? legacyKey_ : current_;
    }
    const std::shared_ptr<const TSealKeySet>& SealKeys() const noexcept { return sealKeys_; }
    const TSealKeyId& CurrentKeyId() const noexcept { return sealKeys_->Current().keyId; }
    bool HasKeyId(const TSealKeyId& keyId) const noexcept { return sealKeys_->Find(keyId); }

  private:
    TCipherKey current_;
    TCipherKey legacyKey_;
    std::shared_ptr<const TSealKeySet> sealKeys_;
};

} // namespace tavo
