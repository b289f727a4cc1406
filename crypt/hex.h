// SPDX-License-Identifier: MIT
#pragma once
// Bytes as lower-case hexadecimal digits and back: key files, key ids.
#include <cstdint>
#include <span>
#include <string>

namespace tavo {

// Writes two digits a byte, 2 * bytes.size() characters, to out.
inline void WriteHex(std::span<const std::uint8_t> bytes, char* out) noexcept {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (const std::uint8_t byte : bytes) {
        *out++ = kDigits[byte >> 4];
        *out++ = kDigits[byte & 15];
    }
}

inline std::string HexText(std::span<const std::uint8_t> bytes) {
    std::string text(2 * bytes.size(), '\0');
    WriteHex(bytes, text.data());
    return text;
}

// The value of one digit, either case; -1 for any other character.
constexpr int HexValue(char digit) noexcept {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

} // namespace tavo
