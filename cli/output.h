#pragma once
// Where the command line writes: standard output, or a file that is replaced whole
// or not at all.
#include "crypt/wipe.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tavo::cli {

class TOutput {
  public:
    // Standard output when path is empty; else a temporary file beside path, with
    // newFileMode (for a new file) or the mode of the file it replaces. Nothing
    // reaches path unless Commit() is called.
    TOutput(const std::optional<std::filesystem::path>& path, unsigned newFileMode);
    ~TOutput(); // without Commit(): the temporary file is removed
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;

    void Write(std::span<const std::uint8_t> bytes);
    void Write(std::string_view text);
    // Writes everything out and, for a file, puts it in place of path.
    void Commit();

  private:
    void WriteOut(std::span<const std::uint8_t> bytes);
    int descriptor_ = 1;
    // Standard output cannot be taken back: it is held until this much is pending,
    // so that an input that fails within its first megabyte writes nothing.
    static constexpr std::size_t kHoldBack = 1 << 20;
    TSecureBytes held_;
    bool holding_ = true;
    std::optional<std::filesystem::path> path_;
    std::filesystem::path temporary_;
    std::string name_; // for messages
};

} // namespace tavo::cli
