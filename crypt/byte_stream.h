// SPDX-License-Identifier: MIT
#pragma once
// An in-memory, growable sequence of bytes with a current position.
#include "crypt/wipe.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavo {

class TByteStream {
  public:
    // Writes at the position, overwriting what lies there and growing past the end.
    void Write(std::span<const std::uint8_t> bytes);
    // Reads up to buffer.size() bytes from the position; returns how many were read.
    std::size_t Read(std::span<std::uint8_t> buffer);
    std::size_t Size() const noexcept { return bytes_.size(); }
    std::size_t Position() const noexcept { return position_; }
    void SetPosition(std::size_t position) noexcept;
    // All bytes, regardless of the position.
    std::span<const std::uint8_t> Bytes() const noexcept { return bytes_; }
    // Room for at least size bytes in all, so that a known amount of output grows the
    // buffer once.
    void Reserve(std::size_t size) { bytes_.reserve(size); }

    // Reads up to count bytes without copying them; the view lasts until the next write.
    std::span<const std::uint8_t> ReadView(std::size_t count) noexcept;
    // Lets fill append to the end of the stream directly (the position must be at the
    // end, as it is for every write in this system); the position follows the end.
    template <class Fill> void AppendAtEnd(Fill fill) {
        assert(position_ == bytes_.size());
        fill(bytes_);
        position_ = bytes_.size();
    }

  private:
    TSecureBytes bytes_;
    std::size_t position_ = 0;
};

} // namespace tavo
