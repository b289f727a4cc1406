// SPDX-License-Identifier: MIT
// Every Base64 loop this processor has against the scalar one: the first byte
// chooses encoding or decoding, the rest is the input.
#include "crypt/base64_kernels.h"
#include "crypt/exceptions.h"
#include "fuzz_support.h"

#include <vector>

namespace {

using tavo::base64::TKernel;

// Runs the same whole groups through the scalar loop and then through each available kernel, and
// stops at the first difference in refusal, end position or buffer content. Decoding goes through
// a helper that turns a refusal into a value, so that two runs can be compared; encoding compares
// its buffers directly.
struct TDecoded {
    std::vector<std::uint8_t> bytes; // the whole buffer: what was written, and the rest
    std::size_t written = 0;
    bool refused = false;
};

TDecoded Decode(TKernel kernel, std::span<const std::uint8_t> text) {
    TDecoded decoded;
    // Room for the output and 64 spare bytes: 8 characters give 6 + 64 = 70. The fixed fill keeps
    // untouched bytes equal between runs, so a stray write past the output can show up in the
    // comparison.
    decoded.bytes.assign(text.size() / 4 * 3 + 64, 0xA5);
    try {
        decoded.written = static_cast<std::size_t>(
            tavo::base64::DecodeGroups(kernel, text, decoded.bytes.data()) - decoded.bytes.data());
    } catch (const tavo::Exception& failure) {
        tavo::fuzz::Check(failure.Code() == tavo::TErrorCode::InvalidBase64Character,
                          "a decoder threw something else");
        decoded.refused = true;
    }
    return decoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool decode = data[0] & 1;
    std::span<const std::uint8_t> input(data + 1, size - 1);
    if (decode) {
        input = input.first(input.size() / 4 * 4);
        const TDecoded expected = Decode(TKernel::Scalar, input);
        for (const TKernel kernel : tavo::base64::AvailableKernels()) {
            const TDecoded actual = Decode(kernel, input);
            tavo::fuzz::Check(actual.refused == expected.refused,
                              "a vector loop decides otherwise");
            // After a refusal both counts are still 0, so the buffers alone show whether the loops
            // wrote the same bytes before throwing.
            tavo::fuzz::Check(actual.written == expected.written && actual.bytes == expected.bytes,
                              "a vector loop writes other bytes");
        }
        return 0;
    }
    // Only whole groups of three reach the encoder: 7 bytes are cut to 6, which give 8 characters.
    input = input.first(input.size() / 3 * 3);
    std::vector<std::uint8_t> expected(input.size() / 3 * 4 + 64, 0);
    const auto expectedEnd = tavo::base64::EncodeGroups(TKernel::Scalar, input, expected.data());
    for (const TKernel kernel : tavo::base64::AvailableKernels()) {
        std::vector<std::uint8_t> actual(expected.size(), 0);
        const auto actualEnd = tavo::base64::EncodeGroups(kernel, input, actual.data());
        tavo::fuzz::Check(actualEnd - actual.data() == expectedEnd - expected.data() &&
                              actual == expected,
                          "a vector loop encodes otherwise");
    }
    return 0;
}
