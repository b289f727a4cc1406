// SPDX-License-Identifier: MIT
#pragma once
// Where the command line writes: standard output, a FIFO or device written to
// directly, or a regular file that is replaced whole or not at all.
#include "cli/failure.h"
#include "crypt/exceptions.h"
#include "crypt/wipe.h"
#include "fileio/file_content.h"
#include "platform/file.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tavo::cli {

// Pending output held back on a stream, which cannot be taken back: a run that
// fails before it has this much to write writes nothing.
inline constexpr std::size_t kHoldBack = 4 << 20;

// What a stream (standard output, a FIFO, a device) receives before Commit().
enum class TStreamOutput {
    HoldBack,       // what passes the first kHoldBack bytes goes out as it comes
    WholeOrNothing, // everything waits in an unnamed file in the temporary folder
};

// A rewrite in place that found another file, or the file changed, in its place.
class EChangedMeanwhile : public ECommandLine {
  public:
    explicit EChangedMeanwhile(const TText& message)
        : ECommandLine(TCommandLineError::InputOutput, message) {}
};

class TOutput {
  public:
    // Standard output when path is empty. A regular file at path (or where a chain
    // of symbolic links from path ends) is written to a temporary file beside it,
    // with the mode, owner and group of the file it replaces (a file this user may
    // not change is refused, as cp refuses it) or newFileMode for a new one, and
    // nothing reaches it unless Commit() is called. Anything else that is not a
    // folder (a FIFO, a device, /dev/stdout) is a stream, written to as
    // streamOutput says.
    TOutput(const std::optional<std::filesystem::path>& path, unsigned newFileMode,
            TStreamOutput streamOutput = TStreamOutput::HoldBack);
    ~TOutput(); // without Commit(): the temporary file is removed
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;

    // A rewrite in place: the file is replaced only while its name holds the file
    // that was read (read), unchanged; else the commit fails with refusal and writes
    // nothing. held, the file read (locked), stays open until the file is replaced.
    void ReplaceOnly(const platform::TFileStatus& read, const TText& refusal,
                     TFileDescriptor& held);

    void Write(std::span<const std::uint8_t> bytes);
    void Write(std::string_view text);
    // Writes everything out and, for a regular file, puts it in place.
    void Commit();

  private:
    void OpenTemporaryBeside(const std::filesystem::path& target);
    void RemoveStaleTemporaries(const std::string& prefix);
    bool HoldsTheFileRead() const noexcept;
    void OpenSpool();
    void SendSpool();
    void WriteOut(std::span<const std::uint8_t> bytes);
    void SendToStream(const TFileDescriptor& stream, std::span<const std::uint8_t> bytes);
    [[noreturn]] void Fail(int error) const;
    void RemoveTemporary() noexcept;

    TFileDescriptor descriptor_;
    TText name_; // for messages
    // A stream: what is held back, or the spool it waits in (descriptor_) until it
    // is sent to the stream.
    TSecureBytes held_;
    bool holding_ = true;
    TFileDescriptor stream_;
    // Standard output is a console, written in characters (platform::WriteToConsole):
    // the start of a character that the next piece ends.
    bool toConsole_ = false;
    TSecureBytes consoleHeld_;
    // A regular file: the temporary file and where it goes, by their names in the
    // folder that holds them (temporary_ is the whole path, for the signal handler).
    std::filesystem::path temporary_;
    std::filesystem::path target_;
    platform::TFolder folder_;
    std::string temporaryName_, targetName_;
    // A rewrite in place: the file that must still be there (ReplaceOnly).
    std::optional<platform::TFileStatus> expected_;
    std::optional<TText> refusal_;
    TFileDescriptor* fileRead_ = nullptr;
    unsigned mode_ = 0600;
    std::optional<platform::TFileStatus> replaced_; // the owner and group to keep
};

} // namespace tavo::cli
