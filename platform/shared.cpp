// SPDX-License-Identifier: MIT
// What the seam's implementations share: the ownership of a TFileDescriptor (its
// reads, writes and closing are each system's own) and how a mode reads.
#include "platform/file.h"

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

} // namespace platform
} // namespace tavo
