// SPDX-License-Identifier: MIT
#pragma once
// recrypt's stage: cipher texts one a line, each read and written again as it
// streams past.
#include "cli/command_keys.h"
#include "cli/pipeline.h"
#include "codepage/code_page.h"
#include "crypt/exceptions.h"
#include "formats/text_formats.h"

#include <memory>
#include <optional>
#include <string>

namespace tavo::cli {

// The plain text of an old-format line in text mode must be a text in the code page:
// valid in it, and with no control character but tab, CR and LF. The old format
// cannot tell a wrong key from the right one; this is what a wrong key cannot fake.
// Update notes what it finds; Finish refuses the text for the first fault in it, so
// that a text fed in any pieces is refused for the same fault.
class TPlainTextCheck {
  public:
    TPlainTextCheck(const std::string& codePage, TText whichKey);
    void Update(std::span<const std::uint8_t> plain);
    void Finish();

  private:
    [[noreturn]] void Refuse(const TText& what) const;
    void ScanConverted();
    TCodePageToUtf8 converter_;
    std::string codePage_;
    TText whichKey_; // "the old key (--from-key-file)", for the hint
    std::string utf8_;
    std::size_t offset_ = 0;
    std::optional<std::size_t> firstControl_; // a C0 control or DEL: its byte offset
    std::uint8_t control_ = 0;
    std::optional<std::uint8_t> c1Control_; // the first C1 control the code page gives
};

// Hands on each line of its input moved to the current key in the format that the
// rule writes: a blank line as it stands; a sealed text already under the current
// key, when sealed texts are written, as it stands once it has been read whole; any
// other text decrypted and encrypted again (white space before it is kept, white
// space after it but the CR of a CR LF is not). A line that fails throws, naming
// its number.
class TRecryptLines final : public TStage {
  public:
    TRecryptLines(TCommandKeys keys, TFormatRule rule, std::optional<std::string> codePage,
                  TStage& next);
    ~TRecryptLines() override;
    void Update(std::span<const std::uint8_t> bytes) override;
    void Finish() override;

  private:
    enum class TPlace { Blank, Deciding, Kept, Moved };
    template <class Step> void Guarded(Step step);
    void TakePart(std::span<const std::uint8_t> part);
    void Decide();
    void Move(bool legacy);
    void Feed(std::span<const std::uint8_t> bytes);
    void EndLine();

    TCommandKeys keys_;
    TFormatRule rule_;
    std::optional<std::string> codePage_;
    TStage& next_;

    std::size_t number_ = 1;
    TPlace place_ = TPlace::Blank;
    std::string head_;            // the start of a sealed text, until its key id can be read
    bool carriageReturn_ = false; // the line so far ends in CR
    std::optional<TSealDecryptor> proof_; // reads a kept text whole
    std::optional<TEitherDecryptor> decryptor_;
    std::optional<TPlainTextCheck> plainCheck_;
    std::unique_ptr<TTextEncryptor> encryptor_;
    TSecureBytes plain_;
    TSecureBytes text_;
};

} // namespace tavo::cli
