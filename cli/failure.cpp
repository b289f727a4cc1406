// SPDX-License-Identifier: MIT
#include "cli/failure.h"

#include "codepage/code_page.h"
#include "i18n/messages.h"
#include "platform/system.h"

namespace tavo::cli {

// Keeps a failure's kind while its words change, and turns it into the exit status and the line
// the user reads. Rethrow throws an ECommandLine again with its Kind, and anything else as a plain
// Exception with its code, so ExitStatusOf gives the same status after RethrowAt has put a place
// in front. FailureMessage adds the verb only for codes that IsAboutTheText accepts.
void Rethrow(const Exception& failure, const TText& message) {
    if (const auto* own = dynamic_cast<const ECommandLine*>(&failure))
        throw ECommandLine(own->Kind(), message);
    throw Exception(failure.Code(), message);
}

void RethrowAt(const Exception& failure, const TText& place) {
    Rethrow(failure,
            Message("{place}: {failure}", {{"place", place}, {"failure", failure.Text()}}));
}

int ExitStatusOf(const Exception& failure) noexcept {
    // Asked first, since every ECommandLine carries TErrorCode::Failed: by its code alone, wrong
    // usage would end with 1 instead of 2.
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

// A code not listed here, such as the Failed of an ECommandLine, keeps its own words, without
// "cannot {verb}".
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

std::string FailureMessage(const Exception& failure, const char* verb) {
    if (!IsAboutTheText(failure.Code()) || verb == nullptr || *verb == '\0')
        return failure.Localized();
    // The reason is already localized when it goes into the sentence below. LegacyRefused is
    // decided by code, invalid UTF-8 by type, and ExplainedFailure takes the rest.
    const std::string reason =
        failure.Code() == TErrorCode::LegacyRefused
            ? Message("{reason} (to read old-format texts in one run, for instance to move them: "
                      "--format sealed)",
                      {{"reason", failure.Localized()}})
                  .localized
        : dynamic_cast<const EInvalidUtf8*>(&failure)
            ? Message(platform::InUsersDialect(
                          N_("{reason} (in text mode the input is UTF-8; --binary takes its "
                             "bytes as they are, as a text already in the code page)"),
                          N_("{reason} (the input is read as UTF-8 where it begins with "
                             "UTF-8's byte-order mark, --utf8 is given or it comes in code page "
                             "UTF-8; --binary takes its bytes as they are, as a text already in "
                             "the code page)")),
                      {{"reason", failure.Localized()}})
                  .localized
            : ExplainedFailure(failure);
    return Message("cannot {verb}: {reason}", {{"verb", Message(verb)}, {"reason", reason}})
        .localized;
}

} // namespace tavo::cli
