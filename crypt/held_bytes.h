// SPDX-License-Identifier: MIT
#pragma once
// The few bytes an incremental coder must hold back between two pieces of input
// (an unfinished block or Base64 group).
#include "crypt/wipe.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavo {

template <std::size_t Capacity> class THeldBytes {
  public:
    ~THeldBytes() { SecureWipeObject(bytes_); }

    std::size_t Size() const noexcept { return size_; }
    std::span<const std::uint8_t> Bytes() const noexcept { return {bytes_.data(), size_}; }

    // Appends the first count bytes of (held bytes, then input) to output and holds the
    // rest, which must fit.
    void EmitJoined(std::span<const std::uint8_t> input, std::size_t count, TSecureBytes& output) {
        assert(count <= size_ + input.size() && size_ + input.size() - count <= Capacity);
        const std::size_t fromHeld = std::min(size_, count);
        output.insert(output.end(), bytes_.begin(), bytes_.begin() + fromHeld);
        const auto fromInput = static_cast<std::ptrdiff_t>(count - fromHeld);
        output.insert(output.end(), input.begin(), input.begin() + fromInput);

        std::copy(bytes_.begin() + fromHeld, bytes_.begin() + size_, bytes_.begin());
        size_ -= fromHeld;
        std::copy(input.begin() + fromInput, input.end(), bytes_.begin() + size_);
        size_ += input.size() - static_cast<std::size_t>(fromInput);
    }

    void Clear() noexcept {
        SecureWipeObject(bytes_);
        size_ = 0;
    }

  private:
    std::array<std::uint8_t, Capacity> bytes_{};
    std::size_t size_ = 0;
};

} // namespace tavo
