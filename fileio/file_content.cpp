// SPDX-License-Identifier: MIT
#include "fileio/file_content.h"

#include "platform/system.h"

#include <algorithm>
#include <cerrno>

namespace tavo {

std::string Quoted(const std::filesystem::path& path) {
    return platform::ShellQuoted(path.string());
}

namespace {

// A rewrite that waited for the lock may find the name replaced meanwhile: it reads
// the new file, up to this many times.
constexpr int kLockAttempts = 1000;

template <class Bytes>
TFileContent ReadInto(const std::filesystem::path& path, std::size_t limit, Bytes& bytes,
                      TFileDescriptor* lock = nullptr) {
    TFileContent content;
    TFileDescriptor file;
    for (int attempt = 0;; ++attempt) {
        content.step = TFileContent::TStep::Open;
        file = platform::OpenFile(path, platform::TOpen::ReadWithoutWaiting);
        if (!file.IsOpen()) {
            content.error = errno;
            if (content.error == ENOENT)
                content.outcome = TFileContent::TOutcome::Missing;
            return content;
        }
        content.step = TFileContent::TStep::Examine;
        if ((content.error = platform::StatusOf(file, content.status)) != 0)
            return content;
        if (content.status.kind != platform::TFileKind::Regular) {
            content.outcome = TFileContent::TOutcome::NotRegular;
            return content;
        }
        if (!lock)
            break;
        // Where the file system takes no such lock (NFS gives EBADF for a file open
        // to read), the replace's check that the file is the one read still holds.
        if (const int error = platform::LockExclusively(file); error != 0) {
            if (error != EBADF && error != ENOLCK && error != EOPNOTSUPP) {
                content.error = error;
                return content;
            }
            break;
        }
        platform::TFileStatus named;
        if ((content.error = platform::StatusOfTarget(path, named)) != 0)
            return content;
        if (platform::SameFile(named, content.status)) {
            // As it is now that no other rewrite can change it.
            if ((content.error = platform::StatusOf(file, content.status)) != 0)
                return content;
            break;
        }
        if (attempt == kLockAttempts) {
            content.error = EAGAIN;
            return content;
        }
    }
    content.step = TFileContent::TStep::Read;
    // One more byte than the file has, to see its end (or that it grew past limit).
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(content.status.size, limit)) +
                  1);
    platform::PreferLargePages(bytes.data(), bytes.capacity());
    if ((content.error = file.ReadAtMost(limit, bytes)) != 0)
        return content;
    content.outcome = TFileContent::TOutcome::Read;
    if (lock)
        *lock = std::move(file);
    return content;
}

} // namespace

TFileContent ReadRegularFile(const std::filesystem::path& path, std::size_t limit) {
    TSecureBytes bytes;
    TFileContent content = ReadInto(path, limit, bytes);
    content.bytes = std::move(bytes);
    return content;
}

TFileContent ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                             std::string& text) {
    return ReadInto(path, limit, text);
}

TFileContent ReadRegularFileLocked(const std::filesystem::path& path, std::size_t limit,
                                   std::string& text, TFileDescriptor& lock) {
    return ReadInto(path, limit, text, &lock);
}

} // namespace tavo
