// SPDX-License-Identifier: MIT
#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <filesystem>
#include <string>

namespace tavo::test {

class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const noexcept { return path_; }
    // Writes content to name inside the folder with the given mode; returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& content,
                                unsigned mode = 0600) const;

  private:
    std::filesystem::path path_;
};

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
