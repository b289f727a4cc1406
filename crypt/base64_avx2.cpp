// SPDX-License-Identifier: MIT
// The AVX2 loops, compiled for that instruction set as a whole file and run only
// where the processor has it (base64_kernels.cpp picks). After W. Muła and
// D. Lemire, "Faster Base64 Encoding and Decoding Using AVX2 Instructions" (ACM
// TWEB 2018) and its AVX-512 VBMI sequel. Each 32-bit lane holds one group: three
// bytes b0 b1 b2 or four characters.
#include "crypt/base64_loops.h"

#ifdef TAVOCRYPT_X86_KERNELS

#include "crypt/blank_rule.h"

#include <array>
#include <bit>
#include <cstring>
#include <immintrin.h>
#include <string_view>

// The target covers this file's own functions, declared from here on; what the
// headers above define stays for every processor.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace tavo::base64 {

namespace {

__m256i SixBitValuesAvx2(__m256i bytes) {
    const __m256i spread = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, //
                                1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    // The first and third values down to the low bits of their half, the second
    // and fourth up to the high byte of theirs.
    const __m256i firstAndThird = _mm256_mulhi_epu16(
        _mm256_and_si256(spread, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
    const __m256i secondAndFourth = _mm256_mullo_epi16(
        _mm256_and_si256(spread, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(firstAndThird, secondAndFourth);
}

// Values 0 to 63 to their characters: each range of the alphabet has its offset.
__m256i CharactersAvx2(__m256i values) {
    __m256i offset = _mm256_set1_epi8('A');
    offset = _mm256_blendv_epi8(offset, _mm256_set1_epi8('a' - 26),
                                _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
    offset = _mm256_blendv_epi8(offset, _mm256_set1_epi8('0' - 52),
                                _mm256_cmpgt_epi8(values, _mm256_set1_epi8(51)));
    offset = _mm256_blendv_epi8(offset, _mm256_set1_epi8('+' - 62),
                                _mm256_cmpeq_epi8(values, _mm256_set1_epi8(62)));
    offset = _mm256_blendv_epi8(offset, _mm256_set1_epi8('/' - 63),
                                _mm256_cmpeq_epi8(values, _mm256_set1_epi8(63)));
    return _mm256_add_epi8(values, offset);
}

// 24 bytes, 12 to each lane; the second load reads 4 bytes past them.
__m256i LoadRunAvx2(const std::uint8_t* run) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(run))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + 12)), 1);
}

// Encodes whole runs of 24 bytes, each XORed with masks first (zero for none);
// returns how many bytes it took, leaving fewer than 28.
std::size_t EncodeRunsAvx2(std::span<const std::uint8_t> bytes, __m256i masks,
                           std::uint8_t*& text) noexcept {
    std::size_t i = 0;
    for (; i + 28 <= bytes.size(); i += 24, text += 32) {
        const __m256i input = _mm256_xor_si256(LoadRunAvx2(bytes.data() + i), masks);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(text),
                            CharactersAvx2(SixBitValuesAvx2(input)));
    }
    return i;
}

std::uint8_t* EncodeAvx2(std::span<const std::uint8_t> bytes, std::uint8_t* text) noexcept {
    const std::size_t done = EncodeRunsAvx2(bytes, _mm256_setzero_si256(), text);
    return EncodeScalar(bytes.subspan(done), text);
}

// Validation by nibbles: a character is outside the alphabet when the bit of its
// high nibble is in the set of its low nibble. Every low nibble's set holds high
// nibble 0 (control characters), which bytes from 0x80 up use as theirs.
constexpr bool InAlphabet(unsigned character) {
    for (const char c : std::string_view(kAlphabet))
        if (static_cast<unsigned char>(c) == character)
            return true;
    return false;
}
constexpr auto kInvalidHighNibbles = [] {
    std::array<std::uint8_t, 16> sets{};
    for (unsigned low = 0; low < 16; ++low)
        for (unsigned high = 0; high < 8; ++high)
            if (!InAlphabet(high << 4 | low))
                sets[low] = static_cast<std::uint8_t>(sets[low] | 1u << high);
    return sets;
}();
constexpr auto kHighNibbleBits = [] {
    std::array<std::uint8_t, 16> bits{};
    for (unsigned high = 0; high < 16; ++high)
        bits[high] = static_cast<std::uint8_t>(high < 8 ? 1u << high : 1u);
    return bits;
}();
// What turns a character into its value, by high nibble; '/' takes 3 less than '+'.
constexpr std::array<std::int8_t, 16> kOffsetByHighNibble = {
    0, 0, 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0};

__m256i BothLanes(const void* sixteenBytes) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(sixteenBytes)));
}

struct TDecodeTablesAvx2 {
    __m256i invalidHighNibbles, highNibbleBits, offsets;
};

std::uint8_t* EncodeMaskedAvx2(std::span<const std::uint8_t> bytes, std::uint64_t mask,
                               std::uint8_t* text) noexcept {
    // The low lane holds bytes 0 to 15 of a run, the high one bytes 12 to 27: the
    // mask from its first byte, and from its fifth.
    const auto rotated = static_cast<long long>(std::rotr(mask, 32));
    const __m256i masks = _mm256_setr_epi64x(static_cast<long long>(mask),
                                             static_cast<long long>(mask), rotated, rotated);
    const std::size_t done = EncodeRunsAvx2(bytes, masks, text);
    return EncodeMaskedScalar(bytes.subspan(done), mask, text);
}

// Characters to their values; false where a character is not in the alphabet
// ("=" included), which the caller leaves to the scalar loop.
bool ValuesAvx2(const TDecodeTablesAvx2& tables, __m256i characters, __m256i& values) {
    const __m256i lowNibbles = _mm256_and_si256(characters, _mm256_set1_epi8(0x0f));
    const __m256i highNibbles =
        _mm256_and_si256(_mm256_srli_epi32(characters, 4), _mm256_set1_epi8(0x0f));
    if (!_mm256_testz_si256(_mm256_shuffle_epi8(tables.invalidHighNibbles, lowNibbles),
                            _mm256_shuffle_epi8(tables.highNibbleBits, highNibbles)))
        return false;
    const __m256i slash = _mm256_cmpeq_epi8(characters, _mm256_set1_epi8('/'));
    const __m256i offsets = _mm256_add_epi8(_mm256_shuffle_epi8(tables.offsets, highNibbles),
                                            _mm256_and_si256(slash, _mm256_set1_epi8(-3)));
    values = _mm256_add_epi8(characters, offsets);
    return true;
}

// Four 6-bit values per lane to the lane's 24 bits, then the three bytes of every
// lane in order.
void StoreGroupsAvx2(__m256i values, std::uint8_t* bytes) {
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i ordered = _mm256_shuffle_epi8(
        groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    const __m256i packed =
        _mm256_permutevar8x32_epi32(ordered, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 16), _mm256_extracti128_si256(packed, 1));
}

std::uint8_t* DecodeAvx2(std::span<const std::uint8_t> text, std::uint8_t* bytes) {
    const TDecodeTablesAvx2 tables{BothLanes(kInvalidHighNibbles.data()),
                                   BothLanes(kHighNibbleBits.data()),
                                   BothLanes(kOffsetByHighNibble.data())};
    std::size_t i = 0;
    while (i + 32 <= text.size()) {
        // No call inside the loop, so that the constants stay in registers.
        __m256i values;
        for (; i + 32 <= text.size(); i += 32, bytes += 24) {
            if (!ValuesAvx2(tables,
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i)),
                            values))
                break;
            StoreGroupsAvx2(values, bytes);
        }
        if (i + 32 <= text.size()) {
            bytes = DecodeScalar(text.subspan(i, 32), bytes);
            i += 32;
        }
    }
    return DecodeScalar(text.subspan(i), bytes);
}

const std::uint8_t* FindBlankAvx2(const std::uint8_t* from, const std::uint8_t* to) noexcept {
    // Unsigned: max(c, kFirstNonBlank) == c exactly where c is not blank.
    const __m256i least = _mm256_set1_epi8(kFirstNonBlank);
    for (; to - from >= 32; from += 32) {
        const __m256i characters = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const auto kept = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_max_epu8(characters, least), characters)));
        if (kept != 0xFFFFFFFFu)
            return from + std::countr_one(kept);
    }
    return FindBlankScalar(from, to);
}

} // namespace

const TLoops kAvx2Loops = {"AVX2", EncodeAvx2, EncodeMaskedAvx2, DecodeAvx2, FindBlankAvx2};

} // namespace tavo::base64

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
