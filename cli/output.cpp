// SPDX-License-Identifier: MIT
#include "cli/output.h"

#include "cli/interrupt.h"
#include "cli/standard_streams.h"
#include "crypt/exceptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavo::cli {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40; // as the kernel allows

[[noreturn]] void CannotWrite(const std::string& name, const std::string& why) {
    throw Exception(TErrorCode::InputOutput, "cannot write " + name + ": " + why);
}

// /dev/stdout, /dev/fd/1, /proc/self/fd/1: the number of one of our own
// descriptors, which is written to as it is (reopening it would start at offset 0).
std::optional<int> OwnDescriptor(const fs::path& path) {
    if (path == "/dev/stdout")
        return STDOUT_FILENO;
    if (path == "/dev/stderr")
        return STDERR_FILENO;
    const std::string text = path.string();
    for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
        if (!text.starts_with(folder))
            continue;
        const std::string_view number = std::string_view(text).substr(folder.size());
        if (number.empty() || number.size() > 9 ||
            number.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        return std::stoi(std::string(number));
    }
    return std::nullopt;
}

struct TTarget {
    enum class TKind { NewFile, RegularFile, Direct, Descriptor } kind;
    fs::path path;
    unsigned mode = 0;
    int descriptor = -1;
};

// Follows symbolic links from path to what it names in the end.
TTarget ResolveTarget(const fs::path& given, const std::string& name) {
    fs::path path = given;
    for (int links = 0;; ++links) {
        if (const auto own = OwnDescriptor(path))
            return {TTarget::TKind::Descriptor, path, 0, *own};
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno == ENOENT)
                return {TTarget::TKind::NewFile, path};
            CannotWrite(name, std::strerror(errno));
        }
        if (S_ISLNK(status.st_mode)) {
            if (links == kMaxLinks)
                CannotWrite(name, std::strerror(ELOOP));
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
            if (length < 0)
                CannotWrite(name, std::strerror(errno));
            target.resize(static_cast<std::size_t>(length));
            path = fs::path(target).is_absolute() ? fs::path(target) : path.parent_path() / target;
            continue;
        }
        if (S_ISDIR(status.st_mode))
            CannotWrite(name, "it is a folder");
        if (S_ISREG(status.st_mode))
            return {TTarget::TKind::RegularFile, path, status.st_mode & 07777u};
        return {TTarget::TKind::Direct, path};
    }
}

std::size_t NameLimit(const fs::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

} // namespace

TOutput::TOutput(const std::optional<fs::path>& path, unsigned newFileMode,
                 TStreamOutput streamOutput)
    : name_(path ? Quoted(*path) : "standard output") {
    const auto spoolIfAsked = [&] {
        if (streamOutput == TStreamOutput::WholeOrNothing)
            OpenSpool();
    };
    if (!path) {
        if (StandardStreamWasClosed(STDOUT_FILENO))
            CannotWrite(name_, "it is closed");
        descriptor_ = TFileDescriptor::Borrow(STDOUT_FILENO);
        spoolIfAsked();
        return;
    }
    const TTarget target = ResolveTarget(*path, name_);
    switch (target.kind) {
    case TTarget::TKind::Descriptor:
        if (StandardStreamWasClosed(target.descriptor) || ::fcntl(target.descriptor, F_GETFD) == -1)
            CannotWrite(name_, "the descriptor is not open");
        descriptor_ = TFileDescriptor::Borrow(target.descriptor);
        spoolIfAsked();
        return;
    case TTarget::TKind::Direct:
        descriptor_ = TFileDescriptor::Open(target.path, O_WRONLY | O_NOCTTY);
        if (!descriptor_.IsOpen())
            CannotWrite(name_, std::strerror(errno));
        spoolIfAsked();
        return;
    case TTarget::TKind::NewFile:
        mode_ = newFileMode;
        break;
    case TTarget::TKind::RegularFile:
        mode_ = target.mode;
        break;
    }
    holding_ = false;
    target_ = target.path;
    OpenTemporaryBeside(target_);
}

void TOutput::OpenTemporaryBeside(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string suffix = ".tavocrypt-XXXXXX";
    // ".NAME.tavocrypt-XXXXXX", with NAME shortened where the whole would be too long.
    std::string base = target.filename().string();
    const std::size_t limit = NameLimit(folder);
    if (1 + base.size() + suffix.size() > limit)
        base.resize(limit - 1 - suffix.size());
    std::string pattern = (folder / ("." + base + suffix)).string();
    // A signal between making the file and naming it for removal must wait.
    const TBlockedSignals blocked;
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
        CannotWrite(name_,
                    "cannot create a file in " + Quoted(folder) + ": " + std::strerror(errno));
    descriptor_ = TFileDescriptor(descriptor);
    temporary_ = pattern;
    SetTemporaryFileToRemove(temporary_.c_str());
}

// The spool is unlinked from the start, so that nothing is left behind whatever
// ends the process.
void TOutput::OpenSpool() {
    const char* variable = std::getenv("TMPDIR");
    const fs::path folder = variable && *variable ? fs::path(variable) : fs::path("/tmp");
    TFileDescriptor spool =
        TFileDescriptor::Open(folder, O_TMPFILE | O_RDWR | O_EXCL, S_IRUSR | S_IWUSR);
    if (!spool.IsOpen() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without O_TMPFILE: a named file, unlinked at once.
        std::string pattern = (folder / "tavocrypt-XXXXXX").string();
        const TBlockedSignals blocked;
        spool = TFileDescriptor(::mkostemp(pattern.data(), O_CLOEXEC));
        if (spool.IsOpen())
            ::unlink(pattern.c_str());
    }
    if (!spool.IsOpen())
        CannotWrite(name_, "cannot make a file in the temporary folder " + Quoted(folder) +
                               " to hold the output until it is whole: " + std::strerror(errno) +
                               " (TMPDIR names it)");
    stream_ = std::move(descriptor_);
    descriptor_ = std::move(spool);
    holding_ = false;
}

void TOutput::SendSpool() {
    if (::lseek(descriptor_.Get(), 0, SEEK_SET) != 0)
        CannotWrite(name_,
                    "cannot read back the temporary file: " + std::string(std::strerror(errno)));
    TSecureBytes piece(64 << 10);
    for (;;) {
        const ssize_t count = descriptor_.ReadSome(piece);
        if (count < 0)
            CannotWrite(name_, "cannot read back the temporary file: " +
                                   std::string(std::strerror(errno)));
        if (count == 0)
            break;
        if (const int error =
                stream_.WriteAll(std::span(piece).first(static_cast<std::size_t>(count)));
            error != 0)
            Fail(error);
    }
    descriptor_ = std::move(stream_);
}

void TOutput::RemoveTemporary() noexcept {
    if (temporary_.empty())
        return;
    const TBlockedSignals blocked;
    descriptor_.Close();
    ::unlink(temporary_.c_str());
    SetTemporaryFileToRemove(nullptr);
    temporary_.clear();
}

TOutput::~TOutput() {
    RemoveTemporary();
}

void TOutput::Fail(int error) const {
    CannotWrite(name_, std::strerror(error));
}

namespace {

// Asks for the pages of a fresh buffer in one call, not one fault each; a hint
// that older kernels (before Linux 5.14) refuse.
void Prefault(void* data, std::size_t size) noexcept {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

} // namespace

void TOutput::Write(std::span<const std::uint8_t> bytes) {
    if (!holding_) {
        WriteOut(bytes);
        return;
    }
    // A short output touches no more memory than it needs (all of it is wiped when
    // freed); one past 64 KiB gets the whole hold-back at once, not copied over and
    // over as doubling would.
    const std::size_t needed = held_.size() + bytes.size();
    if (needed > held_.capacity()) {
        const bool whole = needed > (64 << 10);
        held_.reserve(whole ? kHoldBack + bytes.size() : 2 * needed);
        if (whole)
            Prefault(held_.data(), held_.capacity());
    }
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    if (held_.size() > kHoldBack) {
        holding_ = false;
        WriteOut(held_);
        held_.clear();
        held_.shrink_to_fit();
    }
}

void TOutput::WriteOut(std::span<const std::uint8_t> bytes) {
    if (const int error = descriptor_.WriteAll(bytes); error != 0)
        Fail(error);
}

void TOutput::Write(std::string_view text) {
    Write(AsBytes(text));
}

void TOutput::Commit() {
    if (stream_.IsOpen())
        SendSpool();
    if (temporary_.empty()) {
        WriteOut(held_);
        held_.clear();
        holding_ = false;
        return;
    }
    // The mode goes on last: while it is written, the text is readable by its owner alone.
    int error = ::fchmod(descriptor_.Get(), mode_) != 0 ? errno : 0;
    if (error == 0)
        error = ::fsync(descriptor_.Get()) != 0 ? errno : descriptor_.Close();
    if (error == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0)
        error = errno;
    if (error != 0) {
        RemoveTemporary();
        Fail(error);
    }
    const TBlockedSignals blocked;
    SetTemporaryFileToRemove(nullptr);
    temporary_.clear();
}

} // namespace tavo::cli
