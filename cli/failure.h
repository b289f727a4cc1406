#pragma once
// How the command line ends when something fails: an exit status and one line.
#include <stdexcept>
#include <string>

namespace tavo::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // the input could not be encrypted or decrypted
inline constexpr int kExitUsage = 2;    // wrong usage
inline constexpr int kExitSettings = 3; // the key or a setting is missing or refused

class TFailure : public std::runtime_error {
  public:
    TFailure(int exitStatus, const std::string& message)
        : std::runtime_error(message), exitStatus_(exitStatus) {}
    int ExitStatus() const noexcept { return exitStatus_; }

  private:
    int exitStatus_;
};

} // namespace tavo::cli
