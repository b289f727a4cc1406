// SPDX-License-Identifier: MIT
#pragma once
// How the command line ends when something fails: an exit status and one line.
#include "crypt/exceptions.h"

#include <string>

namespace tavo::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // the input could not be encrypted or decrypted
inline constexpr int kExitUsage = 2;    // wrong usage
inline constexpr int kExitSettings = 3; // the key or a setting is missing or refused

// The command line's own failures, beside the codes of the rooms below it.
enum class TCommandLineError {
    Usage,       // wrong usage of the command line
    InputOutput, // a file or stream cannot be read or written
};

class ECommandLine : public Exception {
  public:
    ECommandLine(TCommandLineError kind, const TText& message)
        : Exception(TErrorCode::Failed, message), kind_(kind) {}
    TCommandLineError Kind() const noexcept { return kind_; }

  private:
    TCommandLineError kind_;
};

// A failure in the same words at another place ("line 3: ...").
[[noreturn]] void Rethrow(const Exception& failure, const TText& message);

// "{place}: {failure}", as the line or entry a failure is at tells it.
[[noreturn]] void RethrowAt(const Exception& failure, const TText& place);

int ExitStatusOf(const Exception& failure) noexcept;

// The line the user reads, in the user's language, for failure during the command
// whose verb ("encrypt", "decrypt", "list the values", marked for the catalogue) is
// given: failures of the text itself say what could not be done and add what
// usually causes them.
std::string FailureMessage(const Exception& failure, const char* verb);

} // namespace tavo::cli
