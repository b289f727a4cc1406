// SPDX-License-Identifier: MIT
#include "temp_folder.h"

#include "platform/file.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#ifdef _WIN32
#include <aclapi.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tavo::test {

// Gives tests a scratch folder, files of a chosen mode inside it, and environment variables that
// return to their old state. The constructor makes the folder and the destructor deletes it with
// its contents; in between, Write creates files and hands their mode to SetMode. On Windows
// SetMode expresses the mode as an access list built on the SID from CurrentUserSid.
TempFolder::TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tavocrypt-test-XXXXXX").string();
    if (platform::CreateUniqueFolder(pattern) != 0)
        throw std::runtime_error("cannot make a temporary folder");
    path_ = platform::PathFromText(pattern);
}

TempFolder::~TempFolder() {
    // With an error code remove_all does not throw on a failed removal; an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::Write(const std::string& name, const std::string& content,
                                        unsigned mode) const {
    const auto path = path_ / platform::PathFromText(name); // UTF-8, also on Windows
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream is destroyed at the end of this statement, so the content is written and
    // the file closed before SetMode applies a mode that may forbid writing, such as 0400.
    std::ofstream(path, std::ios::binary) << content;
    SetMode(path, mode);
    return path;
}

#ifdef _WIN32
std::string CurrentUserSid() {
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string user(size, '\0');
    ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
    ::CloseHandle(token);
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    // The SID lies inside the local buffer, so its bytes are copied out, with an explicit length
    // because they can include zeros.
    return std::string(static_cast<const char*>(sid), ::GetLengthSid(sid));
}
#endif

void SetMode(const std::filesystem::path& path, unsigned mode) {
#ifdef _WIN32
    // The owner alone, and everyone as far as the group and others bits reach.
    std::string user = CurrentUserSid();
    EXPLICIT_ACCESS_W access[2]{};
    access[0].grfAccessPermissions = FILE_ALL_ACCESS;
    access[0].grfAccessMode = SET_ACCESS;
    access[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access[0].Trustee.ptstrName = reinterpret_cast<LPWSTR>(user.data());
    unsigned char everyone[SECURITY_MAX_SID_SIZE];
    DWORD everyoneSize = sizeof everyone;
    ::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &everyoneSize);
    // Mode 0644 lets everyone read but not write (0644 & 044 is 044, 0644 & 022 is 0) and uses
    // both entries; mode 0600 uses the owner's alone.
    access[1].grfAccessPermissions =
        ((mode & 044) ? FILE_GENERIC_READ : 0) | ((mode & 022) ? FILE_GENERIC_WRITE : 0);
    access[1].grfAccessMode = SET_ACCESS;
    access[1].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access[1].Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
    PACL list = nullptr;
    if (::SetEntriesInAclW((mode & 066) ? 2 : 1, access, nullptr, &list) != ERROR_SUCCESS)
        throw std::runtime_error("cannot make an access list");
    const DWORD error =
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, list, nullptr);
    ::LocalFree(list);
    if (error != ERROR_SUCCESS)
        throw std::runtime_error("cannot set an access list");
#else
    ::chmod(path.c_str(), mode);
#endif
}

namespace {

// A null value unsets the variable. On Windows _putenv_s removes a variable given an empty value,
// so there empty and unset are the same.
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value ? value : "");
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

} // namespace

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // The old value is copied before SetVariable runs, because changing the environment can
    // invalidate the pointer from getenv.
    const char* old = std::getenv(name);
    hadValue_ = old != nullptr;
    if (hadValue_)
        oldValue_ = old;
    SetVariable(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    SetVariable(name_.c_str(), hadValue_ ? oldValue_.c_str() : nullptr);
}

} // namespace tavo::test
