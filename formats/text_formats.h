// SPDX-License-Identifier: MIT
#pragma once
// Both cipher-text formats behind one face: texts are written in the format chosen
// and read in whichever they are in, which the text itself tells.
#include "crypt/block_cipher.h"
#include "formats/key_ring.h"
#include "formats/legacy_stream.h"
#include "formats/text_format.h"
#include "seal/sealed_format.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavo {

// The format a cipher text is in, by its first character after white space: the
// sealed tag begins with "{", which is no Base64 character.
TTextFormat FormatOfCipherText(std::string_view text) noexcept;
// Whether a stored value (a settings file's value, the start of a line recrypt
// moves) is a sealed text: after spaces, tabs and line breaks, the start of the
// sealed tag, "{tavo". Stricter than the first character, which decides for a text
// that is given as a cipher text: a value such as "{}" stands for no sealed text.
bool IsSealedSettingsValue(std::string_view value) noexcept;

// A whole text; a blank text gives the empty text in either format.
std::string EncryptInFormat(std::string_view text, const TCipherKey& key, TTextFormat format);
// Under the ring's key for that format.
std::string EncryptInFormat(std::string_view text, const TKeyRing& keys, TTextFormat format);
// Either format that the rule reads; the empty text for a blank text. An
// old-format text under TFormatRule::SealedOnly throws TErrorCode::LegacyRefused.
std::string DecryptEitherFormat(std::string_view cipherText, const TCipherKey& key,
                                TFormatRule rule);
// The same, appending the plain text to a buffer that is wiped when it is freed.
void DecryptEitherFormat(std::string_view cipherText, const TCipherKey& key, TFormatRule rule,
                         TSecureBytes& plain);
// Under whichever key of the ring made the text.
void DecryptEitherFormat(std::string_view cipherText, const TKeyRing& keys, TFormatRule rule,
                         TSecureBytes& plain);

// An encryptor of either format over pieces of input.
class TTextEncryptor {
  public:
    virtual ~TTextEncryptor() = default;
    virtual void Update(std::span<const std::uint8_t> plain, TSecureBytes& text) = 0;
    virtual void Finish(TSecureBytes& text) = 0;
};
std::unique_ptr<TTextEncryptor> MakeTextEncryptor(const TCipherKey& key, TTextFormat format,
                                                  TBlankRule blankRule);

// Reads a cipher text of either format that the rule reads, given in pieces; the
// format is settled by the first character that is not white space.
class TEitherDecryptor {
  public:
    TEitherDecryptor(const TCipherKey& key, TFormatRule rule);
    // A sealed text under any key of the ring, an old-format one under its old-format key.
    TEitherDecryptor(const TKeyRing& keys, TFormatRule rule);
    ~TEitherDecryptor();
    void Update(std::span<const std::uint8_t> text, TSecureBytes& plain);
    void Finish(TSecureBytes& plain);
    // The format, once a character of the cipher text has come.
    std::optional<TTextFormat> Format() const noexcept { return format_; }

  private:
    TCipherKey legacyKey_;
    std::shared_ptr<const TSealKeySet> sealKeys_; // made when a sealed text comes, for one key
    TFormatRule rule_;
    std::optional<TTextFormat> format_;
    std::optional<TLegacyDecryptor> legacy_;
    std::optional<TSealDecryptor> sealed_;
};

} // namespace tavo
