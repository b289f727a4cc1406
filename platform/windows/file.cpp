// SPDX-License-Identifier: MIT
// The files of Windows. A TFileDescriptor holds a C runtime descriptor over a
// Windows handle, always in binary mode, so that bytes pass unchanged.
#include "platform/file.h"
#include "platform/windows/wipe.h"

#include "i18n/marker.h"

#include "platform/system.h"
#include "platform/windows/wide.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>

namespace tavo {

using platform::windows::LastErrno;

std::ptrdiff_t TFileDescriptor::ReadSome(std::span<std::uint8_t> bytes) const noexcept {
    const auto count = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
    const int read = ::_read(descriptor_, bytes.data(), count);
    // A pipe whose writer is gone ends the input, as on POSIX.
    if (read < 0 && ::GetLastError() == ERROR_BROKEN_PIPE)
        return 0;
    return read;
}

int TFileDescriptor::WriteAll(std::span<const std::uint8_t> bytes) const noexcept {
    while (!bytes.empty()) {
        const auto count = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int written = ::_write(descriptor_, bytes.data(), count);
        if (written < 0)
            return errno != 0 ? errno : EIO;
        if (written == 0)
            return ENOSPC;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

int TFileDescriptor::Close() noexcept {
    const int descriptor = std::exchange(descriptor_, -1);
    if (descriptor < 0 || !owned_)
        return 0;
    return ::_close(descriptor) == 0 ? 0 : errno;
}

namespace platform {

namespace fs = std::filesystem;

namespace {

HANDLE HandleOf(const TFileDescriptor& file) noexcept {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(file.Get()));
}

// Whether permissions ask for a file of its owner's alone (0600, 0700).
bool IsPrivate(unsigned permissions) noexcept {
    return (permissions & 077u) == 0;
}

TFileDescriptor Adopt(HANDLE handle, int flags) {
    if (handle == INVALID_HANDLE_VALUE) {
        LastErrno();
        return TFileDescriptor();
    }
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (descriptor < 0) {
        ::CloseHandle(handle);
        errno = EMFILE;
    }
    return TFileDescriptor(descriptor);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Create(const fs::path& path, DWORD access, DWORD disposition, unsigned permissions,
              DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    windows::TOwnerOnly ownerOnly;
    SECURITY_ATTRIBUTES* attributes =
        IsPrivate(permissions) && ownerOnly.IsValid() ? ownerOnly.Attributes() : nullptr;
    return ::CreateFileW(path.c_str(), access, kShareAll, attributes, disposition, flags, nullptr);
}

std::int64_t UnixTime(const FILETIME& time) noexcept {
    const auto ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10000000u) - 11644473600LL;
}

// Whether the file's owner is another than the current user, the system or the
// administrators. An owner that cannot be read counts as none: the access list,
// which cannot be read either, refuses the file then.
bool OwnedByOthers(HANDLE handle) noexcept {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool others = owner != nullptr && !::IsWellKnownSid(owner, WinLocalSystemSid) &&
                  !::IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
    HANDLE token = nullptr;
    if (others && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        alignas(TOKEN_USER) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof user;
        others = ::GetTokenInformation(token, TokenUser, user, size, &size) &&
                 !::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
        ::CloseHandle(token);
    } else {
        others = false;
    }
    ::LocalFree(descriptor);
    return others;
}

int Describe(HANDLE handle, TFileStatus& status) noexcept {
    status = TFileStatus{};
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR)
            return LastErrno();
        status.kind = TFileKind::Other; // a pipe, the console, NUL
        status.permissions = 0600;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information))
        return LastErrno();
    const DWORD attributes = information.dwFileAttributes;
    status.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? TFileKind::SymbolicLink
                  : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? TFileKind::Folder
                                                              : TFileKind::Regular;
    status.size =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    status.modifiedAt = UnixTime(information.ftLastWriteTime);
    status.modifiedAtNanoseconds = windows::UnixNanoseconds(information.ftLastWriteTime);
    status.othersMayAccess = windows::OthersMayAccess(handle);
    // An access list tells no reading from writing as simply as a mode: any entry for
    // others counts.
    status.othersMayWrite = status.othersMayAccess;
    status.ownedByOthers = OwnedByOthers(handle);
    status.ownedByThisUser = !status.ownedByOthers;
    status.device = information.dwVolumeSerialNumber;
    status.inode =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    // Mode bits as a POSIX reader would guess them from the access list.
    const unsigned owner = status.kind == TFileKind::Folder ? 0700u : 0600u;
    status.permissions = status.othersMayAccess ? owner | (owner >> 3) | (owner >> 6) : owner;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        status.permissions &= ~0222u;
    return 0;
}

// Opens path itself, a link as the link, for its status and access list.
HANDLE OpenForStatus(const fs::path& path) noexcept {
    return ::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
}

// Where the six X's that end pattern stand, or npos; each attempt at a unique name
// fills the same six places afresh.
std::size_t PlaceOfXs(const std::string& pattern) noexcept {
    const std::size_t at = pattern.rfind("XXXXXX");
    return at != std::string::npos && at + 6 == pattern.size() ? at : std::string::npos;
}

// Fills the six places from at with letters and digits at random.
bool FillPattern(std::string& pattern, std::size_t at) noexcept {
    if (at == std::string::npos)
        return false;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t random[6];
    if (FillRandom(random) != 0)
        return false;
    for (std::size_t index = 0; index < 6; ++index)
        pattern[at + index] = kLetters[random[index] % 36];
    return true;
}

// Overwrites the open file's content with zeros and writes that through.
int OverwriteWithZeros(HANDLE handle) noexcept {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle, &size))
        return LastErrno();
    static const char zeros[64 << 10] = {};
    for (LONGLONG left = size.QuadPart; left > 0;) {
        DWORD written = 0;
        const auto count = static_cast<DWORD>(std::min<LONGLONG>(left, sizeof zeros));
        if (!::WriteFile(handle, zeros, count, &written, nullptr) || written == 0)
            return LastErrno();
        left -= written;
    }
    return ::FlushFileBuffers(handle) ? 0 : LastErrno();
}

} // namespace

TFileDescriptor OpenFile(const fs::path& path, TOpen how, unsigned permissions) {
    switch (how) {
    case TOpen::Read:
    case TOpen::ReadWithoutWaiting:
        // A folder opens too, so that the caller learns it is one.
        return Adopt(Create(path, GENERIC_READ, OPEN_EXISTING, 0644, FILE_FLAG_BACKUP_SEMANTICS),
                     _O_RDONLY);
    case TOpen::Write:
        return Adopt(Create(path, GENERIC_WRITE, OPEN_EXISTING, 0644), 0);
    case TOpen::CreateNew:
        // A file the tool makes may have its access list set later (SetPermissions),
        // through this handle.
        return Adopt(
            Create(path, GENERIC_READ | GENERIC_WRITE | WRITE_DAC, CREATE_NEW, permissions), 0);
    case TOpen::OpenOrCreate:
        return Adopt(Create(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, permissions), 0);
    }
    errno = EINVAL;
    return TFileDescriptor();
}

TFileDescriptor CreateUniqueFile(std::string& pattern) {
    const std::size_t at = PlaceOfXs(pattern);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!FillPattern(pattern, at)) {
            errno = EINVAL;
            return TFileDescriptor();
        }
        TFileDescriptor file = OpenFile(PathFromText(pattern), TOpen::CreateNew);
        if (file.IsOpen() || errno != EEXIST)
            return file;
    }
    errno = EEXIST;
    return TFileDescriptor();
}

TFileDescriptor CreateNamelessFile(const fs::path& folder) {
    // Windows removes a file opened for deletion on close when its last handle goes,
    // whatever ends the process.
    std::string name = "tavocrypt-XXXXXX";
    const std::size_t at = PlaceOfXs(name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!FillPattern(name, at)) {
            errno = EINVAL;
            return TFileDescriptor();
        }
        TFileDescriptor file =
            Adopt(Create(folder / name, GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW, 0600,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE),
                  0);
        if (file.IsOpen() || errno != EEXIST)
            return file;
    }
    errno = EEXIST;
    return TFileDescriptor();
}

fs::path PathFromText(std::string_view text) {
    return fs::path(windows::Utf8ToWide(text));
}

fs::path TemporaryFolder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
    if (length == 0 || length > MAX_PATH + 1)
        return fs::path(L"C:\\Windows\\Temp");
    return fs::path(std::wstring(buffer, length)).parent_path();
}

int StatusOf(const TFileDescriptor& file, TFileStatus& status) noexcept {
    const HANDLE handle = HandleOf(file);
    if (handle == INVALID_HANDLE_VALUE)
        return EBADF;
    return Describe(handle, status);
}

namespace {

// What a handle opened for its status (or INVALID_HANDLE_VALUE) says of a name: a
// missing one is no error. The handle is closed.
int StatusFromHandle(HANDLE handle, TFileStatus& status) noexcept {
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            status = TFileStatus{};
            return 0;
        }
        return windows::ErrnoOf(error);
    }
    const int error = Describe(handle, status);
    ::CloseHandle(handle);
    return error;
}

} // namespace

int StatusOfName(const fs::path& path, TFileStatus& status) noexcept {
    return StatusFromHandle(OpenForStatus(path), status);
}

int StatusOfTarget(const fs::path& path, TFileStatus& status) noexcept {
    return StatusFromHandle(::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                          kShareAll, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                            status);
}

const char* OpenAccessText(const TFileStatus&) {
    return N_("has an access list that lets in more than you");
}

const char* PrivateAccessText(TFileKind kind) {
    return kind == TFileKind::Folder ? N_("open to you alone") : N_("readable by you alone");
}

std::string MakePrivateCommand(const fs::path& path, TFileKind) {
    return "icacls \"" + path.string() + "\" /inheritance:r /grant:r \"%USERNAME%:F\"";
}

std::string MakeOwnCommand(const fs::path& path) {
    return "icacls \"" + path.string() + "\" /setowner \"%USERNAME%\"";
}

int ReadSymbolicLink(const fs::path& path, fs::path& target) {
    std::error_code error;
    target = fs::read_symlink(path, error);
    return error ? (error.value() != 0 ? EINVAL : EIO) : 0;
}

int SetPermissions(const TFileDescriptor& file, unsigned permissions) noexcept {
    if (!IsPrivate(permissions))
        return 0; // the folder's access list, as Windows gives every new file
    // A file the tool made has the list a key file is made with (Create), and keeps
    // it: SetSecurityInfo would add what the folder passes on where the file's own
    // list does not say it is protected (wine's never does).
    if (!windows::OthersMayAccess(HandleOf(file)))
        return 0;
    windows::TOwnerOnly ownerOnly;
    if (!ownerOnly.IsValid())
        return EACCES;
    // The same protected descriptor as a new key file's, set as it is.
    return ::SetKernelObjectSecurity(HandleOf(file), DACL_SECURITY_INFORMATION,
                                     ownerOnly.Attributes()->lpSecurityDescriptor)
               ? 0
               : LastErrno();
}

int SetModifiedTime(const TFileDescriptor& file, std::int64_t nanoseconds) noexcept {
    const auto ticks = static_cast<std::uint64_t>(nanoseconds / 100 + 116444736000000000LL);
    FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    return ::SetFileTime(HandleOf(file), nullptr, nullptr, &time) ? 0 : LastErrno();
}

int Rewind(const TFileDescriptor& file) noexcept {
    return ::_lseeki64(file.Get(), 0, SEEK_SET) == 0 ? 0 : errno;
}

int SyncToDisk(const TFileDescriptor& file) noexcept {
    return ::FlushFileBuffers(HandleOf(file)) ? 0 : LastErrno();
}

int SyncFolder(const fs::path&) noexcept {
    return 0; // NTFS writes its folders' entries through its own journal
}

int ReplaceFile(const fs::path& from, const fs::path& to) noexcept {
    // A file that another process has open for a moment (a reader of the key, a
    // virus scanner) cannot be replaced until it is closed: a short wait, then again.
    for (int attempt = 0;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 50)
            return windows::ErrnoOf(error);
        ::Sleep(20);
    }
}

void RemoveFile(const fs::path& path) noexcept {
    ::DeleteFileW(path.c_str());
}

int MakeFolder(const fs::path& path, unsigned permissions) noexcept {
    windows::TOwnerOnly ownerOnly;
    SECURITY_ATTRIBUTES* attributes =
        IsPrivate(permissions) && ownerOnly.IsValid() ? ownerOnly.Attributes() : nullptr;
    return ::CreateDirectoryW(path.c_str(), attributes) ? 0 : LastErrno();
}

// Windows opens no folder to name files relative to it: its path stands for it.
int OpenFolder(const fs::path& path, TFolder& folder) noexcept {
    try {
        folder.path = path;
    } catch (...) {
        return ENOMEM;
    }
    return 0;
}

int StatusIn(const TFolder& folder, const std::string& name, TFileStatus& status) noexcept {
    try {
        return StatusOfName(folder.path / PathFromText(name), status);
    } catch (...) {
        return ENOMEM;
    }
}

TFileDescriptor CreateUniqueFileIn(const TFolder& folder, std::string& name) {
    if (name.size() < 6) {
        errno = EINVAL;
        return TFileDescriptor();
    }
    std::string pattern = (folder.path / PathFromText(name)).string();
    TFileDescriptor file = CreateUniqueFile(pattern);
    if (file.IsOpen())
        name.replace(name.size() - 6, 6, pattern.substr(pattern.size() - 6));
    return file;
}

TFileDescriptor OpenIn(const TFolder& folder, const std::string& name) {
    const fs::path path = folder.path / PathFromText(name);
    return Adopt(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                 _O_RDONLY);
}

int ReplaceFileIn(const TFolder& folder, const std::string& from, const std::string& to) noexcept {
    try {
        return ReplaceFile(folder.path / PathFromText(from), folder.path / PathFromText(to));
    } catch (...) {
        return ENOMEM;
    }
}

void RemoveFileIn(const TFolder& folder, const std::string& name) noexcept {
    try {
        RemoveFile(folder.path / PathFromText(name));
    } catch (...) {
    }
}

bool ReplacesOpenFiles() noexcept {
    return false;
}

std::size_t FileNameLimit(const fs::path&) noexcept {
    return 255;
}

unsigned NewFilePermissions() noexcept {
    return 0666;
}

std::optional<int> OwnDescriptorNamed(const fs::path&) {
    return std::nullopt;
}

bool IsDescriptorOpen(int descriptor) noexcept {
    return ::_get_osfhandle(descriptor) != -1;
}

bool IsTerminal(int descriptor) noexcept {
    DWORD mode = 0;
    const intptr_t handle = ::_get_osfhandle(descriptor);
    return handle != -1 && ::GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode);
}

void PrefaultPages(void*, std::size_t) noexcept {}

void KeepOwnerAndGroup(const TFileDescriptor&, const TFileStatus&) noexcept {
    // A file's owner on Windows is whoever made it; its access list is what counts.
}

bool MayWrite(const fs::path& path) noexcept {
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_WRITE_DATA, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(handle);
    return true;
}

int CreateUniqueFolder(std::string& pattern) noexcept {
    const std::size_t at = PlaceOfXs(pattern);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!FillPattern(pattern, at))
            return EINVAL;
        int error = 0;
        try {
            error = MakeFolder(PathFromText(pattern), 0700);
        } catch (...) {
            return ENOMEM;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

int WipeAndRemoveFile(const fs::path& path) noexcept {
    return windows_side::WipeAndRemoveNamed(path.c_str());
}

void WipeAndRemoveFolder(const fs::path& folder) noexcept {
    std::vector<std::string> names;
    try {
        if (ListFolder(folder, names) == 0)
            for (const std::string& name : names) {
                const fs::path path = folder / PathFromText(name);
                if (WipeAndRemoveFile(path) != 0)
                    ::DeleteFileW(path.c_str());
            }
    } catch (...) {
    }
    ::RemoveDirectoryW(folder.c_str());
}

int ListFolder(const fs::path& folder, std::vector<std::string>& names) {
    WIN32_FIND_DATAW found{};
    const HANDLE listing = ::FindFirstFileW((folder / L"*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastErrno();
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(windows::WideToUtf8(name));
    } while (::FindNextFileW(listing, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(listing);
    return error == ERROR_NO_MORE_FILES ? 0 : windows::ErrnoOf(error);
}

int LinkFile(const fs::path& from, const fs::path& to) noexcept {
    return ::CreateHardLinkW(to.c_str(), from.c_str(), nullptr) ? 0 : LastErrno();
}

namespace {

// Windows' locks keep others from reading what they cover: the lock is on one byte far
// past any file's end, which the tool's writers take and its readers never touch.
OVERLAPPED LockedRange() noexcept {
    OVERLAPPED range{};
    range.OffsetHigh = 0x7fffffff;
    return range;
}

} // namespace

int LockExclusively(const TFileDescriptor& file) noexcept {
    OVERLAPPED range = LockedRange();
    return ::LockFileEx(HandleOf(file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range) ? 0 : LastErrno();
}

int TryLockExclusively(const TFileDescriptor& file) noexcept {
    OVERLAPPED range = LockedRange();
    if (::LockFileEx(HandleOf(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &range))
        return 0;
    return ::GetLastError() == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : LastErrno();
}

int windows_side::WipeAndRemoveNamed(const wchar_t* path) noexcept {
    const HANDLE handle = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastErrno();
    // Another name holds the same file: the zeros would reach it too.
    BY_HANDLE_FILE_INFORMATION information{};
    const bool shared =
        ::GetFileInformationByHandle(handle, &information) && information.nNumberOfLinks > 1;
    int error = shared ? 0 : OverwriteWithZeros(handle);
    ::CloseHandle(handle);
    if (error == 0 && !::DeleteFileW(path))
        error = LastErrno();
    return error;
}

} // namespace platform
} // namespace tavo
