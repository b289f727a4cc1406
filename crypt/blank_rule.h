// SPDX-License-Identifier: MIT
#pragma once
// The blank rule: a text of codes 0 to 32 alone is blank, and encrypts to nothing
// in either format. One definition, for the cipher core, both formats and the
// vector loops that look for the end of a cipher text.
#include "crypt/wipe.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace tavo {

// The highest code of a blank character, and the lowest of any other.
inline constexpr unsigned char kHighestBlank = 32;
inline constexpr unsigned char kFirstNonBlank = kHighestBlank + 1;

// Codes 0 to 32, the characters a blank text is made of; for bytes and chars alike.
constexpr bool IsBlankCharacter(unsigned char character) noexcept {
    return character <= kHighestBlank;
}

// The first blank character in the bytes, or their end; a word at a time, since a
// cipher text of a gigabyte is searched for its end.
const std::uint8_t* FindBlankCharacter(const std::uint8_t* from, const std::uint8_t* to) noexcept;

// Whether a blank input (only bytes 0 to 32, or none) encrypts to nothing, as a
// blank text does, or like any other bytes, as a file does.
enum class TBlankRule { BlankTextGivesNothing, EveryByteIsData };

// The rule for both formats' encryptors: under the text rule, the start of the
// input is held while it is blank, since it may still turn out to be all of it.
class TBlankHold {
  public:
    explicit TBlankHold(TBlankRule rule) noexcept
        : blank_(rule == TBlankRule::BlankTextGivesNothing) {}
    // Hands encrypt the held bytes and then piece, once the input is known not
    // to be blank.
    template <class Encrypt> void Pass(std::span<const std::uint8_t> piece, Encrypt encrypt);
    // True while every byte so far was blank: then the input encrypts to nothing.
    bool StillBlank() const noexcept { return blank_; }

  private:
    TSecureBytes held_;
    bool blank_;
};

template <class Encrypt>
void TBlankHold::Pass(std::span<const std::uint8_t> piece, Encrypt encrypt) {
    if (blank_) {
        if (std::all_of(piece.begin(), piece.end(), IsBlankCharacter)) {
            held_.insert(held_.end(), piece.begin(), piece.end());
            return;
        }
        blank_ = false;
        encrypt(std::span<const std::uint8_t>(held_));
        held_.clear();
        held_.shrink_to_fit();
    }
    encrypt(piece);
}

} // namespace tavo
