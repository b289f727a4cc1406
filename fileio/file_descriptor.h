// SPDX-License-Identifier: MIT
#pragma once
// One owner of a file descriptor for the whole tool: reads some, writes all,
// retries on EINTR, and never retries close.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <sys/types.h>

namespace tavo {

// 'PATH', the way every message names a file.
std::string Quoted(const std::filesystem::path& path);

class TFileDescriptor {
  public:
    TFileDescriptor() noexcept = default;
    // Takes ownership: the descriptor is closed with this object.
    explicit TFileDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    // Uses a descriptor that stays open afterwards (standard input or output).
    static TFileDescriptor Borrow(int descriptor) noexcept;
    // open(2) with O_CLOEXEC added; on failure IsOpen() is false and errno says why.
    static TFileDescriptor Open(const std::filesystem::path& path, int flags, mode_t mode = 0);

    TFileDescriptor(TFileDescriptor&& other) noexcept;
    TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    ~TFileDescriptor();

    bool IsOpen() const noexcept { return descriptor_ >= 0; }
    int Get() const noexcept { return descriptor_; }

    // Up to bytes.size() bytes; 0 at the end. Returns -1 with errno on failure.
    ssize_t ReadSome(std::span<std::uint8_t> bytes) const noexcept;
    // Reads until the end or until more than limit bytes have come, appending to
    // content. Returns 0 or the errno of the failure.
    template <class Bytes> int ReadAtMost(std::size_t limit, Bytes& content) const;
    // Returns 0 or the errno of the failure.
    int WriteAll(std::span<const std::uint8_t> bytes) const noexcept;
    // Closes now, to learn of a failed write-back; returns 0 or the errno.
    int Close() noexcept;

  private:
    int descriptor_ = -1;
    bool owned_ = true;
};

template <class Bytes> int TFileDescriptor::ReadAtMost(std::size_t limit, Bytes& content) const {
    const std::size_t start = content.size();
    for (;;) {
        const std::size_t have = content.size() - start;
        if (have > limit)
            return 0;
        content.resize(start + limit + 1);
        const ssize_t count = ReadSome(std::span(content).subspan(start + have));
        const int error = count < 0 ? errno : 0;
        content.resize(start + have + static_cast<std::size_t>(count < 0 ? 0 : count));
        if (count < 0)
            return error;
        if (count == 0)
            return 0;
    }
}

} // namespace tavo
