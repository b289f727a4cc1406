// SPDX-License-Identifier: MIT
#pragma once
// Inside the Base64 codec: the loops of each instruction set, one file each
// (base64_scalar.cpp, base64_avx2.cpp, base64_avx512.cpp), and the scalar loops
// that the vector ones hand their tails and unusual blocks to.
#include "crypt/base64_kernels.h"

#include <cstdint>
#include <span>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAVOCRYPT_X86_KERNELS 1
#endif

namespace tavo::base64 {

// One instruction set's loops, with the contracts of the functions in
// base64_kernels.h.
struct TLoops {
    const char* name;
    std::uint8_t* (*encode)(std::span<const std::uint8_t>, std::uint8_t*) noexcept;
    std::uint8_t* (*encodeMasked)(std::span<const std::uint8_t>, std::uint64_t,
                                  std::uint8_t*) noexcept;
    std::uint8_t* (*decode)(std::span<const std::uint8_t>, std::uint8_t*);
    const std::uint8_t* (*findBlank)(const std::uint8_t*, const std::uint8_t*) noexcept;
};

extern const TLoops kScalarLoops;
#ifdef TAVOCRYPT_X86_KERNELS
extern const TLoops kAvx2Loops;
extern const TLoops kAvx512VbmiLoops;
#endif

// The scalar loops, for the vector ones to fall back on.
std::uint8_t* EncodeScalar(std::span<const std::uint8_t> bytes, std::uint8_t* text) noexcept;
std::uint8_t* EncodeMaskedScalar(std::span<const std::uint8_t> bytes, std::uint64_t mask,
                                 std::uint8_t* text) noexcept;
std::uint8_t* DecodeScalar(std::span<const std::uint8_t> text, std::uint8_t* bytes);
const std::uint8_t* FindBlankScalar(const std::uint8_t* from, const std::uint8_t* to) noexcept;

} // namespace tavo::base64
