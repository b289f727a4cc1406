// SPDX-License-Identifier: MIT
#include "crypt/block_cipher.h"

#include "crypt/wipe.h"

#include <cassert>
#include <cstring>

namespace tavo {

// Expands a 16-byte key into a context and applies the cipher under it to 8-byte blocks.
// ExpandCipherKey has to fill the context before a transform reads it. TransformBlock runs the
// rounds directly, while TransformBlocks takes one mask from BlockMask and XORs it into each
// block. The two paths must agree, so a change to the rounds or the byte order has to hold for
// both.
const std::array<std::uint32_t, 18 + 4 * 256> kInitialTables = {
#include "initial_tables.inc"
};

TCipherContext::~TCipherContext() {
    SecureWipeObject(*this);
}

namespace {

// Each byte is widened to unsigned before its shift: as a promoted int, a byte of 128 or more
// shifted by 24 would reach the sign bit.
std::uint32_t LoadLittleEndian(const std::uint8_t* bytes) noexcept {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void StoreLittleEndian(std::uint32_t value, std::uint8_t* bytes) noexcept {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value >> 16);
    bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

// Both additions wrap modulo 2^32. For x = 0x01020304 the entries are S[0][1], S[1][2], S[2][3]
// and S[3][4].
std::uint32_t F(const TCipherContext& context, std::uint32_t x) noexcept {
    const auto& S = context.S;
    return ((S[0][x >> 24] + S[1][(x >> 16) & 255]) ^ S[2][(x >> 8) & 255]) + S[3][x & 255];
}

void TransformHalves(const TCipherContext& context, std::uint32_t& L, std::uint32_t& R,
                     bool encrypt) noexcept {
    const auto& P = context.P;
    // Every round mixes in F of the halves as they entered, not as the previous
    // round left them; the halves are never exchanged.
    const std::uint32_t A = F(context, L);
    const std::uint32_t B = F(context, R);
    if (encrypt) {
        L ^= P[0];
        // Odd entries go to R and even ones to L. The eight passes use P[1] to P[16], so A and B
        // each enter eight times, the even number that BlockMask relies on.
        for (int i = 1; i <= 15; i += 2) {
            R ^= P[i] ^ A;
            L ^= P[i + 1] ^ B;
        }
        R ^= P[17];
    } else {
        R ^= P[17];
        for (int i = 16; i >= 2; i -= 2) {
            L ^= P[i] ^ B;
            R ^= P[i - 1] ^ A;
        }
        L ^= P[0];
    }
}

} // namespace

void TransformBlocks(const TCipherContext& context, std::span<std::uint8_t> data,
                     bool encrypt) noexcept {
    TransformBlocks(context, data, data.data(), encrypt);
}

std::uint64_t BlockMask(const TCipherContext& context, bool encrypt) noexcept {
    // Each half takes in F of the other half's entry value an even number of times,
    // and those cancel: every block, in both directions, is XORed with the same
    // key-dependent mask, which is the transform of the zero block. The tests hold
    // this against TransformBlock.
    std::uint32_t L = 0, R = 0;
    TransformHalves(context, L, R, encrypt);
    std::uint8_t maskBytes[kBlockSize];
    StoreLittleEndian(L, maskBytes);
    StoreLittleEndian(R, maskBytes + 4);
    std::uint64_t mask;
    // Copying in memory order lets the mask meet blocks loaded the same way, so the XOR pairs the
    // right bytes on a machine of either endianness.
    std::memcpy(&mask, maskBytes, sizeof mask);
    SecureWipeObject(maskBytes);
    SecureWipeObject(L);
    SecureWipeObject(R);
    return mask;
}

void TransformBlocks(const TCipherContext& context, std::span<const std::uint8_t> from,
                     std::uint8_t* to, bool encrypt) noexcept {
    assert(from.size() % kBlockSize == 0);
    std::uint64_t mask = BlockMask(context, encrypt);
    for (std::size_t offset = 0; offset < from.size(); offset += kBlockSize) {
        // The block is read whole before it is written, so to may equal from; memcpy also lifts
        // any alignment demand on the two buffers.
        std::uint64_t block;
        std::memcpy(&block, from.data() + offset, sizeof block);
        block ^= mask;
        std::memcpy(to + offset, &block, sizeof block);
    }
    SecureWipeObject(mask);
}

void TransformBlock(const TCipherContext& context, TCipherBlock& block, bool encrypt) noexcept {
    std::uint32_t L = LoadLittleEndian(block.data());
    std::uint32_t R = LoadLittleEndian(block.data() + 4);
    TransformHalves(context, L, R, encrypt);
    StoreLittleEndian(L, block.data());
    StoreLittleEndian(R, block.data() + 4);
}

void ExpandCipherKey(const TCipherKey& key, TCipherContext& context) noexcept {
    auto table = kInitialTables.begin();
    for (auto& word : context.P)
        word = *table++;
    for (auto& box : context.S)
        for (auto& word : box)
            word = *table++;

    std::size_t keyIndex = 0;
    // Key bytes are packed high byte first, unlike the halves of a block. The 18 words take 72
    // bytes, so the key repeats: P[4] gets bytes 0 to 3 again.
    for (auto& word : context.P) {
        std::uint32_t keyWord = 0;
        for (int i = 0; i < 4; ++i) {
            keyWord = (keyWord << 8) | key[keyIndex];
            keyIndex = (keyIndex + 1) % key.size();
        }
        word ^= keyWord;
    }

    std::uint32_t L = 0, R = 0;
    // L and R carry over from pass to pass, and each pass reads the entries replaced before it, so
    // the order of filling P and then S decides the result.
    for (std::size_t i = 0; i < context.P.size(); i += 2) {
        TransformHalves(context, L, R, true);
        context.P[i] = L;
        context.P[i + 1] = R;
    }
    for (auto& box : context.S) {
        for (std::size_t j = 0; j < box.size(); j += 2) {
            TransformHalves(context, L, R, true);
            box[j] = L;
            box[j + 1] = R;
        }
    }
    SecureWipeObject(L);
    SecureWipeObject(R);
}

} // namespace tavo
