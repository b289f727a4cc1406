// SPDX-License-Identifier: MIT
#pragma once
// A small file read whole (a key file, a settings file): opened without waiting, so
// that a FIFO in its place cannot hang the program; only a regular file; at most a
// limit of bytes. And how every message names a file.
#include "crypt/wipe.h"
#include "platform/file.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace tavo {

// 'PATH' ("PATH" on Windows), the way every message names a file: as the user's
// shell takes it.
std::string Quoted(const std::filesystem::path& path);

struct TFileContent {
    enum class TOutcome {
        Read,       // bytes holds the content (more than limit bytes where it is larger)
        Missing,    // no such file
        NotRegular, // a folder, a FIFO, a device
        Failed,     // error says why, at step
    } outcome = TOutcome::Failed;
    enum class TStep { Open, Examine, Read } step = TStep::Open;
    int error = 0;
    platform::TFileStatus status; // of the file opened
    TSecureBytes bytes;           // wiped when released
};

TFileContent ReadRegularFile(const std::filesystem::path& path, std::size_t limit);
// The same, with the bytes in text and none in content.bytes: for a large file that
// holds no secret, such as a settings file of cipher texts.
TFileContent ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                             std::string& text);
// The same, read under an exclusive lock on the file, which lock holds (the file
// open) until it is closed: the file read is the one that path named once the lock
// was held, so that another rewrite that waited for it reads what this one writes.
TFileContent ReadRegularFileLocked(const std::filesystem::path& path, std::size_t limit,
                                   std::string& text, TFileDescriptor& lock);

} // namespace tavo
