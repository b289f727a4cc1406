// SPDX-License-Identifier: MIT
#include "cli/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tavo::cli {

namespace {

bool wasClosed[3] = {false, false, false};

} // namespace

void HoldClosedStandardStreams() noexcept {
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        wasClosed[descriptor] = true;
        // The lowest free number: this one, since the ones below are open by now.
        const int placeholder = ::open("/dev/null", O_RDWR);
        if (placeholder >= 0 && placeholder != descriptor)
            ::close(placeholder);
    }
}

bool StandardStreamWasClosed(int descriptor) noexcept {
    return descriptor >= 0 && descriptor < 3 && wasClosed[descriptor];
}

} // namespace tavo::cli
