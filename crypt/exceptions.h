// SPDX-License-Identifier: MIT
#pragma once
// Failures of the tool: one type carrying a code. The messages of the cipher core
// are part of the tool's interface (callers and users match on them); every caller
// above it tells failures apart by their code, never by their text.
#include <stdexcept>
#include <string>
#include <string_view>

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

// A message in English, which programs log and compare, and in the user's language,
// which people read. A text with no translation is the same in both.
struct TText {
    std::string english;
    std::string localized;

    TText(std::string both) : english(both), localized(std::move(both)) {}
    TText(const char* both) : TText(std::string(both)) {}
    TText(std::string_view both) : TText(std::string(both)) {}
    TText(std::string inEnglish, std::string inLanguage)
        : english(std::move(inEnglish)), localized(std::move(inLanguage)) {}
};

// The general failure, carrying a code and a message: what() is the English one.
class Exception : public std::runtime_error {
  public:
    explicit Exception(TErrorCode code) : Exception(code, FixedMessage(code)) {}
    Exception(TErrorCode code, const TText& message)
        : std::runtime_error(message.english), localized_(message.localized), code_(code) {}
    TErrorCode Code() const noexcept { return code_; }
    // The message in the user's language. The fixed messages are the same in every
    // language: what explains them is added where they are shown.
    const char* Localized() const noexcept { return localized_.what(); }
    TText Text() const { return TText(what(), Localized()); }

  private:
    std::runtime_error localized_; // for its copy that never throws
    TErrorCode code_;
};

// Raised by the framing of the block cipher: "Invalid file format".
class ECipherException : public Exception {
  public:
    ECipherException() : Exception(TErrorCode::InvalidFileFormat) {}
};

} // namespace tavo
