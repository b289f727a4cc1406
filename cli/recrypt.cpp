// SPDX-License-Identifier: MIT
#include "cli/recrypt.h"

#include "cli/failure.h"
#include "crypt/exceptions.h"
#include "crypt/string_transform.h"
#include "i18n/messages.h"

#include <algorithm>

namespace tavo::cli {

namespace {

// Checks what old-format lines decrypt to, and encrypts a stream of cipher texts anew, line by
// line, without holding a whole line. TRecryptLines cuts its input at LF; TakePart finds where a
// line's text starts, Decide or Move chooses how it is treated, Feed passes its bytes through, and
// EndLine flushes and resets for the next line. Output goes on before a line has been read whole,
// so a failure has to throw before Finish reaches the next stage, as the pipeline's output is
// committed there.
bool IsControlByte(std::uint8_t byte) {
    return (byte < 32 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 127;
}

} // namespace

TPlainTextCheck::TPlainTextCheck(const std::string& codePage, TText whichKey)
    : converter_(codePage), codePage_(codePage), whichKey_(std::move(whichKey)) {}

void TPlainTextCheck::Refuse(const TText& what) const {
    throw Exception(
        TErrorCode::TextNotConvertible,
        Message("the old-format text does not decrypt to a text in code page "
                "{code_page} ({problem}): {key} may be wrong, for the old format cannot "
                "tell a wrong key from the right one; nothing was written (--binary "
                "moves the bytes as they are)",
                {{"code_page", codePage_}, {"problem", what}, {"key", whichKey_}}));
}

void TPlainTextCheck::Update(std::span<const std::uint8_t> plain) {
    // C0 controls and DEL are single bytes in every code page that is ASCII-compatible;
    // no double-byte code page uses them as second bytes.
    if (!firstControl_)
        if (const auto control = std::find_if(plain.begin(), plain.end(), IsControlByte);
            control != plain.end()) {
            // Offsets count from the start of the text, not of the piece: after pieces of 10 bytes
            // in all, a control at index 3 is at 13. offset_ therefore grows only after this
            // search.
            firstControl_ = offset_ + static_cast<std::size_t>(control - plain.begin());
            control_ = *control;
        }
    offset_ += plain.size();
    converter_.Update(AsText(plain), utf8_);
    ScanConverted();
}

// C1 controls (U+0080 to U+009F), which single-byte code pages such as ISO-8859-1
// give for bytes 0x80 to 0x9F.
void TPlainTextCheck::ScanConverted() {
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8, so the second byte is the code point itself:
    // C2 85 is U+0085, while C2 A0 is a no-break space and passes.
    for (std::size_t at = utf8_.find('\xC2');
         !c1Control_ && at != std::string::npos && at + 1 < utf8_.size();
         at = utf8_.find('\xC2', at + 1))
        if (static_cast<unsigned char>(utf8_[at + 1]) < 0xA0)
            c1Control_ = static_cast<std::uint8_t>(utf8_[at + 1]);
    // clear() alone would leave the plain text in the buffer.
    SecureWipe(utf8_.data(), utf8_.size());
    utf8_.clear();
}

void TPlainTextCheck::Finish() {
    converter_.Finish(utf8_);
    ScanConverted();
    // The first fault in the text, by its byte offset.
    const bool invalid = converter_.Replaced();
    // With a control at 5 and invalid bytes at 9, the control is named; with invalid bytes at 3,
    // they are.
    if (firstControl_ && (!invalid || *firstControl_ < converter_.FirstInvalidOffset()))
        Refuse(Message(
            "a control character {character} at byte offset {offset}",
            {{"character", CodePointName(control_)}, {"offset", std::to_string(*firstControl_)}}));
    if (invalid)
        Refuse(Message("bytes not valid in it at byte offset {offset}",
                       {{"offset", std::to_string(converter_.FirstInvalidOffset())}}));
    if (c1Control_)
        Refuse(Message("a control character {character}",
                       {{"character", CodePointName(*c1Control_)}}));
}

TRecryptLines::TRecryptLines(TCommandKeys keys, TFormatRule rule,
                             std::optional<std::string> codePage, TStage& next)
    : keys_(std::move(keys)), rule_(rule), codePage_(std::move(codePage)), next_(next) {}

TRecryptLines::~TRecryptLines() = default;

// The number is that of the line being read, as Update raises it only after the line break.
template <class Step> void TRecryptLines::Guarded(Step step) {
    try {
        step();
    } catch (const Exception& failure) {
        RethrowAt(failure, Message("line {line}", {{"line", std::to_string(number_)}}));
    }
}

void TRecryptLines::Update(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto lineBreak = std::find(bytes.begin(), bytes.end(), '\n');
        const auto part = bytes.first(static_cast<std::size_t>(lineBreak - bytes.begin()));
        Guarded([&] {
            TakePart(part);
            if (lineBreak != bytes.end())
                EndLine();
        });
        if (lineBreak == bytes.end())
            return;
        next_.Update(AsBytes("\n"));
        ++number_;
        bytes = bytes.subspan(part.size() + 1);
    }
}

void TRecryptLines::Finish() {
    Guarded([&] { EndLine(); }); // the last line, without a line break
    next_.Finish();
}

void TRecryptLines::TakePart(std::span<const std::uint8_t> part) {
    if (part.empty())
        return;
    // Set anew by each part that is not empty, so a CR ending one piece is still known when the LF
    // opens the next.
    carriageReturn_ = part.back() == '\r';
    if (place_ == TPlace::Blank) {
        // White space before a text is kept as it stands, and so is a blank line.
        const auto first = std::find_if_not(part.begin(), part.end(), IsBlankCharacter);
        const std::size_t blanks = static_cast<std::size_t>(first - part.begin());
        next_.Update(part.first(blanks));
        part = part.subspan(blanks);
        if (part.empty())
            return;
        place_ = TPlace::Deciding;
    }
    if (place_ == TPlace::Deciding) {
        // Only the first character of the text can choose the old format; once head_ has bytes, a
        // later piece goes on filling it.
        if (head_.empty() && FormatOfFirstCharacter(part.front()) == TTextFormat::Legacy) {
            Move(true);
        } else {
            // A sealed text: its key id decides which key reads it.
            const std::size_t wanted = kSealedTag.size() + kKeyIdCharacters;
            // Were tag and key id 20 characters together, pieces of 12 and 30 bytes would give
            // head_ 12 and then 8, leaving 22 for Feed. A blank ends the head early.
            std::size_t taken = 0;
            while (taken < part.size() && head_.size() < wanted && !IsBlankCharacter(part[taken]))
                head_.push_back(static_cast<char>(part[taken++]));
            part = part.subspan(taken);
            if (head_.size() < wanted && part.empty())
                return;
            Decide();
        }
    }
    Feed(part);
}

void TRecryptLines::Decide() {
    // Its first character made this a sealed text; a key id says under which key.
    const std::optional<TSealKeyId> id = KeyIdOfSealedText(head_);
    if (id && *id == keys_.ring.CurrentKeyId() && WrittenFormat(rule_) == TTextFormat::Sealed) {
        place_ = TPlace::Kept;
        proof_.emplace(keys_.ring.SealKeys());
    } else {
        // Under a key of the ring, or not: the reader says which, or what is wrong.
        Move(false);
    }
    // These bytes were taken out of the part, so they go in before TakePart feeds the rest.
    const std::string head = std::move(head_);
    head_.clear();
    Feed(AsBytes(head));
}

void TRecryptLines::Move(bool legacy) {
    place_ = TPlace::Moved;
    decryptor_.emplace(keys_.ring, rule_);
    if (legacy && codePage_)
        plainCheck_.emplace(*codePage_, keys_.legacyKeyName);
    // Every byte is data: a text that decrypts to blanks stays that text.
    const TTextFormat format = WrittenFormat(rule_);
    encryptor_ = MakeTextEncryptor(format == TTextFormat::Legacy ? keys_.legacyWriteKey
                                                                 : keys_.ring.Current(),
                                   format, TBlankRule::EveryByteIsData);
}

void TRecryptLines::Feed(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return;
    // The text goes on unchanged; the proof decrypts it only to find damage, and its plain text is
    // dropped.
    if (place_ == TPlace::Kept) {
        next_.Update(bytes);
        proof_->Update(bytes, plain_);
        plain_.clear();
        return;
    }
    decryptor_->Update(bytes, plain_);
    if (plainCheck_)
        plainCheck_->Update(plain_);
    text_.clear();
    encryptor_->Update(plain_, text_);
    plain_.clear();
    next_.Update(text_);
}

void TRecryptLines::EndLine() {
    // A line that ends before its head is full has not reached Decide; this must come before
    // place_ is tested below.
    if (place_ == TPlace::Deciding)
        Decide();
    if (place_ == TPlace::Kept) {
        proof_->Finish(plain_);
        proof_.reset();
    } else if (place_ == TPlace::Moved) {
        decryptor_->Finish(plain_);
        // The decryptor's last bytes are checked too, and a refusal comes before the end of the
        // new text is written.
        if (plainCheck_) {
            plainCheck_->Update(plain_);
            plainCheck_->Finish();
        }
        text_.clear();
        encryptor_->Update(plain_, text_);
        encryptor_->Finish(text_);
        next_.Update(text_);
        if (carriageReturn_)
            next_.Update(AsBytes("\r"));
        decryptor_.reset();
        plainCheck_.reset();
        encryptor_.reset();
    }
    plain_.clear();
    place_ = TPlace::Blank;
    carriageReturn_ = false;
}

} // namespace tavo::cli
