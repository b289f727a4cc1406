// SPDX-License-Identifier: MIT
#include "cli/pipeline.h"

#include "cli/failure.h"
#include "cli/text_streams.h"
#include "crypt/exceptions.h"
#include "crypt/pump.h"
#include "crypt/string_transform.h"
#include "i18n/messages.h"
#include "platform/system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavo::cli {

// Bytes travel from a source through a chain of stages: Pump pulls pieces with Read and pushes
// each into the first stage, which changes it and hands the result to next_. A stage that cannot
// yet decide about some bytes holds them back and releases them in its Finish, always before it
// calls next_.Finish, so the end runs down the chain in the same order as the data. An empty piece
// means the end, so a source may return one only when it has no more. A failure leaves as an
// exception and cuts the run short before the remaining Finish calls.
void Pump(TSource& source, TStage& first) {
    for (auto piece = source.Read(); !piece.empty(); piece = source.Read())
        first.Update(piece);
    first.Finish();
}

// The whole text goes out as one piece; the second call returns the empty piece that ends Pump.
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
    // Read returns views into this one buffer, so a piece holds only until the next Read.
    buffer_.resize(kPumpPieceSize);
}

std::span<const std::uint8_t> TFileSource::Read() {
    // Once the end was met the descriptor is closed, and a further call reports the end again
    // instead of reading from it.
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

// The last two bytes always stay behind, as any piece may be the last and a line break may be two
// bytes long, even split between pieces. With 1 byte held and 4 new, 5 are available: 3 go on and
// 2 stay.
void TDropFinalLineBreak::Update(std::span<const std::uint8_t> bytes) {
    joined_.clear();
    const std::size_t available = held_.Size() + bytes.size();
    held_.EmitJoined(bytes, available - std::min<std::size_t>(available, 2), joined_);
    next_.Update(joined_);
}

// Only now are the held bytes known to be the end of the text, so only they can lose a line break.
void TDropFinalLineBreak::Finish() {
    next_.Update(AsBytes(WithoutFinalLineBreak(AsText(held_.Bytes()))));
    held_.Clear();
    next_.Finish();
}

void TAppendLineBreak::Finish() {
    // Also added to an empty text, and before next_.Finish, after which the next stage expects
    // nothing.
    next_.Update(AsBytes(lineBreak_));
    next_.Finish();
}

void TFromTextStream::ReadMark() {
    markRead_ = true;
    if (!stream_.readsMarks)
        return;
    mark_ = MarkOf(AsText(held_));
    if (mark_ == TMark::Utf8) {
        // Only the UTF-8 mark is cut off here; a UTF-16 one stays in held_ for TextFromStream.
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(MarkSize(mark_)));
        passing_ = true; // UTF-8: checked where it is converted
    } else if (mark_ != TMark::None) {
        holdingAll_ = true; // UTF-16, converted whole at the end
    }
}

// Turns an offset in the text handed on, which later stages count in, into one in the input. What
// went on unconverted is off by the mark alone: offset 5 after a three-byte mark is byte 8.
std::size_t TFromTextStream::InputOffset(std::size_t textOffset) const {
    if (textOffset < handedAsIs_ || convertedFrom_.empty())
        return MarkSize(mark_) + textOffset;
    const std::string_view before =
        AsText(converted_).substr(0, std::min(textOffset - handedAsIs_, converted_.size()));
    std::size_t bytes = 0;
    if (mark_ != TMark::None) {
        // Counted from the lead bytes: "a" and "€" are 1 + 3 bytes in UTF-8 but 2 + 2 in UTF-16,
        // so text offset 4 gives 4, plus the mark.
        for (const char character : before) // two bytes a unit: four for a pair
            bytes += (static_cast<unsigned char>(character) & 0xC0) == 0x80 ? 0
                     : static_cast<unsigned char>(character) >= 0xF0        ? 4
                                                                            : 2;
        return MarkSize(mark_) + bytes;
    }
    // Converting the text before the failure back gives its length in the input: with 10 bytes
    // handed on as they were and then a two-byte "é" that was one byte, text offset 12 becomes 11.
    std::string inCodePage = Utf8ToCodePageReplacing(before, convertedFrom_);
    bytes = inCodePage.size();
    SecureWipe(inCodePage.data(), inCodePage.size());
    return handedAsIs_ + bytes;
}

template <class THandOver> void TFromTextStream::MappingOffsets(THandOver handOver) {
    try {
        handOver();
    } catch (const EInvalidUtf8& failure) {
        throw EInvalidUtf8(InputOffset(failure.Offset()));
    } catch (const EUnrepresentableCharacter& failure) {
        throw EUnrepresentableCharacter(failure.CodePoint(), InputOffset(failure.Offset()),
                                        failure.CodePage());
    }
}

void TFromTextStream::HandOn(std::span<const std::uint8_t> bytes) {
    MappingOffsets([&] { next_.Update(bytes); });
}

void TFromTextStream::Update(std::span<const std::uint8_t> bytes) {
    if (passing_ && held_.empty()) {
        HandOn(bytes);
        handedAsIs_ += bytes.size();
        return;
    }
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    // A UTF-8 mark takes three bytes, so nothing goes on before that many have come; Finish
    // settles a shorter input.
    if (!markRead_ && held_.size() >= 3)
        ReadMark();
    if (!markRead_ || holdingAll_)
        return;
    // ASCII goes on at once. The first other byte stops that for good, and everything from it on
    // waits for Finish: of "ab", 0xE9, "c" the first two go on and handedAsIs_ becomes 2.
    std::size_t ascii = 0;
    while (ascii < held_.size() && (passing_ || held_[ascii] < 0x80))
        ++ascii;
    holdingAll_ = ascii < held_.size();
    HandOn(std::span(held_).first(ascii));
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(ascii));
    handedAsIs_ += ascii;
}

void TFromTextStream::Finish() {
    if (!markRead_)
        ReadMark();
    if (passing_) {
        HandOn(held_);
    } else {
        converted_ = TextFromStream(AsText(held_), stream_, handedAsIs_);
        if (mark_ != TMark::None)
            convertedFrom_ = "UTF-16";
        else if (converted_.size() != held_.size() ||
                 !std::equal(converted_.begin(), converted_.end(), held_.begin()))
            convertedFrom_ = stream_.codePage;
        HandOn(converted_);
    }
    held_.clear();
    // A later stage may find its failure only here, so converted_ is kept until then for
    // InputOffset.
    MappingOffsets([&] { next_.Finish(); });
}

namespace {

// The refusal of a character the output's code page lacks.
[[noreturn]] void RefuseForStream(const EUnrepresentableCharacter& failure,
                                  const std::string& codePage) {
    throw Exception(
        TErrorCode::TextNotConvertible,
        Message("the text holds {character}, which the code page the output is "
                "written in ({code_page}) cannot hold; --utf8 writes it in UTF-8",
                {{"character", CodePointName(failure.CodePoint())}, {"code_page", codePage}}));
}

} // namespace

TToTextStream::TToTextStream(const platform::TTextStream& stream, TStage& next)
    : codePage_(stream.codePage), next_(next) {
    // Without a converter the bytes pass through unchanged.
    if (!stream.isConsole && !NamesUtf8(stream.codePage))
        converter_.emplace(stream.codePage);
}

void TToTextStream::Convert(std::span<const std::uint8_t> bytes, bool final) {
    if (!converter_) {
        next_.Update(bytes);
        return;
    }
    converted_.clear();
    try {
        if (final)
            converter_->Finish(converted_);
        else
            converter_->Update(AsText(bytes), converted_);
    } catch (const EUnrepresentableCharacter& failure) {
        // RefuseForStream does not return, so the text converted before the refused character is
        // wiped first.
        SecureWipe(converted_.data(), converted_.size());
        RefuseForStream(failure, codePage_);
    }
    next_.Update(AsBytes(converted_));
    SecureWipe(converted_.data(), converted_.size());
}

void TToTextStream::Update(std::span<const std::uint8_t> bytes) {
    Convert(bytes, false);
}

void TToTextStream::Finish() {
    Convert({}, true);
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

// From the first invalid byte on nothing more is handed on, yet the failure is thrown only at the
// end; if an earlier stage fails meanwhile, its error is the one reported.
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
    // Throws for invalid text, so next_.Finish is then never reached.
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
