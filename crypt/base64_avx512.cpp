// SPDX-License-Identifier: MIT
// The AVX-512 VBMI loops, compiled for that instruction set as a whole file and run only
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
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vbmi"))),               \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi")
#endif

namespace tavo::base64 {

namespace {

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

__m512i Load64(const std::uint8_t* from) {
    return _mm512_loadu_si512(from);
}

// Encodes whole runs of 48 bytes, each block XORed with mask first (zero for
// none); returns how many bytes it took, leaving fewer than 48.
std::size_t EncodeRunsAvx512Vbmi(std::span<const std::uint8_t> bytes, std::uint64_t mask,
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

std::uint8_t* EncodeAvx512Vbmi(std::span<const std::uint8_t> bytes, std::uint8_t* text) noexcept {
    const std::size_t done = EncodeRunsAvx512Vbmi(bytes, 0, text);
    return EncodeScalar(bytes.subspan(done), text);
}

std::uint8_t* EncodeMaskedAvx512Vbmi(std::span<const std::uint8_t> bytes, std::uint64_t mask,
                                     std::uint8_t* text) noexcept {
    const std::size_t done = EncodeRunsAvx512Vbmi(bytes, mask, text);
    return EncodeMaskedScalar(bytes.subspan(done), mask, text);
}

std::uint8_t* DecodeAvx512Vbmi(std::span<const std::uint8_t> text, std::uint8_t* bytes) {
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

const std::uint8_t* FindBlankAvx512(const std::uint8_t* from, const std::uint8_t* to) noexcept {
    const __m512i least = _mm512_set1_epi8(kFirstNonBlank);
    for (; to - from >= 64; from += 64)
        if (const __mmask64 blank = _mm512_cmplt_epu8_mask(Load64(from), least))
            return from + std::countr_zero(static_cast<std::uint64_t>(blank));
    return FindBlankScalar(from, to);
}

} // namespace

const TLoops kAvx512VbmiLoops = {"AVX-512 VBMI", EncodeAvx512Vbmi, EncodeMaskedAvx512Vbmi,
                                 DecodeAvx512Vbmi, FindBlankAvx512};

} // namespace tavo::base64

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
