// SPDX-License-Identifier: MIT
#pragma once
// The loops that encode and decode whole Base64 groups: a scalar one for every
// processor, and vector ones (AVX2, AVX-512 VBMI) chosen at run time where the
// processor has them. All give the same bytes; a vector decoder hands every block
// with "=" or a character outside the alphabet to the scalar loop, which decides
// as it always has.
#include <cstdint>
#include <span>

namespace tavo::base64 {

inline constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

enum class TKernel { Scalar, Avx2, Avx512Vbmi };

// Those this processor can run, the scalar one first and the fastest last.
std::span<const TKernel> AvailableKernels() noexcept;
const char* KernelName(TKernel kernel) noexcept;
// The one the codecs use: the last of those.
TKernel FastestKernel() noexcept;

// bytes.size() a multiple of 3; writes bytes.size() / 3 * 4 characters and
// returns their end.
std::uint8_t* EncodeGroups(TKernel kernel, std::span<const std::uint8_t> bytes,
                           std::uint8_t* text) noexcept;
// The same for the bytes XORed with mask block by block (each 8 bytes with the
// mask's 8 in memory order), in one pass; bytes.size() a multiple of 24, so that
// blocks and groups both start at bytes.data().
std::uint8_t* EncodeMaskedGroups(TKernel kernel, std::span<const std::uint8_t> bytes,
                                 std::uint64_t mask, std::uint8_t* text) noexcept;
// text.size() a multiple of 4; writes at most text.size() / 4 * 3 bytes and
// returns their end. Throws Exception(InvalidBase64Character) at the first group
// that is not Base64, having written the bytes of the groups before it.
std::uint8_t* DecodeGroups(TKernel kernel, std::span<const std::uint8_t> text, std::uint8_t* bytes);

// The first byte from 0 to 32 (white space and control characters, which end a
// Base64 text) in from..to, or to.
const std::uint8_t* FindBlank(TKernel kernel, const std::uint8_t* from,
                              const std::uint8_t* to) noexcept;

} // namespace tavo::base64
