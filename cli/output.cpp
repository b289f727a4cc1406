#include "cli/output.h"

#include "cli/failure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavo::cli {

TOutput::TOutput(const std::optional<std::filesystem::path>& path, unsigned newFileMode)
    : path_(path), name_(path ? "'" + path->string() + "'" : "standard output") {
    if (!path_)
        return;
    unsigned mode = newFileMode;
    if (struct stat existing{}; ::stat(path_->c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            throw TFailure(kExitFailed, "cannot write " + name_ + ": it is a folder");
        mode = existing.st_mode & 07777;
    }
    const std::filesystem::path folder = path_->has_parent_path() ? path_->parent_path() : ".";
    std::string pattern =
        (folder / ("." + path_->filename().string() + ".tavocrypt-XXXXXX")).string();
    descriptor_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor_ < 0)
        throw TFailure(kExitFailed, "cannot write " + name_ + ": cannot create a file in '" +
                                        folder.string() + "': " + std::strerror(errno));
    temporary_ = pattern;
    ::fchmod(descriptor_, mode);
}

TOutput::~TOutput() {
    if (path_ && descriptor_ >= 0) {
        ::close(descriptor_);
        ::unlink(temporary_.c_str());
    }
}

void TOutput::Write(std::span<const std::uint8_t> bytes) {
    if (path_ || !holding_) {
        WriteOut(bytes);
        return;
    }
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    if (held_.size() >= kHoldBack) {
        holding_ = false;
        WriteOut(held_);
        held_.clear();
        held_.shrink_to_fit();
    }
}

void TOutput::WriteOut(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const ssize_t count = ::write(descriptor_, data, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw TFailure(kExitFailed, "cannot write " + name_ + ": " + std::strerror(errno));
        data += count;
        size -= static_cast<std::size_t>(count);
    }
}

void TOutput::Write(std::string_view text) {
    Write(AsBytes(text));
}

void TOutput::Commit() {
    if (!path_) {
        WriteOut(held_);
        held_.clear();
        holding_ = false;
        return;
    }
    if (::fsync(descriptor_) != 0 || ::close(descriptor_) != 0) {
        descriptor_ = -1;
        const int error = errno;
        ::unlink(temporary_.c_str());
        throw TFailure(kExitFailed, "cannot write " + name_ + ": " + std::strerror(error));
    }
    descriptor_ = -1;
    if (::rename(temporary_.c_str(), path_->c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        throw TFailure(kExitFailed, "cannot write " + name_ + ": " + std::strerror(error));
    }
}

} // namespace tavo::cli
