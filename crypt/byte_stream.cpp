// SPDX-License-Identifier: MIT
#include "crypt/byte_stream.h"

#include <algorithm>

namespace tavo {

// Moves bytes through a growable buffer with one position shared by reads and writes. The methods
// keep it within the buffer, so size minus position cannot wrap. A write leaves it behind the new
// bytes; set it back before reading them.
void TByteStream::Write(std::span<const std::uint8_t> bytes) {
    // With 10 bytes held, position 8 and 5 to write, 2 overwrite and 3 are appended.
    const std::size_t overwrite = std::min(bytes.size(), bytes_.size() - position_);
    std::copy_n(bytes.begin(), overwrite, bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
    bytes_.insert(bytes_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(overwrite),
                  bytes.end());
    position_ += bytes.size();
}

std::size_t TByteStream::Read(std::span<std::uint8_t> buffer) {
    const std::size_t count = std::min(buffer.size(), bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, buffer.begin());
    position_ += count;
    return count;
}

std::span<const std::uint8_t> TByteStream::ReadView(std::size_t count) noexcept {
    count = std::min(count, bytes_.size() - position_);
    const std::span<const std::uint8_t> view(bytes_.data() + position_, count);
    position_ += count;
    return view;
}

void TByteStream::SetPosition(std::size_t position) noexcept {
    position_ = std::min(position, bytes_.size());
}

} // namespace tavo
