// SPDX-License-Identifier: MIT
#pragma once
// The private copy of a settings file that edit opens in the editor: in a folder of
// its own, readable by the user alone, wiped and removed when it goes, also when a
// signal ends the program.
// Its folder holds a lock while this process lives: a later run takes the folders
// of edits that were killed (RemoveAbandonedEditCopies).
#include "platform/file.h"

#include <filesystem>
#include <string_view>

namespace tavo::cli {

class TPrivateCopy {
  public:
    // Throws where the folder cannot be made.
    explicit TPrivateCopy(const std::filesystem::path& original);
    ~TPrivateCopy() { Remove(); }
    void Remove() const noexcept;
    TPrivateCopy(const TPrivateCopy&) = delete;
    TPrivateCopy& operator=(const TPrivateCopy&) = delete;

    const std::filesystem::path& Path() const noexcept { return path_; }

    // The copy's bytes, in a file made anew; throws where they cannot be written.
    void Write(std::string_view bytes) const;

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
    mutable TFileDescriptor lock_;
};

} // namespace tavo::cli
