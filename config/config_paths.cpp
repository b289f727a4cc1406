// SPDX-License-Identifier: MIT
#include "config/config_paths.h"

#include "fileio/file_content.h"
#include "i18n/messages.h"
#include "platform/file.h"
#include "platform/system.h"

#include <cstdlib>

namespace tavo {

// Finds the settings folder and judges whether other users could tamper with what is in it.
// EnvironmentValue folds unset and empty into nullopt, so callers need one test only. The folder
// check returns its complaint as a message rather than throwing, which lets each caller wrap it in
// its own exception type.
std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

std::filesystem::path ConfigDirectory() {
    return platform::ConfigurationHome() / "tavocrypt";
}

std::optional<TText> UntrustedConfigurationFolder(const std::filesystem::path& folder) {
    // Opened, so that a link in its place is judged by the folder it leads to.
    const TFileDescriptor opened = platform::OpenFile(folder, platform::TOpen::ReadWithoutWaiting);
    platform::TFileStatus status;
    if (!opened.IsOpen() || platform::StatusOf(opened, status) != 0 ||
        status.kind != platform::TFileKind::Folder)
        return std::nullopt;
    // Ownership comes before permissions: an owner can change the mode at will, so a tight mode
    // proves nothing in another user's folder.
    if (status.ownedByOthers)
        return Message("the settings folder {path} belongs to another user, who may change what "
                       "is in it; it must be yours: {command}",
                       {{"path", Quoted(folder)}, {"command", platform::MakeOwnCommand(folder)}});
    // Only write access counts here; a folder that others may merely list or read passes.
    if (status.othersMayWrite)
        return Message(
            "the settings folder {path} {access} and may be changed by others, who could put a "
            "settings file or a key of their own in it; it must be {private}: {command}",
            {{"path", Quoted(folder)},
             {"access", Message(platform::OpenAccessText(status),
                                {{"mode", platform::PermissionsText(status.permissions)}})},
             {"private", Message(platform::PrivateAccessText(platform::TFileKind::Folder))},
             {"command", platform::MakePrivateCommand(folder, platform::TFileKind::Folder)}});
    return std::nullopt;
}

} // namespace tavo
