// SPDX-License-Identifier: MIT
#pragma once
// EncryptString and DecryptString over input that arrives in pieces, in bounded
// memory: the same bytes as the whole-text functions, for inputs of any size.
#include "crypt/base64.h"
#include "crypt/block_cipher.h"
#include "crypt/framing.h"
#include "crypt/string_transform.h"
#include "crypt/wipe.h"

#include <algorithm>
#include <span>

namespace tavo {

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

// Gives what EncryptString gives for the whole input: nothing for a blank input
// under the text rule; under the data rule, what TransformString gives.
class TStreamEncryptor {
  public:
    explicit TStreamEncryptor(const TCipherKey& key,
                              TBlankRule blankRule = TBlankRule::BlankTextGivesNothing) noexcept
        : frame_(key), blankHold_(blankRule) {}
    void Update(std::span<const std::uint8_t> plain, TSecureBytes& text);
    void Finish(TSecureBytes& text);

  private:
    void Encrypt(std::span<const std::uint8_t> plain, TSecureBytes& text);
    TFrameEncryptor frame_;
    TBase64Encoder base64_;
    TSecureBytes cipher_;
    TBlankHold blankHold_;
};

// Gives what DecryptString gives for the whole input: white space before and after
// the cipher text is passed over, white space inside it fails.
class TStreamDecryptor {
  public:
    explicit TStreamDecryptor(const TCipherKey& key) noexcept : frame_(key) {}
    void Update(std::span<const std::uint8_t> text, TSecureBytes& plain);
    void Finish(TSecureBytes& plain);

  private:
    TBase64Decoder base64_;
    TFrameDecryptor frame_;
    TSecureBytes cipher_;
    bool started_ = false;      // a character of the cipher text has shown
    bool blankPending_ = false; // white space after it, which must end the input
};

} // namespace tavo
