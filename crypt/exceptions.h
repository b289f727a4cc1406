#pragma once
// Failures of the cipher core. The messages are part of the tool's interface:
// callers and users match on them.
#include <stdexcept>
#include <string>

namespace tavo {

inline constexpr const char* kInvalidFileFormat = "Invalid file format";
inline constexpr const char* kInvalidBase64Character = "Invalid Base64 Character";

// The general failure, carrying a message text.
class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// Raised by the framing of the block cipher.
class ECipherException : public Exception {
  public:
    using Exception::Exception;
};

} // namespace tavo
