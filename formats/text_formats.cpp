// SPDX-License-Identifier: MIT
#include "formats/text_formats.h"

#include "crypt/string_transform.h"

#include <algorithm>

namespace tavo {

namespace {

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

} // namespace

std::optional<TTextFormat> TextFormatNamed(std::string_view name) noexcept {
    if (name == "legacy")
        return TTextFormat::Legacy;
    if (name == "sealed")
        return TTextFormat::Sealed;
    return std::nullopt;
}

const char* TextFormatName(TTextFormat format) noexcept {
    return format == TTextFormat::Sealed ? "sealed" : "legacy";
}

TTextFormat FormatOfCipherText(std::string_view text) noexcept {
    const std::string_view trimmed = TrimBlank(text);
    return !trimmed.empty() && trimmed.front() == kSealedTagStart.front() ? TTextFormat::Sealed
                                                                          : TTextFormat::Legacy;
}

std::string EncryptInFormat(std::string_view text, const TCipherKey& key, TTextFormat format) {
    return format == TTextFormat::Sealed ? SealString(text, key) : EncryptString(text, key);
}

std::string DecryptEitherFormat(std::string_view cipherText, const TCipherKey& key) {
    return FormatOfCipherText(cipherText) == TTextFormat::Sealed ? UnsealString(cipherText, key)
                                                                 : DecryptString(cipherText, key);
}

std::unique_ptr<TTextEncryptor> MakeTextEncryptor(const TCipherKey& key, TTextFormat format,
                                                  TBlankRule blankRule) {
    if (format == TTextFormat::Sealed)
        return std::make_unique<TEncryptorOf<TSealEncryptor>>(key, blankRule);
    return std::make_unique<TEncryptorOf<TStreamEncryptor>>(key, blankRule);
}

TEitherDecryptor::TEitherDecryptor(const TCipherKey& key) : key_(key) {}

TEitherDecryptor::~TEitherDecryptor() {
    SecureWipeObject(key_);
}

void TEitherDecryptor::Update(std::span<const std::uint8_t> text, TSecureBytes& plain) {
    if (!format_) {
        const auto first = std::find_if_not(text.begin(), text.end(), IsBlankCharacter);
        if (first == text.end())
            return; // white space before the cipher text is passed over
        format_ = *first == static_cast<std::uint8_t>(kSealedTagStart.front())
                      ? TTextFormat::Sealed
                      : TTextFormat::Legacy;
        if (format_ == TTextFormat::Sealed)
            sealed_.emplace(key_);
        else
            legacy_.emplace(key_);
        text = text.subspan(static_cast<std::size_t>(first - text.begin()));
    }
    if (sealed_)
        sealed_->Update(text, plain);
    else
        legacy_->Update(text, plain);
}

void TEitherDecryptor::Finish(TSecureBytes& plain) {
    if (sealed_)
        sealed_->Finish(plain);
    else if (legacy_)
        legacy_->Finish(plain);
}

} // namespace tavo
