// SPDX-License-Identifier: MIT
#include "crypt/base64_kernels.h"

#include "crypt/exceptions.h"
#include "crypt/string_transform.h"
#include "crypt/wipe.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAVOCRYPT_X86_KERNELS 1
#include <immintrin.h>
#endif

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
        // A byte below 33 sets its high bit in (word - 33 in each byte) & ~word; a
        // borrow can flag bytes after a blank one, never before it.
        constexpr std::uint64_t kEachByte = 0x0101010101010101;
        constexpr std::uint64_t kHighBits = 0x80 * kEachByte;
        for (; to - from >= 8; from += 8) {
            std::uint64_t word;
            std::memcpy(&word, from, sizeof word);
            if (const std::uint64_t blank = (word - 33 * kEachByte) & ~word & kHighBits)
                return from + std::countr_zero(blank) / 8;
        }
    }
    while (from<to&& * from> 32)
        ++from;
    return from;
}

#ifdef TAVOCRYPT_X86_KERNELS
// After W. Muła and D. Lemire, "Faster Base64 Encoding and Decoding Using AVX2
// Instructions" (ACM TWEB 2018) and its AVX-512 VBMI sequel. Each 32-bit lane
// holds one group: three bytes b0 b1 b2 or four characters.

#define TAVOCRYPT_AVX2 __attribute__((target("avx2")))
#define TAVOCRYPT_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// Three bytes per lane, repeated as b1 b0 b2 b1 so that each 16-bit half holds two
// of the four 6-bit values; then the values, one a byte, in text order.
TAVOCRYPT_AVX2 __m256i SixBitValuesAvx2(__m256i bytes) {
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
TAVOCRYPT_AVX2 __m256i CharactersAvx2(__m256i values) {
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
TAVOCRYPT_AVX2 __m256i LoadRunAvx2(const std::uint8_t* run) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(run))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + 12)), 1);
}

// Encodes whole runs of 24 bytes, each XORed with masks first (zero for none);
// returns how many bytes it took, leaving fewer than 28.
TAVOCRYPT_AVX2 std::size_t EncodeRunsAvx2(std::span<const std::uint8_t> bytes, __m256i masks,
                                          std::uint8_t*& text) noexcept {
    std::size_t i = 0;
    for (; i + 28 <= bytes.size(); i += 24, text += 32) {
        const __m256i input = _mm256_xor_si256(LoadRunAvx2(bytes.data() + i), masks);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(text),
                            CharactersAvx2(SixBitValuesAvx2(input)));
    }
    return i;
}

TAVOCRYPT_AVX2 std::uint8_t* EncodeAvx2(std::span<const std::uint8_t> bytes,
                                        std::uint8_t* text) noexcept {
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

TAVOCRYPT_AVX2 __m256i BothLanes(const void* sixteenBytes) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(sixteenBytes)));
}

struct TDecodeTablesAvx2 {
    __m256i invalidHighNibbles, highNibbleBits, offsets;
};

TAVOCRYPT_AVX2 std::uint8_t* EncodeMaskedAvx2(std::span<const std::uint8_t> bytes,
                                              std::uint64_t mask, std::uint8_t* text) noexcept {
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
TAVOCRYPT_AVX2 bool ValuesAvx2(const TDecodeTablesAvx2& tables, __m256i characters,
                               __m256i& values) {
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
TAVOCRYPT_AVX2 void StoreGroupsAvx2(__m256i values, std::uint8_t* bytes) {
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

TAVOCRYPT_AVX2 std::uint8_t* DecodeAvx2(std::span<const std::uint8_t> text, std::uint8_t* bytes) {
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

// Byte indices for vpermb: for the encoder, lane k takes bytes 3k+1, 3k, 3k+2,
// 3k+1 of 48; for the decoder, byte 3k+j of the output is byte 2-j of lane k.
constexpr auto kEncodeSpread = [] {
    std::array<std::uint8_t, 64> indices{};
    for (std::size_t lane = 0; lane < 16; ++lane) {
        const auto first = static_cast<std::uint8_t>(3 * lane);
        indices[4 * lane] = first + 1;
        indices[4 * lane + 1] = first;
        indices[4 * lane + 2] = first + 2;
        indices[4 * lane + 3] = first + 1;
    }
    return indices;
}();
constexpr auto kDecodeGather = [] {
    std::array<std::uint8_t, 64> indices{};
    for (std::size_t lane = 0; lane < 16; ++lane)
        for (std::size_t j = 0; j < 3; ++j)
            indices[3 * lane + j] = static_cast<std::uint8_t>(4 * lane + 2 - j);
    return indices;
}();
// Each ASCII character's value, or 0x80 where it is not in the alphabet.
constexpr auto kDecodeValues = [] {
    std::array<std::uint8_t, 128> values{};
    values.fill(0x80);
    for (std::uint8_t value = 0; value < 64; ++value)
        values[static_cast<unsigned char>(kAlphabet[value])] = value;
    return values;
}();
constexpr std::uint64_t kFortyEightBytes = (std::uint64_t{1} << 48) - 1;
// The zero-masking forms with every byte kept: the plain ones start from an
// undefined register, which GCC 12 reports as maybe uninitialised.
constexpr __mmask64 kAllBytes = ~__mmask64{0};

TAVOCRYPT_AVX512 __m512i Load64(const std::uint8_t* from) {
    return _mm512_loadu_si512(from);
}

// Encodes whole runs of 48 bytes, each block XORed with mask first (zero for
// none); returns how many bytes it took, leaving fewer than 48.
TAVOCRYPT_AVX512 std::size_t EncodeRunsAvx512Vbmi(std::span<const std::uint8_t> bytes,
                                                  std::uint64_t mask,
                                                  std::uint8_t*& text) noexcept {
    const __m512i spread = Load64(kEncodeSpread.data());
    const __m512i alphabet = Load64(reinterpret_cast<const std::uint8_t*>(kAlphabet));
    // Where each value starts in its 64-bit lane of b1 b0 b2 b1 groups (two lanes).
    const __m512i starts = _mm512_set1_epi64(0x3036242a1016040a);
    const __m512i masks = _mm512_set1_epi64(static_cast<long long>(mask));
    std::size_t i = 0;
    // 48 bytes to 64 characters; the masked load reads none past them.
    for (; i + 48 <= bytes.size(); i += 48, text += 64) {
        const __m512i input =
            _mm512_xor_si512(_mm512_maskz_loadu_epi8(kFortyEightBytes, bytes.data() + i), masks);
        const __m512i values = _mm512_maskz_multishift_epi64_epi8(
            kAllBytes, starts, _mm512_maskz_permutexvar_epi8(kAllBytes, spread, input));
        _mm512_storeu_si512(text, _mm512_maskz_permutexvar_epi8(kAllBytes, values, alphabet));
    }
    return i;
}

TAVOCRYPT_AVX512 std::uint8_t* EncodeAvx512Vbmi(std::span<const std::uint8_t> bytes,
                                                std::uint8_t* text) noexcept {
    const std::size_t done = EncodeRunsAvx512Vbmi(bytes, 0, text);
    return EncodeScalar(bytes.subspan(done), text);
}

TAVOCRYPT_AVX512 std::uint8_t* EncodeMaskedAvx512Vbmi(std::span<const std::uint8_t> bytes,
                                                      std::uint64_t mask,
                                                      std::uint8_t* text) noexcept {
    const std::size_t done = EncodeRunsAvx512Vbmi(bytes, mask, text);
    return EncodeMaskedScalar(bytes.subspan(done), mask, text);
}

TAVOCRYPT_AVX512 std::uint8_t* DecodeAvx512Vbmi(std::span<const std::uint8_t> text,
                                                std::uint8_t* bytes) {
    const __m512i lowValues = Load64(kDecodeValues.data());
    const __m512i highValues = Load64(kDecodeValues.data() + 64);
    const __m512i gather = Load64(kDecodeGather.data());
    std::size_t i = 0;
    while (i + 64 <= text.size()) {
        for (; i + 64 <= text.size(); i += 64, bytes += 48) {
            const __m512i characters = Load64(text.data() + i);
            const __m512i values = _mm512_permutex2var_epi8(lowValues, characters, highValues);
            // Not in the alphabet, or not ASCII (the look-up saw only the low 7 bits).
            if (_mm512_movepi8_mask(_mm512_or_si512(values, characters)) != 0)
                break;
            const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
            const __m512i groups = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
            _mm512_mask_storeu_epi8(bytes, kFortyEightBytes,
                                    _mm512_maskz_permutexvar_epi8(kAllBytes, gather, groups));
        }
        if (i + 64 <= text.size()) {
            bytes = DecodeScalar(text.subspan(i, 64), bytes);
            i += 64;
        }
    }
    return DecodeScalar(text.subspan(i), bytes);
}

TAVOCRYPT_AVX2 const std::uint8_t* FindBlankAvx2(const std::uint8_t* from,
                                                 const std::uint8_t* to) noexcept {
    // Unsigned: max(c, 33) == c exactly where c is 33 or more.
    const __m256i least = _mm256_set1_epi8(33);
    for (; to - from >= 32; from += 32) {
        const __m256i characters = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const auto kept = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_max_epu8(characters, least), characters)));
        if (kept != 0xFFFFFFFFu)
            return from + std::countr_one(kept);
    }
    return FindBlankScalar(from, to);
}

TAVOCRYPT_AVX512 const std::uint8_t* FindBlankAvx512(const std::uint8_t* from,
                                                     const std::uint8_t* to) noexcept {
    const __m512i least = _mm512_set1_epi8(33);
    for (; to - from >= 64; from += 64)
        if (const __mmask64 blank = _mm512_cmplt_epu8_mask(Load64(from), least))
            return from + std::countr_zero(static_cast<std::uint64_t>(blank));
    return FindBlankScalar(from, to);
}

struct TAvailable {
    std::array<TKernel, 3> kernels{TKernel::Scalar};
    std::size_t count = 1;
};

TAvailable FindKernels() noexcept {
    TAvailable found;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        found.kernels[found.count++] = TKernel::Avx2;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        found.kernels[found.count++] = TKernel::Avx512Vbmi;
    return found;
}
#endif

// Each kernel's loops, in the order of TKernel.
struct TLoops {
    const char* name;
    std::uint8_t* (*encode)(std::span<const std::uint8_t>, std::uint8_t*) noexcept;
    std::uint8_t* (*encodeMasked)(std::span<const std::uint8_t>, std::uint64_t,
                                  std::uint8_t*) noexcept;
    std::uint8_t* (*decode)(std::span<const std::uint8_t>, std::uint8_t*);
    const std::uint8_t* (*findBlank)(const std::uint8_t*, const std::uint8_t*) noexcept;
};
constexpr TLoops kLoops[] = {
    {"scalar", EncodeScalar, EncodeMaskedScalar, DecodeScalar, FindBlankScalar},
#ifdef TAVOCRYPT_X86_KERNELS
    {"AVX2", EncodeAvx2, EncodeMaskedAvx2, DecodeAvx2, FindBlankAvx2},
    {"AVX-512 VBMI", EncodeAvx512Vbmi, EncodeMaskedAvx512Vbmi, DecodeAvx512Vbmi, FindBlankAvx512},
#endif
};

// A kernel this build lacks runs as the scalar one.
const TLoops& LoopsOf(TKernel kernel) noexcept {
    const auto index = static_cast<std::size_t>(kernel);
    return kLoops[index < std::size(kLoops) ? index : 0];
}

} // namespace

std::span<const TKernel> AvailableKernels() noexcept {
#ifdef TAVOCRYPT_X86_KERNELS
    static const TAvailable available = FindKernels();
    return {available.kernels.data(), available.count};
#else
    static constexpr TKernel scalar[] = {TKernel::Scalar};
    return scalar;
#endif
}

TKernel FastestKernel() noexcept {
    static const TKernel fastest = AvailableKernels().back();
    return fastest;
}

const char* KernelName(TKernel kernel) noexcept {
    return LoopsOf(kernel).name;
}

std::uint8_t* EncodeGroups(TKernel kernel, std::span<const std::uint8_t> bytes,
                           std::uint8_t* text) noexcept {
    return LoopsOf(kernel).encode(bytes, text);
}

std::uint8_t* EncodeMaskedGroups(TKernel kernel, std::span<const std::uint8_t> bytes,
                                 std::uint64_t mask, std::uint8_t* text) noexcept {
    return LoopsOf(kernel).encodeMasked(bytes, mask, text);
}

const std::uint8_t* FindBlank(TKernel kernel, const std::uint8_t* from,
                              const std::uint8_t* to) noexcept {
    return LoopsOf(kernel).findBlank(from, to);
}

std::uint8_t* DecodeGroups(TKernel kernel, std::span<const std::uint8_t> text,
                           std::uint8_t* bytes) {
    return LoopsOf(kernel).decode(text, bytes);
}

} // namespace tavo::base64
