// SPDX-License-Identifier: MIT
#pragma once
// The keys a command reads and writes texts under, as the command line and the
// environment name them.
#include "crypt/exceptions.h"
#include "crypt/wipe.h"
#include "formats/key_ring.h"

namespace tavo::cli {

struct TCommandKeys {
    // New texts are made under its current key; sealed texts under any of its keys
    // are read, old-format texts under its old-format key.
    TKeyRing ring;
    // How messages name the old-format key: "the old key (--from-key-file)".
    TText legacyKeyName;
    // Where old-format texts are written: the old-format key, or, when the old texts'
    // key was given, the current key.
    TCipherKey legacyWriteKey;
    ~TCommandKeys() { SecureWipeObject(legacyWriteKey); }
};

} // namespace tavo::cli
