#pragma once
// EncryptString and DecryptString over input that arrives in pieces, in bounded
// memory: the same bytes as the whole-text functions, for inputs of any size.
#include "crypt/base64.h"
#include "crypt/block_cipher.h"
#include "crypt/framing.h"
#include "crypt/wipe.h"

#include <span>

namespace tavo {

// Whether a blank input (only bytes 0 to 32, or none) encrypts to nothing, as a
// blank text does, or like any other bytes, as a file does.
enum class TBlankRule { BlankTextGivesNothing, EveryByteIsData };

// Gives what EncryptString gives for the whole input: nothing for a blank input
// under the text rule; under the data rule, what TransformString gives.
class TStreamEncryptor {
  public:
    explicit TStreamEncryptor(const TCipherKey& key,
                              TBlankRule blankRule = TBlankRule::BlankTextGivesNothing) noexcept
        : frame_(key), blank_(blankRule == TBlankRule::BlankTextGivesNothing) {}
    void Update(std::span<const std::uint8_t> plain, TSecureBytes& text);
    void Finish(TSecureBytes& text);

  private:
    void Encrypt(std::span<const std::uint8_t> plain, TSecureBytes& text);
    TFrameEncryptor frame_;
    TBase64Encoder base64_;
    TSecureBytes cipher_;
    // Under the text rule, until a character above code 32 shows, the input may
    // still turn out blank; what came so far waits here.
    TSecureBytes blankStart_;
    bool blank_;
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
