// SPDX-License-Identifier: MIT
#pragma once
// What the Windows side of the seam shares: UTF-16 names (platform/wide.h), errno
// values for the system's error codes, and access lists that keep others out.
#include "platform/wide.h"

#include <windows.h>
// The seam has a ReplaceFile of its own.
#undef ReplaceFile

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavo::platform::windows {

using platform::Utf8ToWide;
using platform::WideToUtf8;

// The errno value closest to a Windows error code (GetLastError()).
int ErrnoOf(DWORD error) noexcept;
// The Windows error code an errno value stands for; ERROR_SUCCESS for none.
DWORD ErrorCodeOf(int error) noexcept;
// Sets errno from GetLastError() and returns it.
int LastErrno() noexcept;

// The language of the message catalogue in use, as Windows names it ("zh-CN"); empty
// where the messages stay in English.
std::wstring CatalogueLanguage();

// A file time (100 ns since 1601) as nanoseconds since 1970.
std::int64_t UnixNanoseconds(const FILETIME& time) noexcept;

// Security attributes whose access list lets in the current user alone, not
// inherited from the folder; valid while the object lives.
class TOwnerOnly {
  public:
    TOwnerOnly() noexcept;
    ~TOwnerOnly();
    TOwnerOnly(const TOwnerOnly&) = delete;
    TOwnerOnly& operator=(const TOwnerOnly&) = delete;
    bool IsValid() const noexcept { return valid_; }
    SECURITY_ATTRIBUTES* Attributes() noexcept { return valid_ ? &attributes_ : nullptr; }
    PACL List() const noexcept { return list_; }

  private:
    SECURITY_ATTRIBUTES attributes_{};
    SECURITY_DESCRIPTOR descriptor_{};
    PACL list_ = nullptr;
    bool valid_ = false;
};

// Whether the access list of the open file or folder lets anyone read or change it
// beside its owner, the current user, the system and the administrators.
bool OthersMayAccess(HANDLE handle) noexcept;

} // namespace tavo::platform::windows
