// SPDX-License-Identifier: MIT
#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <filesystem>
#include <string>

namespace tavo::test {

// The variable that names the user's configuration folder.
#ifdef _WIN32
inline constexpr const char* kConfigHomeVariable = "APPDATA";
#else
inline constexpr const char* kConfigHomeVariable = "XDG_CONFIG_HOME";
#endif

class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const noexcept { return path_; }
    // Writes content to name inside the folder with the given mode; returns its path.
    // On Windows a mode that lets others in gives the file an access list that lets
    // everyone read (or write, as the mode says) beside its owner.
    std::filesystem::path Write(const std::string& name, const std::string& content,
                                unsigned mode = 0600) const;

  private:
    std::filesystem::path path_;
};

#ifdef _WIN32
// The current user's SID, in a buffer of its own.
std::string CurrentUserSid();
#endif

// Gives a file such a mode, or on Windows such an access list.
void SetMode(const std::filesystem::path& path, unsigned mode);

// Sets (or with nullptr unsets) an environment variable for the scope of a test.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name_;
    bool hadValue_;
    std::string oldValue_;
};

} // namespace tavo::test
