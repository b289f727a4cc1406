// SPDX-License-Identifier: MIT
#pragma once
// Failures of the tool: one type carrying a code. The messages of the cipher core
// are part of the tool's interface (callers and users match on them); every caller
// above it tells failures apart by their code, never by their text.
#include <stdexcept>
#include <string>

namespace tavo {

inline constexpr const char* kInvalidFileFormat = "Invalid file format";
inline constexpr const char* kInvalidBase64Character = "Invalid Base64 Character";

enum class TErrorCode {
    // The cipher text cannot be read.
    InvalidFileFormat,      // the framing of the old format
    InvalidBase64Character, // the Base64 of the old format
    SealedOtherKey,         // a sealed text made under another key
    SealedDamaged,          // a sealed text that fails authentication or is cut short
    SealedUnknownVersion,   // a sealed text of a later version
    SealedMalformed,        // a sealed text whose tag or Base64 is malformed
    LegacyRefused,          // an old-format text where the Format setting refuses them
    // The plain text cannot be converted.
    TextNotConvertible, // invalid UTF-8, a character the code page lacks, invalid bytes
    // The configuration.
    KeyStore,        // the key is missing or refused
    Settings,        // the settings file or a setting is refused
    CodePageRefused, // the code page is unknown or unusable
    Failed,          // anything else, with a message of its own (the front ends add their own)
};

// The system's message for a code that has one fixed message.
const char* FixedMessage(TErrorCode code) noexcept;

// The general failure, carrying a code and a message text.
class Exception : public std::runtime_error {
  public:
    explicit Exception(TErrorCode code) : Exception(code, FixedMessage(code)) {}
    Exception(TErrorCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    TErrorCode Code() const noexcept { return code_; }

  private:
    TErrorCode code_;
};

// Raised by the framing of the block cipher: "Invalid file format".
class ECipherException : public Exception {
  public:
    ECipherException() : Exception(TErrorCode::InvalidFileFormat) {}
};

} // namespace tavo
