// SPDX-License-Identifier: MIT
#include "cli/private_copy.h"

#include "cli/failure.h"
#include "cli/output.h"
#include "cli/settings_commands.h"
#include "i18n/messages.h"
#include "platform/system.h"

#include <cerrno>
#include <string>

namespace tavo::cli {

namespace fs = std::filesystem;

// Makes a uniquely named folder, locks a file in it, and registers the copy's path so that a
// signal can have it wiped. Construction throws unless both folder and lock were had. Write may
// then be called again and again, each time making the file anew, and Remove, which the destructor
// also calls, undoes it all.
TPrivateCopy::TPrivateCopy(const fs::path& original) {
    std::string pattern =
        (platform::PrivateRuntimeFolder() / (std::string(kEditFolderPrefix) + "XXXXXX")).string();
    int error = platform::CreateUniqueFolder(pattern);
    if (error == 0) {
        folder_ = platform::PathFromText(pattern);
        lock_ = platform::OpenFile(folder_ / platform::kPrivateFolderLock,
                                   platform::TOpen::CreateNew, 0600);
        error = lock_.IsOpen() ? platform::LockExclusively(lock_) : errno;
        if (error != 0) {
            // The lock is closed first, since a folder holding an open file may stay; error keeps
            // its value for the message.
            lock_ = {};
            platform::WipeAndRemoveFolder(folder_);
        }
    }
    if (error != 0)
        throw ECommandLine(TCommandLineError::InputOutput,
                           Message("cannot make a private folder for the copy to edit in "
                                   "{folder}: {reason} (XDG_RUNTIME_DIR or TMPDIR names it)",
                                   {{"folder", Quoted(platform::PrivateRuntimeFolder())},
                                    {"reason", SystemError(error)}}));
    path_ = folder_ / original.filename();
    const platform::TBlockedSignals blocked;
    platform::SetPrivateCopyToWipe(path_.string().c_str(), pattern.c_str());
}

void TPrivateCopy::Remove() const noexcept {
    // Held until the registration is cleared, so that no signal comes between the wiping and that.
    const platform::TBlockedSignals blocked;
    lock_ = {}; // on Windows a folder with an open file in it stays
    platform::WipeAndRemoveFolder(folder_);
    platform::SetPrivateCopyToWipe(nullptr, nullptr);
}

void TPrivateCopy::Write(std::string_view bytes) const {
    // CreateNew needs the name free, so an earlier copy goes first.
    platform::RemoveFile(path_);
    TFileDescriptor file = platform::OpenFile(path_, platform::TOpen::CreateNew, 0600);
    int error = file.IsOpen() ? file.WriteAll(AsBytes(bytes)) : errno;
    // Closing can report a write that failed late.
    if (error == 0)
        error = file.Close();
    if (error != 0)
        throw ECommandLine(TCommandLineError::InputOutput,
                           Message("cannot write the copy to edit {path}: {reason}",
                                   {{"path", Quoted(path_)}, {"reason", SystemError(error)}}));
}

} // namespace tavo::cli
