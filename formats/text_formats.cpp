// SPDX-License-Identifier: MIT
#include "formats/text_formats.h"

#include "crypt/exceptions.h"
#include "crypt/string_transform.h"
#include "i18n/messages.h"

#include <algorithm>

namespace tavo {

namespace {

// Puts both cipher-text formats behind one set of calls. For writing, the caller names the format,
// and this template fits the matching stream encryptor to the virtual interface. For reading,
// TEitherDecryptor picks a decryptor by the first character that is not white space and passes it
// everything from there on. The whole-text functions run these same streams with one Update and
// one Finish, so whole texts and pieces take the same path. The format rule is consulted on
// reading alone.
template <class Encryptor> class TEncryptorOf final : public TTextEncryptor {
  public:
    TEncryptorOf(const TCipherKey& key, TBlankRule blankRule) : encryptor_(key, blankRule) {}
    void Update(std::span<const std::uint8_t> plain, TSecureBytes& text) override {
        encryptor_.Update(plain, text);
    }
    void Finish(TSecureBytes& text) override { encryptor_.Finish(text); }

  private:
    Encryptor encryptor_;
};

void RefuseLegacyUnlessRead(TFormatRule rule) {
    if (!ReadsLegacy(rule))
        throw Exception(TErrorCode::LegacyRefused,
                        Message("the text is in the old format (legacy), which Format=sealed-only "
                                "refuses: anyone who has seen one old-format text under the key "
                                "can make others"));
}

} // namespace

// Detection looks at this one character, so a tag that began with another would send sealed texts
// to the old-format decryptor; the build stops here instead.
static_assert(kSealedTag.front() == kSealedTagFirstCharacter);

TTextFormat FormatOfCipherText(std::string_view text) noexcept {
    // A blank text has no first character and counts as Legacy here, whereas TEitherDecryptor
    // leaves its format unset for it.
    const std::string_view trimmed = TrimBlank(text);
    return trimmed.empty() ? TTextFormat::Legacy : FormatOfFirstCharacter(trimmed.front());
}

bool IsSealedSettingsValue(std::string_view value) noexcept {
    const std::size_t first = value.find_first_not_of(" \t\r\n");
    // The npos test must come first: for a blank value substr(npos) would throw, which ends the
    // program in a noexcept function.
    return first != std::string_view::npos && value.substr(first).starts_with(kSealedTagStart);
}

std::string EncryptInFormat(std::string_view text, const TCipherKey& key, TTextFormat format) {
    // The stream encryptor, run once: the same bytes as EncryptString or SealString.
    const auto encryptor = MakeTextEncryptor(key, format, TBlankRule::BlankTextGivesNothing);
    TSecureBytes cipherText;
    encryptor->Update(AsBytes(text), cipherText);
    encryptor->Finish(cipherText);
    return std::string(AsText(cipherText));
}

std::string EncryptInFormat(std::string_view text, const TKeyRing& keys, TTextFormat format) {
    return EncryptInFormat(text, keys.ForWriting(format), format);
}

namespace {

// Keys is a single key or a ring, and its type picks the TEitherDecryptor constructor. Plain text
// is appended as it is decrypted, so what plain held before is kept.
template <class Keys>
void DecryptWhole(std::string_view cipherText, const Keys& keys, TFormatRule rule,
                  TSecureBytes& plain) {
    TEitherDecryptor decryptor(keys, rule);
    decryptor.Update(AsBytes(cipherText), plain);
    decryptor.Finish(plain);
}

} // namespace

void DecryptEitherFormat(std::string_view cipherText, const TCipherKey& key, TFormatRule rule,
                         TSecureBytes& plain) {
    DecryptWhole(cipherText, key, rule, plain);
}

void DecryptEitherFormat(std::string_view cipherText, const TKeyRing& keys, TFormatRule rule,
                         TSecureBytes& plain) {
    DecryptWhole(cipherText, keys, rule, plain);
}

std::string DecryptEitherFormat(std::string_view cipherText, const TCipherKey& key,
                                TFormatRule rule) {
    TSecureBytes plain;
    DecryptEitherFormat(cipherText, key, rule, plain);
    // Only the buffer is wiped when freed; the string returned is an ordinary one.
    return std::string(AsText(plain));
}

std::unique_ptr<TTextEncryptor> MakeTextEncryptor(const TCipherKey& key, TTextFormat format,
                                                  TBlankRule blankRule) {
    if (format == TTextFormat::Sealed)
        return std::make_unique<TEncryptorOf<TSealEncryptor>>(key, blankRule);
    return std::make_unique<TEncryptorOf<TLegacyEncryptor>>(key, blankRule);
}

// sealKeys_ stays null here, which tells Update to use legacyKey_ for a sealed text too.
TEitherDecryptor::TEitherDecryptor(const TCipherKey& key, TFormatRule rule)
    : legacyKey_(key), rule_(rule) {}

TEitherDecryptor::TEitherDecryptor(const TKeyRing& keys, TFormatRule rule)
    : legacyKey_(keys.LegacyKey()), sealKeys_(keys.SealKeys()), rule_(rule) {}

TEitherDecryptor::~TEitherDecryptor() {
    SecureWipeObject(legacyKey_);
}

void TEitherDecryptor::Update(std::span<const std::uint8_t> text, TSecureBytes& plain) {
    // Runs until the format is settled, then never again. Given "  " and then " {", the first
    // piece returns with format_ still empty, and the second drops its blank and passes on the
    // text from "{".
    if (!format_) {
        const auto first = std::find_if_not(text.begin(), text.end(), IsBlankCharacter);
        if (first == text.end())
            return; // white space before the cipher text is passed over
        format_ = FormatOfFirstCharacter(*first);
        if (format_ == TTextFormat::Sealed) {
            // One key: its sealed keys are derived only when a sealed text comes.
            if (sealKeys_)
                sealed_.emplace(sealKeys_);
            else
                sealed_.emplace(legacyKey_);
        } else {
            // Checked before the decryptor is built, so a refused text adds nothing to plain.
            // format_ is already set by then, and Format() still answers Legacy after the throw.
            RefuseLegacyUnlessRead(rule_);
            legacy_.emplace(legacyKey_);
        }
        text = text.subspan(static_cast<std::size_t>(first - text.begin()));
    }
    if (sealed_)
        sealed_->Update(text, plain);
    else
        legacy_->Update(text, plain);
}

void TEitherDecryptor::Finish(TSecureBytes& plain) {
    // With empty or blank input neither decryptor was made, and the call leaves plain as it was
    // without an error.
    if (sealed_)
        sealed_->Finish(plain);
    else if (legacy_)
        legacy_->Finish(plain);
}

} // namespace tavo
