// SPDX-License-Identifier: MIT
#include "cli/failure.h"

namespace tavo::cli {

void Rethrow(const Exception& failure, const std::string& message) {
    if (const auto* own = dynamic_cast<const ECommandLine*>(&failure))
        throw ECommandLine(own->Kind(), message);
    throw Exception(failure.Code(), message);
}

int ExitStatusOf(const Exception& failure) noexcept {
    if (const auto* own = dynamic_cast<const ECommandLine*>(&failure))
        return own->Kind() == TCommandLineError::Usage ? kExitUsage : kExitFailed;
    switch (failure.Code()) {
    case TErrorCode::KeyStore:
    case TErrorCode::Settings:
    case TErrorCode::CodePageRefused:
        return kExitSettings;
    default:
        return kExitFailed;
    }
}

namespace {

const char* Hint(TErrorCode code) noexcept {
    switch (code) {
    case TErrorCode::InvalidFileFormat:
        return " (made under another key, damaged, or not a cipher text of tavocrypt)";
    case TErrorCode::InvalidBase64Character:
        return " (not a cipher text of tavocrypt: a character outside Base64, white space "
               "inside it, or cut short)";
    case TErrorCode::LegacyRefused:
        return " (to read old-format texts in one run, for instance to move them: --format "
               "sealed)";
    default:
        return "";
    }
}

bool IsAboutTheText(TErrorCode code) noexcept {
    switch (code) {
    case TErrorCode::InvalidFileFormat:
    case TErrorCode::InvalidBase64Character:
    case TErrorCode::SealedOtherKey:
    case TErrorCode::SealedDamaged:
    case TErrorCode::SealedUnknownVersion:
    case TErrorCode::SealedMalformed:
    case TErrorCode::LegacyRefused:
    case TErrorCode::TextNotConvertible:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string FailureMessage(const Exception& failure, const std::string& verb) {
    if (!IsAboutTheText(failure.Code()) || verb.empty())
        return failure.what();
    return "cannot " + verb + ": " + failure.what() + Hint(failure.Code());
}

} // namespace tavo::cli
