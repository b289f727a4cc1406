// SPDX-License-Identifier: MIT
#pragma once
// Whether bytes are well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates,
// nothing past U+10FFFF), over pieces of any size.
#include <cstdint>
#include <string_view>

namespace tavo {

class TUtf8Check {
  public:
    void Update(std::string_view bytes) noexcept;
    // All the bytes seen so far are UTF-8, none of them an unfinished sequence.
    bool IsUtf8() const noexcept { return valid_ && pending_ == 0; }
    // One of them was not ASCII.
    bool HasNonAscii() const noexcept { return nonAscii_; }

  private:
    bool valid_ = true;
    bool nonAscii_ = false;
    std::uint8_t pending_ = 0;              // continuation bytes still owed
    std::uint8_t low_ = 0x80, high_ = 0xBF; // the range of the next one
};

bool IsUtf8(std::string_view bytes) noexcept;

// The code page's name is UTF-8's, in any of iconv's spellings of it.
bool NamesUtf8(std::string_view codePage);

} // namespace tavo
