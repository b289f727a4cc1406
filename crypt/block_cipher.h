// SPDX-License-Identifier: MIT
#pragma once
// The 64-bit block cipher: Blowfish's tables, F function and key schedule, with
// its own round order (F of the entry halves in every round, no swap) and
// little-endian halves. Stored cipher texts depend on every detail of it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavo {

using TCipherKey = std::array<std::uint8_t, 16>;
using TCipherBlock = std::array<std::uint8_t, 8>; // L: bytes 0-3, R: bytes 4-7, little-endian

inline constexpr std::size_t kBlockSize = 8;

// The expanded key. It wipes itself when it goes out of scope.
struct TCipherContext {
    std::array<std::uint32_t, 18> P;
    std::array<std::array<std::uint32_t, 256>, 4> S;

    TCipherContext() = default;
    TCipherContext(const TCipherContext&) = delete;
    TCipherContext& operator=(const TCipherContext&) = delete;
    ~TCipherContext();
};

// Blowfish's initial P-array and S-boxes, the hexadecimal fraction of pi.
extern const std::array<std::uint32_t, 18 + 4 * 256> kInitialTables;

// Fills context from key (521 block encryptions).
void ExpandCipherKey(const TCipherKey& key, TCipherContext& context) noexcept;

// Transforms block in place: encrypt when encrypt is true, else decrypt.
void TransformBlock(const TCipherContext& context, TCipherBlock& block, bool encrypt) noexcept;

// What every block is XORed with, read as a word from its 8 bytes in memory
// order: the transform of the zero block. Key material: wipe it after use.
std::uint64_t BlockMask(const TCipherContext& context, bool encrypt) noexcept;

// Transforms every 8-byte block of data in place; data.size() must be a multiple of 8.
void TransformBlocks(const TCipherContext& context, std::span<std::uint8_t> data,
                     bool encrypt) noexcept;
// The same from one buffer into another of from.size() bytes (or the same one).
void TransformBlocks(const TCipherContext& context, std::span<const std::uint8_t> from,
                     std::uint8_t* to, bool encrypt) noexcept;

} // namespace tavo
