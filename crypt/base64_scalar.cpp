// SPDX-License-Identifier: MIT
// The scalar loops: every processor runs them, and the vector loops hand them
// their tails and every block with "=" or a character outside the alphabet.
#include "crypt/base64_loops.h"

#include "crypt/blank_rule.h"
#include "crypt/exceptions.h"
#include "crypt/wipe.h"

#include <array>
#include <bit>
#include <cstring>

namespace tavo::base64 {

namespace {

// Two characters for each 12-bit value: a group of three bytes takes two look-ups.
constexpr auto kEncodePairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t value = 0; value < pairs.size(); ++value)
        pairs[value] = {kAlphabet[value >> 6], kAlphabet[value & 63]};
    return pairs;
}();

// For each place in a group, each character's value shifted to its bits of the
// 24-bit group; "=" and characters outside the alphabet set bit 24 instead.
constexpr std::uint32_t kNotAValue = 1u << 24;
constexpr auto kDecodePlaces = [] {
    std::array<std::array<std::uint32_t, 256>, 4> places{};
    for (auto& place : places)
        place.fill(kNotAValue);
    for (std::uint32_t value = 0; value < 64; ++value) {
        const auto character = static_cast<unsigned char>(kAlphabet[value]);
        for (std::size_t place = 0; place < 4; ++place)
            places[place][character] = value << (18 - 6 * place);
    }
    return places;
}();

} // namespace

std::uint8_t* EncodeScalar(std::span<const std::uint8_t> bytes, std::uint8_t* text) noexcept {
    for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                    static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        std::memcpy(text, kEncodePairs[group >> 12].data(), 2);
        std::memcpy(text + 2, kEncodePairs[group & 4095].data(), 2);
        text += 4;
    }
    return text;
}

// Runs of 24 bytes: three blocks, eight groups.
constexpr std::size_t kMaskedRun = 24;

std::uint8_t* EncodeMaskedScalar(std::span<const std::uint8_t> bytes, std::uint64_t mask,
                                 std::uint8_t* text) noexcept {
    std::uint8_t run[kMaskedRun];
    for (std::size_t i = 0; i + kMaskedRun <= bytes.size(); i += kMaskedRun) {
        for (std::size_t block = 0; block < kMaskedRun; block += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i + block, sizeof word);
            word ^= mask;
            std::memcpy(run + block, &word, sizeof word);
        }
        text = EncodeScalar(run, text);
    }
    SecureWipe(run, sizeof run);
    return text;
}

namespace {

[[noreturn]] void ThrowInvalidCharacter() {
    throw Exception(TErrorCode::InvalidBase64Character);
}

// A group holding padding or a character outside the alphabet.
std::uint8_t* DecodeUnusualGroup(const std::uint8_t* group, std::uint8_t* bytes) {
    // Padding: "=" in the third place ends the group after one byte, in the fourth
    // after two. It does not end the text: later groups are decoded as usual.
    const auto value = [&](std::size_t place) { return kDecodePlaces[3][group[place]]; };
    const bool thirdIsPad = group[2] == '=', fourthIsPad = group[3] == '=';
    if (value(0) == kNotAValue || value(1) == kNotAValue ||
        (value(2) == kNotAValue && !thirdIsPad) || (value(3) == kNotAValue && !fourthIsPad))
        ThrowInvalidCharacter();
    *bytes++ = static_cast<std::uint8_t>(value(0) << 2 | value(1) >> 4);
    if (!thirdIsPad) {
        *bytes++ = static_cast<std::uint8_t>(value(1) << 4 | value(2) >> 2);
        if (!fourthIsPad)
            *bytes++ = static_cast<std::uint8_t>(value(2) << 6 | value(3));
    }
    return bytes;
}

} // namespace

std::uint8_t* DecodeScalar(std::span<const std::uint8_t> text, std::uint8_t* bytes) {
    for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
        const std::uint32_t group = kDecodePlaces[0][text[i]] | kDecodePlaces[1][text[i + 1]] |
                                    kDecodePlaces[2][text[i + 2]] | kDecodePlaces[3][text[i + 3]];
        if (group & kNotAValue) {
            bytes = DecodeUnusualGroup(text.data() + i, bytes);
            continue;
        }
        bytes[0] = static_cast<std::uint8_t>(group >> 16);
        bytes[1] = static_cast<std::uint8_t>(group >> 8);
        bytes[2] = static_cast<std::uint8_t>(group);
        bytes += 3;
    }
    return bytes;
}

const std::uint8_t* FindBlankScalar(const std::uint8_t* from, const std::uint8_t* to) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        // A blank byte (below kFirstNonBlank) sets its high bit in (word - kFirstNonBlank
        // in each byte) & ~word; a borrow can flag bytes after a blank one, never
        // before it.
        constexpr std::uint64_t kEachByte = 0x0101010101010101;
        constexpr std::uint64_t kHighBits = 0x80 * kEachByte;
        for (; to - from >= 8; from += 8) {
            std::uint64_t word;
            std::memcpy(&word, from, sizeof word);
            if (const std::uint64_t blank = (word - kFirstNonBlank * kEachByte) & ~word & kHighBits)
                return from + std::countr_zero(blank) / 8;
        }
    }
    while (from < to && !IsBlankCharacter(*from))
        ++from;
    return from;
}
const TLoops kScalarLoops = {"scalar", EncodeScalar, EncodeMaskedScalar, DecodeScalar,
                             FindBlankScalar};

} // namespace tavo::base64
