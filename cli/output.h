// SPDX-License-Identifier: MIT
#pragma once
// Where the command line writes: standard output, a FIFO or device written to
// directly, or a regular file that is replaced whole or not at all.
#include "crypt/wipe.h"
#include "fileio/file_descriptor.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tavo::cli {

// Pending output held back on a stream, which cannot be taken back: a run that
// fails before it has this much to write writes nothing.
inline constexpr std::size_t kHoldBack = 4 << 20;

class TOutput {
  public:
    // Standard output when path is empty. A regular file at path (or where a chain
    // of symbolic links from path ends) is written to a temporary file beside it,
    // with the mode of the file it replaces or newFileMode for a new one, and
    // nothing reaches it unless Commit() is called. Anything else that is not a
    // folder (a FIFO, a device, /dev/stdout) is written to directly.
    TOutput(const std::optional<std::filesystem::path>& path, unsigned newFileMode);
    ~TOutput(); // without Commit(): the temporary file is removed
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;

    void Write(std::span<const std::uint8_t> bytes);
    void Write(std::string_view text);
    // Writes everything out and, for a regular file, puts it in place.
    void Commit();
    // Writes bytes and commits; on a stream nothing is written on failure, whatever
    // the size.
    void WriteWhole(std::span<const std::uint8_t> bytes);

  private:
    void OpenTemporaryBeside(const std::filesystem::path& target);
    void WriteOut(std::span<const std::uint8_t> bytes);
    [[noreturn]] void Fail(int error) const;
    void RemoveTemporary() noexcept;

    TFileDescriptor descriptor_;
    std::string name_; // for messages
    // A stream: what is held back.
    TSecureBytes held_;
    bool holding_ = true;
    // A regular file: the temporary file and where it goes.
    std::filesystem::path temporary_;
    std::filesystem::path target_;
    unsigned mode_ = 0600;
};

} // namespace tavo::cli
