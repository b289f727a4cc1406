// SPDX-License-Identifier: MIT
#pragma once
// The old format over input that arrives in pieces, in bounded memory: the same
// bytes as EncryptString and DecryptString, for inputs of any size.
#include "crypt/base64.h"
#include "crypt/blank_rule.h"
#include "crypt/block_cipher.h"
#include "crypt/framing.h"
#include "crypt/wipe.h"

#include <span>

namespace tavo {

// Gives what EncryptString gives for the whole input: nothing for a blank input
// under the text rule; under the data rule, what TransformString gives.
class TLegacyEncryptor {
  public:
    explicit TLegacyEncryptor(const TCipherKey& key,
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
class TLegacyDecryptor {
  public:
    explicit TLegacyDecryptor(const TCipherKey& key) noexcept : frame_(key) {}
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
