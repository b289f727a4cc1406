// SPDX-License-Identifier: MIT
#include "platform/windows/wide.h"

#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

namespace tavo::platform {

// Converts between Windows' forms of strings, error codes, file times and access rights and the
// ones the program works with. The two string converters ask the API for the length first and
// convert in a second call. ErrnoOf and ErrorCodeOf search the same table in opposite directions,
// and LastErrno applies the first to GetLastError(). TOwnerOnly builds an access list for one
// user, while OthersMayAccess judges the list an open file already has; both take the user's SID
// from CurrentUser.
std::wstring Utf8ToWide(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > INT_MAX)
        return {};
    const int size = static_cast<int>(utf8.size());
    // The input's size is passed explicitly, so the view needs no terminator and the length counts
    // none. If the call fails, length is 0 and the result is an empty string.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string WideToUtf8(std::wstring_view wide) {
    // The API takes its length as an int, so a longer input gives an empty string, just as an
    // empty one does.
    if (wide.empty() || wide.size() > INT_MAX)
        return {};
    const int size = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

} // namespace tavo::platform

namespace tavo::platform::windows {

namespace {

// Windows' error codes and the errno values closest to them; the first code of an
// errno value is the one whose words the system gives for it.
struct TErrorPair {
    DWORD code;
    int errnoValue;
};
// Both searches stop at the first match, so the order of the rows matters. ERROR_SHARING_VIOLATION
// becomes EACCES, and EACCES turns back into ERROR_ACCESS_DENIED, the first row with that value.
constexpr TErrorPair kErrors[] = {
    {ERROR_SUCCESS, 0},
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_WRITE_PROTECT, EACCES},
    {ERROR_PRIVILEGE_NOT_HELD, EACCES},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_INVALID_NAME, EINVAL},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_BAD_PATHNAME, EINVAL},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_NOT_SUPPORTED, ENOSYS},
    {ERROR_CALL_NOT_IMPLEMENTED, ENOSYS},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
};

} // namespace

int ErrnoOf(DWORD error) noexcept {
    for (const TErrorPair& pair : kErrors)
        if (pair.code == error)
            return pair.errnoValue;
    // EIO stands for every code without a row. It has no row itself, so ErrorCodeOf(EIO) gives
    // ERROR_SUCCESS.
    return EIO;
}

DWORD ErrorCodeOf(int error) noexcept {
    for (const TErrorPair& pair : kErrors)
        if (pair.errnoValue == error)
            return pair.code;
    return ERROR_SUCCESS;
}

int LastErrno() noexcept {
    // Read the system's error before anything else runs, since another API call may replace it.
    const int error = ErrnoOf(::GetLastError());
    errno = error;
    return error;
}

std::int64_t UnixNanoseconds(const FILETIME& time) noexcept {
    // The high half is widened before the shift; shifting a 32-bit DWORD by 32 would be undefined.
    const auto ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // The constant is 1970 in ticks since 1601, so one tick after it gives 100, and earlier times
    // come out negative.
    return (static_cast<std::int64_t>(ticks) - 116444736000000000LL) * 100;
}

namespace {

// The current user's SID, in a buffer of the caller's.
bool CurrentUser(std::vector<unsigned char>& buffer) noexcept {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    // The first call has no buffer and is there only to learn the size; its failure is expected,
    // and a size left at 0 means nothing was found.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    bool found = false;
    // The function is noexcept, so a failed allocation must end here; it leaves found false, and
    // the token is still closed below.
    try {
        buffer.resize(size);
        found = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    } catch (...) {
    }
    ::CloseHandle(token);
    return found;
}

PSID UserSid(std::vector<unsigned char>& buffer) noexcept {
    // Call this only after CurrentUser returned true. The SID lies inside the same buffer, which
    // must therefore outlive the pointer and not be resized.
    return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

} // namespace

// Each early return leaves valid_ false, so Attributes() gives nullptr; a list made before the
// failure is still freed by the destructor.
TOwnerOnly::TOwnerOnly() noexcept {
    std::vector<unsigned char> user;
    if (!CurrentUser(user))
        return;
    EXPLICIT_ACCESS_W access{};
    access.grfAccessPermissions = FILE_ALL_ACCESS;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    // With TRUSTEE_IS_SID the name field carries a SID pointer instead of a string.
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(UserSid(user));
    if (::SetEntriesInAclW(1, &access, nullptr, &list_) != ERROR_SUCCESS)
        return;
    // The descriptor keeps a pointer to list_, not a copy, so the list must live as long as the
    // object. SE_DACL_PROTECTED keeps the folder's inheritable entries from being added.
    if (!::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, list_, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    valid_ = true;
}

TOwnerOnly::~TOwnerOnly() {
    if (list_ != nullptr)
        ::LocalFree(list_);
}

bool OthersMayAccess(HANDLE handle) noexcept {
    // owner and list point into descriptor, so that one block is freed, and only after the loop
    // has finished with both.
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                          &list, nullptr, &descriptor) != ERROR_SUCCESS)
        return true; // what cannot be read cannot be trusted
    std::vector<unsigned char> user;
    const bool hasUser = CurrentUser(user);
    unsigned char system[SECURITY_MAX_SID_SIZE];
    unsigned char administrators[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof system, administratorsSize = sizeof administrators;
    const bool hasSystem = ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize);
    const bool hasAdministrators = ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr,
                                                        administrators, &administratorsSize);
    // Reading or changing the content, or the access list itself.
    constexpr ACCESS_MASK kReachesContent = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                            GENERIC_READ | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC |
                                            WRITE_OWNER;
    bool open = list == nullptr; // no access list: everyone may do everything
    for (DWORD index = 0; !open && list != nullptr && index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (!::GetAce(list, index, &entry))
            continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // An inherit-only entry applies to children, not to this object. Deny entries are passed
        // over too, so an allow that an earlier deny cancels still counts.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        // An entry that grants only FILE_READ_ATTRIBUTES, say, does not reach the content and is
        // ignored.
        if ((allowed->Mask & kReachesContent) == 0)
            continue;
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        // Each SID is compared only if it was obtained; one that could not be had matches nobody,
        // which leans towards reporting the file as open.
        const bool trusted = (owner != nullptr && ::EqualSid(sid, owner)) ||
                             (hasUser && ::EqualSid(sid, UserSid(user))) ||
                             (hasSystem && ::EqualSid(sid, system)) ||
                             (hasAdministrators && ::EqualSid(sid, administrators));
        open = !trusted;
    }
    ::LocalFree(descriptor);
    return open;
}

} // namespace tavo::platform::windows
