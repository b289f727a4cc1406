// SPDX-License-Identifier: MIT
// Writes the cipher's initial tables as C++ initialisers: the first 18 + 4 * 256
// 32-bit words of the hexadecimal fraction of pi, computed here at build time so
// that no hand-typed copy of the constants can carry a typo.
//
// pi = 16 atan(1/5) - 4 atan(1/239) (Machin), in fixed point with 32-bit words.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Fixed = std::vector<std::uint32_t>; // word 0: integer part, then the fraction

void DivideSmall(Fixed& value, std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (auto& word : value) {
        const std::uint64_t current = (remainder << 32) | word;
        word = static_cast<std::uint32_t>(current / divisor);
        remainder = current % divisor;
    }
}

void MultiplySmall(Fixed& value, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto it = value.rbegin(); it != value.rend(); ++it) {
        const std::uint64_t current = static_cast<std::uint64_t>(*it) * factor + carry;
        *it = static_cast<std::uint32_t>(current);
        carry = current >> 32;
    }
}

void Add(Fixed& value, const Fixed& addend) {
    std::uint64_t carry = 0;
    for (std::size_t i = value.size(); i-- > 0;) {
        const std::uint64_t sum = static_cast<std::uint64_t>(value[i]) + addend[i] + carry;
        value[i] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
    }
}

void Subtract(Fixed& value, const Fixed& subtrahend) {
    std::int64_t borrow = 0;
    for (std::size_t i = value.size(); i-- > 0;) {
        std::int64_t difference = static_cast<std::int64_t>(value[i]) - subtrahend[i] - borrow;
        borrow = difference < 0 ? 1 : 0;
        if (difference < 0)
            difference += std::int64_t{1} << 32;
        value[i] = static_cast<std::uint32_t>(difference);
    }
}

bool IsZero(const Fixed& value) {
    for (auto word : value)
        if (word != 0)
            return false;
    return true;
}

// atan(1/x) = sum over k of (-1)^k / ((2k+1) x^(2k+1))
Fixed ArctanOfInverse(std::uint32_t x, std::size_t words) {
    Fixed sum(words, 0), power(words, 0);
    power[0] = 1;
    DivideSmall(power, x);
    for (std::uint32_t k = 0; !IsZero(power); ++k) {
        Fixed term = power;
        DivideSmall(term, 2 * k + 1);
        if (k % 2 == 0)
            Add(sum, term);
        else
            Subtract(sum, term);
        DivideSmall(power, x * x);
    }
    return sum;
}

} // namespace

int main() {
    constexpr std::size_t tableWords = 18 + 4 * 256;
    constexpr std::size_t guardWords = 4; // absorb the truncation of every division
    constexpr std::size_t words = 1 + tableWords + guardWords;

    Fixed pi = ArctanOfInverse(5, words);
    MultiplySmall(pi, 16);
    Fixed second = ArctanOfInverse(239, words);
    MultiplySmall(second, 4);
    Subtract(pi, second);
    if (pi[0] != 3)
        return 1;

    std::printf("// Generated at build time from the digits of pi; do not edit.\n");
    for (std::size_t i = 0; i < tableWords; ++i)
        std::printf("0x%08Xu,%s", static_cast<unsigned>(pi[1 + i]), (i % 6 == 5) ? "\n" : " ");
    std::printf("\n");
    return 0;
}
