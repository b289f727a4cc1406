// SPDX-License-Identifier: MIT
#pragma once
// The operating system's files, behind one seam: one owner of an open file for the
// whole tool, and the few calls on files and folders it makes. The
// implementation for Linux is in linux/, for Windows in windows/; a second platform
// is a folder beside them (cmake/platforms.cmake).
// Failures come back as an errno value (<cerrno>), as the C++ library's own do.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// An open file: reads some, writes all, retries on EINTR, and never retries close.
class TFileDescriptor {
  public:
    TFileDescriptor() noexcept = default;
    // Takes ownership: the file is closed with this object.
    explicit TFileDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    // Uses a descriptor that stays open afterwards (standard input or output).
    static TFileDescriptor Borrow(int descriptor) noexcept;

    TFileDescriptor(TFileDescriptor&& other) noexcept;
    TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    ~TFileDescriptor();

    bool IsOpen() const noexcept { return descriptor_ >= 0; }
    int Get() const noexcept { return descriptor_; }

    // Up to bytes.size() bytes; 0 at the end. Returns -1 with errno on failure.
    std::ptrdiff_t ReadSome(std::span<std::uint8_t> bytes) const noexcept;
    // Reads until the end or until more than limit bytes have come, appending to
    // content (a byte vector or a std::string). Returns 0 or the errno of the failure.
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
        // Room doubles as the file comes, unless the caller reserved it: a small file
        // under a large limit touches (and, in a wiping buffer, wipes) no more than it
        // needs.
        const std::size_t reserved = content.capacity() - content.size();
        const std::size_t room = std::min(
            limit + 1 - have, reserved > 0 ? reserved : std::max<std::size_t>(have, 64 << 10));
        content.resize(start + have + room);
        const std::ptrdiff_t count =
            ReadSome({reinterpret_cast<std::uint8_t*>(content.data()) + start + have, room});
        const int error = count < 0 ? errno : 0;
        content.resize(start + have + static_cast<std::size_t>(count < 0 ? 0 : count));
        if (count < 0)
            return error;
        if (count == 0)
            return 0;
    }
}

namespace platform {

// How a file is opened. On failure the descriptor is not open and errno says why.
enum class TOpen {
    Read,               // an input: a file, a FIFO, a device
    ReadWithoutWaiting, // a key or settings file: a FIFO in its place must not hang
    Write,              // an existing FIFO or device, written to directly
    CreateNew,          // a new file with the permissions given; never an existing name
    OpenOrCreate,       // a file to lock: made with the permissions given where missing
};
TFileDescriptor OpenFile(const std::filesystem::path& path, TOpen how, unsigned permissions = 0600);
// A new file, readable by its owner alone, named pattern with its last six X's
// replaced; pattern then holds the name.
TFileDescriptor CreateUniqueFile(std::string& pattern);
// Whether name is prefix and the six letters or digits that the XXXXXX of a pattern
// becomes (CreateUniqueFile, CreateUniqueFileIn, CreateUniqueFolder).
bool IsUniqueNameOf(std::string_view name, std::string_view prefix) noexcept;
// A file in folder that has no name, so that nothing is left of it whatever ends
// the process.
TFileDescriptor CreateNamelessFile(const std::filesystem::path& folder);
// The path that a text from path::string() (UTF-8 on Windows) or from the user names.
std::filesystem::path PathFromText(std::string_view text);
// Where temporary files go: $TMPDIR, else the system's folder for them.
std::filesystem::path TemporaryFolder();

enum class TFileKind { Missing, Regular, Folder, SymbolicLink, Other };
struct TFileStatus {
    TFileKind kind = TFileKind::Missing;
    unsigned permissions = 0;     // the file's mode bits, 07777
    bool othersMayAccess = false; // someone beside the owner may read or change it
    bool othersMayWrite = false;  // someone beside the owner may change it (group or world)
    // Its owner is neither this process's user nor root (on Windows: the system or the
    // administrators): someone else, who may change it whatever its mode.
    bool ownedByOthers = false;
    bool ownedByThisUser = false; // its owner is this process's user (effective)
    std::uint32_t owner = 0, group = 0;
    // Which file it is: the device and inode (on Windows the volume and file index).
    std::uint64_t device = 0, inode = 0;
    std::uint64_t size = 0;                 // in bytes
    std::int64_t modifiedAt = 0;            // seconds since 1970, UTC
    std::int64_t modifiedAtNanoseconds = 0; // the same to the nanosecond (100 ns on Windows)
};
// 0 or the errno. A name that does not exist gives 0 and TFileKind::Missing.
int StatusOf(const TFileDescriptor& file, TFileStatus& status) noexcept;
int StatusOfName(const std::filesystem::path& path,
                 TFileStatus& status) noexcept; // no link followed
// The same for what path names in the end, links followed.
int StatusOfTarget(const std::filesystem::path& path, TFileStatus& status) noexcept;
inline bool SameFile(const TFileStatus& one, const TFileStatus& other) noexcept {
    return one.device == other.device && one.inode == other.inode;
}
// "0644": permissions as users know them.
std::string PermissionsText(unsigned permissions);
// How a file that othersMayAccess lets them in, as its owner would check it
// ("has mode {mode}", the place for PermissionsText), what it must be instead
// ("0600 (readable by you alone)"), and the command that makes it so, for a file or
// a folder. The first two are English, marked for the catalogue: the caller
// translates them.
const char* OpenAccessText(const TFileStatus& status);
const char* PrivateAccessText(TFileKind kind);
std::string MakePrivateCommand(const std::filesystem::path& path, TFileKind kind);
// The command that makes a file or folder the current user's own.
std::string MakeOwnCommand(const std::filesystem::path& path);
// The path a symbolic link holds; 0 or the errno.
int ReadSymbolicLink(const std::filesystem::path& path, std::filesystem::path& target);

int SetPermissions(const TFileDescriptor& file, unsigned permissions) noexcept;
// Sets the file's time of change (nanoseconds since 1970, UTC); 0 or the errno.
int SetModifiedTime(const TFileDescriptor& file, std::int64_t nanoseconds) noexcept;
// Gives the file the owner and group of another, as far as this process may: the
// group alone where it may not give the owner, nothing where it may give neither.
void KeepOwnerAndGroup(const TFileDescriptor& file, const TFileStatus& of) noexcept;
// Whether this process may change the file at path (as cp asks before replacing it).
bool MayWrite(const std::filesystem::path& path) noexcept;
// A new folder readable by its owner alone, named pattern with its last six X's
// replaced; pattern then holds the name. 0 or the errno.
int CreateUniqueFolder(std::string& pattern) noexcept;
// Overwrites each file in the folder with zeros, removes it, and removes the folder.
void WipeAndRemoveFolder(const std::filesystem::path& folder) noexcept;
// Overwrites the file with zeros, writes that through, and removes it; 0 or the errno.
// A file that has another name beside this one is not overwritten (that name still
// holds it): only this name is removed.
int WipeAndRemoveFile(const std::filesystem::path& path) noexcept;
// The names in a folder, without "." and ".."; 0 or the errno.
int ListFolder(const std::filesystem::path& folder, std::vector<std::string>& names);
// A second name for the file at from; never replaces a file at to. 0, EEXIST or the errno.
int LinkFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;
// Waits until this process alone holds the file's lock, which goes with the file's
// closing; other processes that ask wait meanwhile. 0 or the errno.
int LockExclusively(const TFileDescriptor& file) noexcept;
// The same lock without waiting: 0 when this process now holds it, EWOULDBLOCK while
// another process does, or the errno.
int TryLockExclusively(const TFileDescriptor& file) noexcept;
// Back to the start of the file, to read what was written; 0 or the errno.
int Rewind(const TFileDescriptor& file) noexcept;
// Writes the file's data through to the disk; 0 or the errno.
int SyncToDisk(const TFileDescriptor& file) noexcept;
// Writes the folder's entries through to the disk, so that a name given in it stays
// after a power loss; 0 or the errno.
int SyncFolder(const std::filesystem::path& folder) noexcept;
// Puts from in to's place in one step: a reader sees the old file or the new one.
int ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;
void RemoveFile(const std::filesystem::path& path) noexcept;
// 0, EEXIST or the errno.
int MakeFolder(const std::filesystem::path& path, unsigned permissions) noexcept;

// A folder held open, so that the names made, replaced and removed in it are in
// that folder even if a folder on its path is renamed or swapped for a link
// meanwhile (on Windows, its path). Names in it are file names alone.
struct TFolder {
    TFileDescriptor descriptor;
    std::filesystem::path path;
};
int OpenFolder(const std::filesystem::path& path, TFolder& folder) noexcept; // 0 or the errno
// The status of a name in the folder, no link followed; 0 or the errno.
int StatusIn(const TFolder& folder, const std::string& name, TFileStatus& status) noexcept;
// A new file in the folder, readable by its owner alone, named name with its last
// six X's replaced; name then holds the name.
TFileDescriptor CreateUniqueFileIn(const TFolder& folder, std::string& name);
// Opens a name in the folder to read, no link followed and without waiting.
TFileDescriptor OpenIn(const TFolder& folder, const std::string& name);
// Puts from in to's place in one step, both in the folder; 0 or the errno.
int ReplaceFileIn(const TFolder& folder, const std::string& from, const std::string& to) noexcept;
void RemoveFileIn(const TFolder& folder, const std::string& name) noexcept;
// Whether a file may be replaced, or put in place, while this process holds it open
// (POSIX); on Windows it is closed first.
bool ReplacesOpenFiles() noexcept;

// The longest file name a folder takes.
std::size_t FileNameLimit(const std::filesystem::path& folder) noexcept;
// The permissions a new file gets unless told otherwise: 0666 less the umask.
unsigned NewFilePermissions() noexcept;
// /dev/stdout, /dev/fd/N and the like: the number of one of this process's own
// descriptors, which is written to as it is (reopening it would start at offset 0).
std::optional<int> OwnDescriptorNamed(const std::filesystem::path& path);
bool IsDescriptorOpen(int descriptor) noexcept;
bool IsTerminal(int descriptor) noexcept;
// Asks for the pages of a fresh buffer at once, not one fault each; only a hint.
void PrefaultPages(void* data, std::size_t size) noexcept;

} // namespace platform
} // namespace tavo
