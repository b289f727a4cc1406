// SPDX-License-Identifier: MIT
#include "platform/windows/wide.h"

#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

namespace tavo::platform {

std::wstring Utf8ToWide(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > INT_MAX)
        return {};
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string WideToUtf8(std::wstring_view wide) {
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

int ErrnoOf(DWORD error) noexcept {
    switch (error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_BAD_PATHNAME:
        return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
        return ENOSYS;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return EIO;
    }
}

int LastErrno() noexcept {
    const int error = ErrnoOf(::GetLastError());
    errno = error;
    return error;
}

std::int64_t UnixNanoseconds(const FILETIME& time) noexcept {
    const auto ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (static_cast<std::int64_t>(ticks) - 116444736000000000LL) * 100;
}

namespace {

// The current user's SID, in a buffer of the caller's.
bool CurrentUser(std::vector<unsigned char>& buffer) noexcept {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    bool found = false;
    try {
        buffer.resize(size);
        found = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    } catch (...) {
    }
    ::CloseHandle(token);
    return found;
}

PSID UserSid(std::vector<unsigned char>& buffer) noexcept {
    return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

} // namespace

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
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(UserSid(user));
    if (::SetEntriesInAclW(1, &access, nullptr, &list_) != ERROR_SUCCESS)
        return;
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
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & kReachesContent) == 0)
            continue;
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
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
