// SPDX-License-Identifier: MIT
// The files of Linux: its C library, and its own calls where they do better
// (O_TMPFILE, MADV_POPULATE_WRITE, /proc/self/fd).
#include "platform/file.h"

#include "i18n/marker.h"
#include "platform/linux/wipe.h"
#include "platform/system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tavo {

// Carries out the file operations with Linux system calls and reports failure as an errno value or
// as a descriptor that is not open. In the latter case the reason stays in errno, so a caller must
// read it before another call changes it. The status functions share Describe, which translates
// the kernel's record into TFileStatus. Functions that take a TFolder resolve names against its
// open descriptor, so OpenFolder must have succeeded first. The wiping functions for files and
// folders both rest on WipeAndRemoveNamed.
std::ptrdiff_t TFileDescriptor::ReadSome(std::span<std::uint8_t> bytes) const noexcept {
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
        // write() may take only part of the bytes: if 4096 of 10000 are taken, the next turn
        // offers the remaining 5904. Bytes written before a failure stay in the file.
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return 0;
}

int TFileDescriptor::Close() noexcept {
    // The number is given up before closing, so a second Close() returns 0 and cannot hit a
    // descriptor that has since been given the same number. A borrowed descriptor is only let go
    // of, not closed.
    const int descriptor = std::exchange(descriptor_, -1);
    if (descriptor < 0 || !owned_)
        return 0;
    // Not retried on EINTR: on Linux the descriptor is gone either way.
    return ::close(descriptor) == 0 ? 0 : errno;
}

namespace platform {

namespace fs = std::filesystem;

namespace {

TFileDescriptor OpenWithFlags(const fs::path& path, int flags, mode_t mode) {
    for (;;) {
        // O_CLOEXEC is set in the opening call itself: set afterwards, it would leave a moment in
        // which another thread's fork and exec could pass the descriptor on.
        const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EINTR)
            return TFileDescriptor(descriptor);
    }
}

void Describe(const struct stat& found, TFileStatus& status) {
    status.kind = S_ISREG(found.st_mode)   ? TFileKind::Regular
                  : S_ISDIR(found.st_mode) ? TFileKind::Folder
                  : S_ISLNK(found.st_mode) ? TFileKind::SymbolicLink
                                           : TFileKind::Other;
    status.permissions = found.st_mode & 07777u;
    // Execute bits do not count: mode 0711 leaves this and othersMayWrite false, 0640 sets only
    // this one, and 0620 sets both.
    status.othersMayAccess = (found.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0;
    status.othersMayWrite = (found.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    status.ownedByOthers = found.st_uid != ::geteuid() && found.st_uid != 0;
    status.ownedByThisUser = found.st_uid == ::geteuid();
    status.device = static_cast<std::uint64_t>(found.st_dev);
    status.inode = static_cast<std::uint64_t>(found.st_ino);
    status.size = static_cast<std::uint64_t>(found.st_size);
    status.modifiedAt = static_cast<std::int64_t>(found.st_mtime);
    status.modifiedAtNanoseconds =
        static_cast<std::int64_t>(found.st_mtim.tv_sec) * 1000000000 + found.st_mtim.tv_nsec;
    status.owner = found.st_uid;
    status.group = found.st_gid;
}

} // namespace

TFileDescriptor OpenFile(const fs::path& path, TOpen how, unsigned permissions) {
    switch (how) {
    case TOpen::Read:
        // Without O_NONBLOCK, opening a FIFO waits here for its writer. O_NOCTTY keeps a terminal
        // named as input from becoming the process's controlling terminal.
        return OpenWithFlags(path, O_RDONLY | O_NOCTTY, 0);
    case TOpen::ReadWithoutWaiting:
        return OpenWithFlags(path, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0);
    case TOpen::Write:
        return OpenWithFlags(path, O_WRONLY | O_NOCTTY, 0);
    case TOpen::CreateNew:
        // O_EXCL makes the check and the creation one step, and an existing name, even a dangling
        // link, fails with EEXIST. The umask still applies: 0666 under umask 022 gives 0644.
        return OpenWithFlags(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY,
                             static_cast<mode_t>(permissions));
    case TOpen::OpenOrCreate:
        // No O_EXCL here: processes that race to create the file must all end up with the same
        // one, or their locks would not meet. The permissions count only for the process that
        // creates it.
        return OpenWithFlags(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY,
                             static_cast<mode_t>(permissions));
    }
    // Reached only with a value that is no enumerator; errno is set because callers look there for
    // the reason.
    errno = EINVAL;
    return TFileDescriptor();
}

TFileDescriptor CreateUniqueFile(std::string& pattern) {
    // mkostemp writes the chosen letters into the string's own buffer, and fails with EINVAL
    // unless the pattern ends in six X's.
    return TFileDescriptor(::mkostemp(pattern.data(), O_CLOEXEC));
}

TFileDescriptor CreateNamelessFile(const fs::path& folder) {
    // With O_TMPFILE, O_EXCL means that the file cannot be given a name later through linkat().
    TFileDescriptor file = OpenWithFlags(folder, O_TMPFILE | O_RDWR | O_EXCL, S_IRUSR | S_IWUSR);
    // Only errors that can mean a kernel or file system without O_TMPFILE lead to the fallback.
    // Others, such as a missing folder or denied access, are returned as they are.
    if (file.IsOpen() || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return file;
    // A file system without O_TMPFILE: a named file, unlinked at once.
    std::string pattern = (folder / "tavocrypt-XXXXXX").string();
    file = CreateUniqueFile(pattern);
    if (file.IsOpen())
        ::unlink(pattern.c_str());
    return file;
}

fs::path PathFromText(std::string_view text) {
    return fs::path(text);
}

fs::path TemporaryFolder() {
    const char* variable = std::getenv("TMPDIR");
    return variable && *variable ? fs::path(variable) : fs::path("/tmp");
}

int StatusOf(const TFileDescriptor& file, TFileStatus& status) noexcept {
    struct stat found {};
    if (::fstat(file.Get(), &found) != 0)
        return errno;
    Describe(found, status);
    return 0;
}

namespace {

// What a stat call (result, found) says of a name: a missing one is no error.
int StatusFromStat(int result, const struct stat& found, TFileStatus& status) noexcept {
    // Only ENOENT counts as missing. A path that runs through a regular file gives ENOTDIR, which
    // is returned as an error and leaves status untouched.
    if (result != 0) {
        if (errno != ENOENT)
            return errno;
        // Reset in full, so that a status object used before keeps nothing of the earlier file.
        status = TFileStatus{};
        return 0;
    }
    Describe(found, status);
    return 0;
}

} // namespace

int StatusOfName(const fs::path& path, TFileStatus& status) noexcept {
    struct stat found {};
    // found is passed by reference and read only inside StatusFromStat, after lstat has filled it,
    // so the order in which the arguments are evaluated does not matter.
    return StatusFromStat(::lstat(path.c_str(), &found), found, status);
}

int StatusOfTarget(const fs::path& path, TFileStatus& status) noexcept {
    struct stat found {};
    return StatusFromStat(::stat(path.c_str(), &found), found, status);
}

const char* OpenAccessText(const TFileStatus&) {
    return N_("has mode {mode}");
}

const char* PrivateAccessText(TFileKind kind) {
    return kind == TFileKind::Folder ? "0700" : N_("0600 (readable by you alone)");
}

std::string MakePrivateCommand(const fs::path& path, TFileKind kind) {
    return (kind == TFileKind::Folder ? "chmod 700 '" : "chmod 600 '") + path.string() + "'";
}

std::string MakeOwnCommand(const fs::path& path) {
    return "chown \"$(id -u)\" '" + path.string() + "'";
}

int ReadSymbolicLink(const fs::path& path, fs::path& target) {
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length < 0)
        return errno;
    // readlink() adds no terminator and returns the length, so the zeros left in the buffer are
    // cut off here. A relative target stays relative to the link's folder.
    text.resize(static_cast<std::size_t>(length));
    target = text;
    return 0;
}

int SetPermissions(const TFileDescriptor& file, unsigned permissions) noexcept {
    return ::fchmod(file.Get(), static_cast<mode_t>(permissions)) == 0 ? 0 : errno;
}

int SetModifiedTime(const TFileDescriptor& file, std::int64_t nanoseconds) noexcept {
    // UTIME_OMIT leaves the time of last access alone. The rest is split into seconds and
    // nanoseconds: 1500000000 becomes 1 and 500000000.
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(nanoseconds / 1000000000),
                                       static_cast<long>(nanoseconds % 1000000000)}};
    return ::futimens(file.Get(), times) == 0 ? 0 : errno;
}

int Rewind(const TFileDescriptor& file) noexcept {
    // lseek() returns the new offset, so success is exactly 0. A pipe cannot be rewound and gives
    // ESPIPE.
    return ::lseek(file.Get(), 0, SEEK_SET) == 0 ? 0 : errno;
}

int SyncToDisk(const TFileDescriptor& file) noexcept {
    return ::fsync(file.Get()) == 0 ? 0 : errno;
}

int SyncFolder(const fs::path& folder) noexcept {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    // Kept before close(), which may set errno itself.
    const int error = ::fsync(descriptor) == 0 ? 0 : errno;
    ::close(descriptor);
    return error;
}

int ReplaceFile(const fs::path& from, const fs::path& to) noexcept {
    // Both paths must be on one file system, else EXDEV. The rename writes nothing through: for a
    // replacement that survives a power loss, SyncToDisk on the new file comes before it and
    // SyncFolder after it.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void RemoveFile(const fs::path& path) noexcept {
    ::unlink(path.c_str());
}

int MakeFolder(const fs::path& path, unsigned permissions) noexcept {
    return ::mkdir(path.c_str(), static_cast<mode_t>(permissions)) == 0 ? 0 : errno;
}

int OpenFolder(const fs::path& path, TFolder& folder) noexcept {
    // The old descriptor is replaced even when the open fails, while folder.path changes only on
    // success.
    folder.descriptor = OpenWithFlags(path, O_RDONLY | O_DIRECTORY, 0);
    if (!folder.descriptor.IsOpen())
        return errno;
    folder.path = path;
    return 0;
}

int StatusIn(const TFolder& folder, const std::string& name, TFileStatus& status) noexcept {
    struct stat found {};
    return StatusFromStat(
        ::fstatat(folder.descriptor.Get(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW), found,
        status);
}

namespace {

TFileDescriptor OpenInWithFlags(const TFolder& folder, const std::string& name, int flags,
                                mode_t mode) {
    for (;;) {
        // openat() ignores the folder's descriptor when given an absolute path, so name has to be
        // a plain file name for the lookup to stay in the folder.
        const int descriptor =
            ::openat(folder.descriptor.Get(), name.c_str(), flags | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EINTR)
            return TFileDescriptor(descriptor);
    }
}

} // namespace

TFileDescriptor CreateUniqueFileIn(const TFolder& folder, std::string& name) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Also guards the index below: with fewer than six characters, name.size() - 6 would wrap
    // around.
    if (!name.ends_with("XXXXXX")) {
        errno = EINVAL;
        return TFileDescriptor();
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint8_t random[6];
        if (const int error = FillRandom(random); error != 0) {
            errno = error;
            return TFileDescriptor();
        }
        // Each random byte picks one of the 62 letters and digits: 200 % 62 is 14, which is 'O'. A
        // later attempt overwrites the same six places, so the name keeps its length.
        for (std::size_t index = 0; index < 6; ++index)
            name[name.size() - 6 + index] = kLetters[random[index] % 62];
        TFileDescriptor file = OpenInWithFlags(
            folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, S_IRUSR | S_IWUSR);
        // Only a name already taken is worth another try. After any other failure, name holds the
        // letters last tried, no longer the X's.
        if (file.IsOpen() || errno != EEXIST)
            return file;
    }
    errno = EEXIST;
    return TFileDescriptor();
}

TFileDescriptor OpenIn(const TFolder& folder, const std::string& name) {
    return OpenInWithFlags(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
}

int ReplaceFileIn(const TFolder& folder, const std::string& from, const std::string& to) noexcept {
    return ::renameat(folder.descriptor.Get(), from.c_str(), folder.descriptor.Get(), to.c_str()) ==
                   0
               ? 0
               : errno;
}

void RemoveFileIn(const TFolder& folder, const std::string& name) noexcept {
    ::unlinkat(folder.descriptor.Get(), name.c_str(), 0);
}

bool ReplacesOpenFiles() noexcept {
    return true;
}

std::size_t FileNameLimit(const fs::path& folder) noexcept {
    // pathconf() returns -1 both for an error and for no fixed limit; either way NAME_MAX stands
    // in.
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

unsigned NewFilePermissions() noexcept {
    // The mask can be read only by setting it, so the second call puts it back. A mask of 022
    // gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

std::optional<int> OwnDescriptorNamed(const fs::path& path) {
    if (path == "/dev/stdout")
        return kStandardOutput;
    if (path == "/dev/stderr")
        return kStandardError;
    const std::string text = path.string();
    for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
        if (!text.starts_with(folder))
            continue;
        const std::string_view number = std::string_view(text).substr(folder.size());
        // Nine digits at most keep the value within int, so stoi cannot throw: "/dev/fd/12" gives
        // 12, "/dev/fd/" and "/dev/fd/1/x" give nothing. Whether the descriptor is open is left to
        // IsDescriptorOpen.
        if (number.empty() || number.size() > 9 ||
            number.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        return std::stoi(std::string(number));
    }
    return std::nullopt;
}

bool IsDescriptorOpen(int descriptor) noexcept {
    return ::fcntl(descriptor, F_GETFD) != -1;
}

bool IsTerminal(int descriptor) noexcept {
    return ::isatty(descriptor) == 1;
}

void PrefaultPages(void* data, std::size_t size) noexcept {
    // MADV_POPULATE_WRITE: one call for all the pages; older kernels (before Linux
    // 5.14) refuse it, and the pages come one fault each as before.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // madvise() needs a page-aligned start, and only pages wholly inside the buffer are touched:
    // start is rounded up, end down. With 4096-byte pages, 10000 bytes at address 5000 give 8192
    // to 12288, one page. A buffer holding no whole page is skipped.
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

void KeepOwnerAndGroup(const TFileDescriptor& file, const TFileStatus& of) noexcept {
    // An ordinary user may not give a file away, and then the joint call changes nothing, not even
    // the group; the second call passes -1 to leave the owner as it is. Changing the owner can
    // clear set-user-ID and set-group-ID bits, so permissions that include them have to be set
    // afterwards.
    if (::fchown(file.Get(), of.owner, of.group) == 0)
        return;
    (void)::fchown(file.Get(), static_cast<uid_t>(-1), of.group);
}

bool MayWrite(const fs::path& path) noexcept {
    // access() judges by the real user ID, and also says no for a missing path or a read-only file
    // system.
    return ::access(path.c_str(), W_OK) == 0;
}

int CreateUniqueFolder(std::string& pattern) noexcept {
    if (::mkdtemp(pattern.data()) == nullptr)
        return errno;
    return 0;
}

void WipeAndRemoveFolder(const fs::path& folder) noexcept {
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* found = ::readdir(listing)) {
            const std::string_view name = found->d_name;
            if (name == "." || name == "..")
                continue;
            const fs::path path = folder / found->d_name;
            // A symbolic link or a file with denied write access cannot be wiped, but its name can
            // still go. A subfolder is not entered: both calls fail on it, and the rmdir below
            // then leaves the folder standing.
            if (linux_side::WipeAndRemoveNamed(path.c_str()) != 0)
                ::unlink(path.c_str());
        }
        ::closedir(listing);
    }
    ::rmdir(folder.c_str());
}

int WipeAndRemoveFile(const fs::path& path) noexcept {
    return linux_side::WipeAndRemoveNamed(path.c_str());
}

int ListFolder(const fs::path& folder, std::vector<std::string>& names) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return errno;
    // Names are added behind those already in the vector, in the order the file system gives them,
    // which is not sorted.
    while (const dirent* found = ::readdir(listing)) {
        const std::string_view name = found->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(listing);
    return 0;
}

int LinkFile(const fs::path& from, const fs::path& to) noexcept {
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int LockExclusively(const TFileDescriptor& file) noexcept {
    for (;;) {
        // The lock belongs to this opening of the file, not to the process: a second OpenFile of
        // the same file, even in the same process, has to wait for it too.
        if (::flock(file.Get(), LOCK_EX) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

int TryLockExclusively(const TFileDescriptor& file) noexcept {
    for (;;) {
        if (::flock(file.Get(), LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EINTR)
            return errno == EAGAIN ? EWOULDBLOCK : errno;
    }
}

} // namespace platform
} // namespace tavo

namespace tavo::platform::linux_side {

int WipeAndRemoveNamed(const char* path) noexcept {
    // No O_TRUNC: it would release the old blocks, and the zeros might land elsewhere. O_NOFOLLOW
    // keeps the zeros from a link's target, and O_NONBLOCK makes a FIFO without a reader fail
    // instead of waiting.
    const int descriptor = ::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    struct stat found {};
    int error = ::fstat(descriptor, &found) == 0 ? 0 : errno;
    // Another name holds the same file: the zeros would reach it too.
    const bool overwrite = error == 0 && S_ISREG(found.st_mode) && found.st_nlink == 1;
    // On the stack: a signal handler may call this while another call is inside it.
    constexpr std::size_t kZerosSize = 4096;
    const char zeros[kZerosSize] = {};
    // Writes over exactly the size found at opening: 10000 bytes take 4096, 4096 and 1808 when
    // each write is complete. Where overwrite is false, the loop does not run.
    for (off_t left = overwrite ? found.st_size : 0; left > 0;) {
        const ssize_t count =
            ::write(descriptor, zeros, left < off_t{kZerosSize} ? std::size_t(left) : kZerosSize);
        if (count < 0 && errno == EINTR)
            continue;
        // A write that takes nothing is treated as EIO, since repeating it could loop forever.
        if (count <= 0) {
            error = count < 0 ? errno : EIO;
            break;
        }
        left -= count;
    }
    // The zeros must reach the disk while the file still has its name: once the last name is gone,
    // the kernel may drop pages not yet written.
    if (error == 0 && overwrite && ::fsync(descriptor) != 0)
        error = errno;
    ::close(descriptor);
    // The name is removed only after a complete wipe, or where none was due; a failed one leaves
    // the file in place and returns the reason.
    if (error == 0 && ::unlink(path) != 0)
        error = errno;
    return error;
}

} // namespace tavo::platform::linux_side
