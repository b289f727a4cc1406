// SPDX-License-Identifier: MIT
#include "fileio/file_descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace tavo {

// Keeps one POSIX descriptor together with a flag that says whether to close it. A move hands the
// number on and leaves -1 behind, so that of two objects only the later one closes it. A read or
// write that a signal interrupts is repeated here, so callers see EINTR from neither.
std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

TFileDescriptor TFileDescriptor::Borrow(int descriptor) noexcept {
    TFileDescriptor borrowed(descriptor);
    borrowed.owned_ = false;
    return borrowed;
}

TFileDescriptor TFileDescriptor::Open(const std::filesystem::path& path, int flags, mode_t mode) {
    for (;;) {
        const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EINTR)
            return TFileDescriptor(descriptor);
    }
}

TFileDescriptor::TFileDescriptor(TFileDescriptor&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), owned_(other.owned_) {}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
    if (this != &other) {
        // What this object held is released first, or it would stay open; an error from that close
        // is dropped.
        Close();
        descriptor_ = std::exchange(other.descriptor_, -1);
        owned_ = other.owned_;
    }
    return *this;
}

TFileDescriptor::~TFileDescriptor() {
    Close();
}

ssize_t TFileDescriptor::ReadSome(std::span<std::uint8_t> bytes) const noexcept {
    for (;;) {
        const ssize_t count = ::read(descriptor_, bytes.data(), bytes.size());
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

int TFileDescriptor::WriteAll(std::span<const std::uint8_t> bytes) const noexcept {
    while (!bytes.empty()) {
        const ssize_t count = ::write(descriptor_, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        // write may take fewer bytes than offered: when 4 of 10 are taken, the next round offers
        // the last 6.
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return 0;
}

int TFileDescriptor::Close() noexcept {
    // The number is forgotten before the close, so a second Close(), or the destructor after it,
    // cannot close a file that was given the same number since.
    const int descriptor = std::exchange(descriptor_, -1);
    if (descriptor < 0 || !owned_)
        return 0;
    // Not retried on EINTR: on Linux the descriptor is gone either way.
    return ::close(descriptor) == 0 ? 0 : errno;
}

} // namespace tavo
