// SPDX-License-Identifier: MIT
// What the seam's implementations share: the ownership of a TFileDescriptor (its
// reads, writes and closing are each system's own), how a mode reads, and the sweep
// of private folders whose process has gone, made of the seam's own calls.
#include "platform/file.h"
#include "platform/system.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace tavo {

TFileDescriptor TFileDescriptor::Borrow(int descriptor) noexcept {
    TFileDescriptor borrowed(descriptor);
    borrowed.owned_ = false;
    return borrowed;
}

TFileDescriptor::TFileDescriptor(TFileDescriptor&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), owned_(other.owned_) {}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
    if (this != &other) {
        Close();
        descriptor_ = std::exchange(other.descriptor_, -1);
        owned_ = other.owned_;
    }
    return *this;
}

TFileDescriptor::~TFileDescriptor() {
    Close();
}

namespace platform {

std::string PermissionsText(unsigned permissions) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", permissions & 07777u);
    return text;
}

bool IsUniqueNameOf(std::string_view name, std::string_view prefix) noexcept {
    return name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
           std::all_of(name.end() - 6, name.end(), [](char letter) {
               return (letter >= '0' && letter <= '9') || (letter >= 'a' && letter <= 'z') ||
                      (letter >= 'A' && letter <= 'Z');
           });
}

void RemoveAbandonedPrivateFolders(const std::filesystem::path& folder,
                                   std::string_view prefix) noexcept {
    constexpr std::int64_t kSecond = 1000000000;
    try {
        // Only where no other user can rename what is in the folder (its own and
        // private, or sticky as /tmp is): else a folder checked here could be
        // swapped for a link before it is wiped.
        TFileStatus around;
        if (StatusOfName(folder, around) != 0 || around.kind != TFileKind::Folder ||
            !((around.ownedByThisUser && !around.othersMayWrite) || (around.permissions & 01000u)))
            return;
        std::vector<std::string> names;
        if (ListFolder(folder, names) != 0)
            return;
        const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        for (const std::string& name : names) {
            if (!IsUniqueNameOf(name, prefix))
                continue;
            const std::filesystem::path candidate = folder / PathFromText(name);
            TFileStatus status;
            if (StatusOfName(candidate, status) != 0 || status.kind != TFileKind::Folder ||
                !status.ownedByThisUser)
                continue;
            const std::filesystem::path lockPath = candidate / kPrivateFolderLock;
            TFileStatus lockStatus;
            if (StatusOfName(lockPath, lockStatus) != 0)
                continue;
            if (lockStatus.kind == TFileKind::Missing) {
                // Its process ended between making the folder and locking in it.
                if (now - status.modifiedAtNanoseconds > 60 * kSecond)
                    WipeAndRemoveFolder(candidate);
                continue;
            }
            if (lockStatus.kind != TFileKind::Regular ||
                now - lockStatus.modifiedAtNanoseconds <= 2 * kSecond)
                continue; // a young lock file may not be locked yet
            {
                const TFileDescriptor lock = OpenFile(lockPath, TOpen::ReadWithoutWaiting);
                if (!lock.IsOpen() || TryLockExclusively(lock) != 0)
                    continue;
            } // closed before the wipe (Windows removes no folder of an open file); two
              // sweeps that both wipe it do no harm
            WipeAndRemoveFolder(candidate);
        }
    } catch (...) {
        // A sweep that cannot finish leaves the rest for the next run.
    }
}

} // namespace platform
} // namespace tavo
