// SPDX-License-Identifier: MIT
#include "crypt/exceptions.h"

namespace tavo {

// Maps the two codes with fixed wording to their messages and gives any other code "failed".
const char* FixedMessage(TErrorCode code) noexcept {
    switch (code) {
    case TErrorCode::InvalidFileFormat:
        return kInvalidFileFormat;
    case TErrorCode::InvalidBase64Character:
        return kInvalidBase64Character;
    default:
        return "failed";
    }
}

} // namespace tavo
