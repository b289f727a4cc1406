// SPDX-License-Identifier: MIT
#include "fileio/file_content.h"

#include <cerrno>

namespace tavo {

std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

TFileContent ReadRegularFile(const std::filesystem::path& path, std::size_t limit) {
    TFileContent content;
    const TFileDescriptor file = platform::OpenFile(path, platform::TOpen::ReadWithoutWaiting);
    if (!file.IsOpen()) {
        content.error = errno;
        if (content.error == ENOENT)
            content.outcome = TFileContent::TOutcome::Missing;
        return content;
    }
    content.step = TFileContent::TStep::Examine;
    if ((content.error = platform::StatusOf(file, content.status)) != 0)
        return content;
    if (content.status.kind != platform::TFileKind::Regular) {
        content.outcome = TFileContent::TOutcome::NotRegular;
        return content;
    }
    content.step = TFileContent::TStep::Read;
    if ((content.error = file.ReadAtMost(limit, content.bytes)) != 0)
        return content;
    content.outcome = TFileContent::TOutcome::Read;
    return content;
}

} // namespace tavo
