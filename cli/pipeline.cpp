// SPDX-License-Identifier: MIT
#include "cli/pipeline.h"

#include "cli/failure.h"
#include "crypt/exceptions.h"
#include "crypt/pump.h"
#include "crypt/string_transform.h"
#include "i18n/messages.h"
#include "platform/system.h"

#include <cerrno>
#include <cstring>

namespace tavo::cli {

void Pump(TSource& source, TStage& first) {
    for (auto piece = source.Read(); !piece.empty(); piece = source.Read())
        first.Update(piece);
    first.Finish();
}

std::span<const std::uint8_t> TTypedSource::Read() {
    if (done_)
        return {};
    done_ = true;
    return text_;
}

TFileSource::TFileSource(const std::optional<std::filesystem::path>& path)
    : name_(path ? TText(Quoted(*path)) : Message("standard input")) {
    if (!path) {
        if (platform::StandardStreamWasClosed(kStandardInput))
            throw ECommandLine(TCommandLineError::InputOutput,
                               Message("cannot read standard input: it is closed"));
        descriptor_ = TFileDescriptor::Borrow(kStandardInput);
    } else {
        descriptor_ = platform::OpenFile(*path, platform::TOpen::Read);
        if (!descriptor_.IsOpen())
            throw ECommandLine(TCommandLineError::InputOutput,
                               Message("cannot read {name}: {reason}",
                                       {{"name", name_}, {"reason", SystemError(errno)}}));
    }
    buffer_.resize(kPumpPieceSize);
}

std::span<const std::uint8_t> TFileSource::Read() {
    if (!descriptor_.IsOpen())
        return {};
    const std::ptrdiff_t count = descriptor_.ReadSome(buffer_);
    if (count < 0)
        throw ECommandLine(TCommandLineError::InputOutput,
                           Message("cannot read {name}: {reason}",
                                   {{"name", name_}, {"reason", SystemError(errno)}}));
    // Closed at its end, before the output is committed: Windows replaces no file
    // that is still open, and -o may name the input itself.
    if (count == 0)
        descriptor_ = TFileDescriptor();
    return std::span(buffer_).first(static_cast<std::size_t>(count));
}

void TDropFinalLineBreak::Update(std::span<const std::uint8_t> bytes) {
    joined_.clear();
    const std::size_t available = held_.Size() + bytes.size();
    held_.EmitJoined(bytes, available - std::min<std::size_t>(available, 2), joined_);
    next_.Update(joined_);
}

void TDropFinalLineBreak::Finish() {
    next_.Update(AsBytes(WithoutFinalLineBreak(AsText(held_.Bytes()))));
    held_.Clear();
    next_.Finish();
}

void TAppendLineBreak::Finish() {
    next_.Update(AsBytes("\n"));
    next_.Finish();
}

void TToCodePage::Update(std::span<const std::uint8_t> bytes) {
    converted_.clear();
    converter_.Update(AsText(bytes), converted_);
    next_.Update(AsBytes(converted_));
}

void TToCodePage::Finish() {
    converted_.clear();
    converter_.Finish(converted_);
    next_.Update(AsBytes(converted_));
    SecureWipe(converted_.data(), converted_.size());
    next_.Finish();
}

void TFromCodePage::Pass(bool final) {
    if (!converter_.Replaced())
        next_.Update(AsBytes(converted_));
    SecureWipe(converted_.data(), converted_.size());
    converted_.clear();
    if (final && converter_.Replaced())
        throw Exception(TErrorCode::TextNotConvertible,
                        Message("the text is not valid in code page {code_page} at byte offset "
                                "{offset} (a wrong code page or key?); --binary gives the bytes as "
                                "they are",
                                {{"code_page", codePage_},
                                 {"offset", std::to_string(converter_.FirstInvalidOffset())}}));
}

void TFromCodePage::Update(std::span<const std::uint8_t> bytes) {
    utf8_.Update(AsText(bytes));
    converter_.Update(AsText(bytes), converted_);
    Pass(false);
}

void TFromCodePage::Finish() {
    converter_.Finish(converted_);
    Pass(true);
    next_.Finish();
}

void TEncryptStage::Update(std::span<const std::uint8_t> bytes) {
    text_.clear();
    encryptor_->Update(bytes, text_);
    next_.Update(text_);
}

void TEncryptStage::Finish() {
    text_.clear();
    encryptor_->Finish(text_);
    next_.Update(text_);
    next_.Finish();
}

void TDecryptStage::Update(std::span<const std::uint8_t> bytes) {
    plain_.clear();
    decryptor_.Update(bytes, plain_);
    next_.Update(plain_);
}

void TDecryptStage::Finish() {
    plain_.clear();
    decryptor_.Finish(plain_);
    next_.Update(plain_);
    next_.Finish();
}

} // namespace tavo::cli
