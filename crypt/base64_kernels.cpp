// SPDX-License-Identifier: MIT
// Which loops the codec runs: the table of every instruction set's loops, in the
// order of TKernel, and the processor's fastest, found once at start.
#include "crypt/base64_kernels.h"

#include "crypt/base64_loops.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace tavo::base64 {

namespace {

// Routes encoding, decoding and blank searches through a table of function pointers, indexed by
// the TKernel value the caller passes. The processor is probed on the first request for the
// available kernels, and function-local statics keep that list and its fastest entry. Dispatch
// does not check the processor, so callers must run only kernels that AvailableKernels lists.
struct TEntry {
    TKernel kernel;
    const TLoops* loops;
};

constexpr TEntry kLoops[] = {
    {TKernel::Scalar, &kScalarLoops},
#ifdef TAVOCRYPT_X86_KERNELS
    {TKernel::Avx2, &kAvx2Loops},
    {TKernel::Avx512Vbmi, &kAvx512VbmiLoops},
#endif
};

// A misplaced row would make LoopsOf pick another kernel's loops, so the order is checked at
// compile time.
constexpr bool InTheOrderOfTKernel() {
    for (std::size_t i = 0; i < std::size(kLoops); ++i)
        if (static_cast<std::size_t>(kLoops[i].kernel) != i)
            return false;
    return true;
}
static_assert(InTheOrderOfTKernel(), "kLoops lists the kernels in the order of TKernel");

// A kernel this build lacks runs as the scalar one.
const TLoops& LoopsOf(TKernel kernel) noexcept {
    const auto index = static_cast<std::size_t>(kernel);
    // With the scalar row alone, Avx2 has index 1, not below the size 1, so row 0 is used.
    return *kLoops[index < std::size(kLoops) ? index : 0].loops;
}

// Only the first count entries are valid. Scalar is there from the start, so back() in
// FastestKernel has an element.
struct TAvailable {
    std::array<TKernel, std::size(kLoops)> kernels{TKernel::Scalar};
    std::size_t count = 1;
};

TAvailable FindKernels() noexcept {
    TAvailable found;
#ifdef TAVOCRYPT_X86_KERNELS
    __builtin_cpu_init();
    // Appended slowest first, since FastestKernel takes the last. Positions are not TKernel
    // values: without AVX2 the list can be Scalar, Avx512Vbmi.
    if (__builtin_cpu_supports("avx2"))
        found.kernels[found.count++] = TKernel::Avx2;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        found.kernels[found.count++] = TKernel::Avx512Vbmi;
#endif
    return found;
}

} // namespace

std::span<const TKernel> AvailableKernels() noexcept {
    // Static, so the returned span stays valid after the call.
    static const TAvailable available = FindKernels();
    return {available.kernels.data(), available.count};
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
    // Not noexcept, unlike the encoders: an invalid group's exception passes through to the
    // caller.
    return LoopsOf(kernel).decode(text, bytes);
}

} // namespace tavo::base64
