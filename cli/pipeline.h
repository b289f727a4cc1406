// SPDX-License-Identifier: MIT
#pragma once
// The command line's pipelines: a source, then stages chained by one pump. Each
// stage takes bytes in Update, hands what it makes to the next one, and on Finish
// hands over the rest and finishes the next one.
#include "cli/output.h"
#include "cli/text_streams.h"
#include "codepage/code_page.h"
#include "codepage/utf8_check.h"
#include "crypt/exceptions.h"
#include "fileio/file_content.h"
#include "formats/legacy_stream.h"
#include "formats/text_formats.h"
#include "platform/file.h"
#include "platform/system.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace tavo::cli {

class TSource {
  public:
    virtual ~TSource() = default;
    // The next piece, empty at the end.
    virtual std::span<const std::uint8_t> Read() = 0;
};

class TStage {
  public:
    virtual ~TStage() = default;
    virtual void Update(std::span<const std::uint8_t> bytes) = 0;
    virtual void Finish() = 0;
};

// Feeds the whole source through the first stage, and finishes it.
void Pump(TSource& source, TStage& first);

// A text typed at the terminal: the whole input, in one piece.
class TTypedSource final : public TSource {
  public:
    explicit TTypedSource(TSecureBytes text) : text_(std::move(text)) {}
    std::span<const std::uint8_t> Read() override;

  private:
    TSecureBytes text_;
    bool done_ = false;
};

// A file, or standard input when path is empty.
class TFileSource final : public TSource {
  public:
    explicit TFileSource(const std::optional<std::filesystem::path>& path);
    std::span<const std::uint8_t> Read() override;

  private:
    TFileDescriptor descriptor_;
    TText name_;
    TSecureBytes buffer_;
};

// One final line break (LF or CR LF) is not part of a text, as with "$(...)".
class TDropFinalLineBreak final : public TStage {
  public:
    explicit TDropFinalLineBreak(TStage& next) : next_(next) {}
    void Update(std::span<const std::uint8_t> bytes) override;
    void Finish() override;

  private:
    TStage& next_;
    THeldBytes<2> held_;
    TSecureBytes joined_;
};

// Adds one line break at the end: the output's (LF, or CR LF on Windows).
class TAppendLineBreak final : public TStage {
  public:
    TAppendLineBreak(TStage& next, const char* lineBreak) : next_(next), lineBreak_(lineBreak) {}
    void Update(std::span<const std::uint8_t> bytes) override { next_.Update(bytes); }
    void Finish() override;

  private:
    TStage& next_;
    const char* lineBreak_;
};

// A text as the input stream's programs write it, to UTF-8 (TextFromStream). What is
// ASCII from the start goes on as it comes, as it reads the same either way; from
// the first other byte on, the text is held to its end, where whether it is UTF-8
// is known.
class TFromTextStream final : public TStage {
  public:
    TFromTextStream(platform::TTextStream stream, TStage& next)
        : stream_(std::move(stream)), next_(next),
          passing_(!stream_.readsMarks && NamesUtf8(stream_.codePage)) {}
    void Update(std::span<const std::uint8_t> bytes) override;
    void Finish() override;

  private:
    void ReadMark();
    // Hands bytes on; the failures of the stages after this one name the offset in
    // the input, not in the UTF-8 text they were given.
    template <class THandOver> void MappingOffsets(THandOver handOver);
    void HandOn(std::span<const std::uint8_t> bytes);
    std::size_t InputOffset(std::size_t textOffset) const;
    platform::TTextStream stream_;
    TStage& next_;
    bool passing_;            // as it comes, to the end
    bool markRead_ = false;   // the first bytes were looked at for a byte-order mark
    bool holdingAll_ = false; // a byte beyond ASCII came, or UTF-16's mark
    TMark mark_ = TMark::None;
    std::size_t handedAsIs_ = 0; // bytes after the mark handed on as they came
    TSecureBytes held_;
    // The held text once converted at the end, and from what (empty: it was UTF-8).
    TSecureBytes converted_;
    std::string convertedFrom_;
};

// UTF-8 to the output stream's encoding, in pieces: in its code page, where a
// character the code page lacks is refused, with the way to have it written
// (--utf8); a console's as it is.
class TToTextStream final : public TStage {
  public:
    TToTextStream(const platform::TTextStream& stream, TStage& next);
    ~TToTextStream() override { SecureWipe(converted_.data(), converted_.capacity()); }
    void Update(std::span<const std::uint8_t> bytes) override;
    void Finish() override;

  private:
    void Convert(std::span<const std::uint8_t> bytes, bool final);
    std::optional<TUtf8ToCodePage> converter_; // none: UTF-8 as it is
    std::string codePage_;
    TStage& next_;
    std::string converted_;
};

// UTF-8 to the code page; throws at invalid UTF-8 or a character the code page lacks.
class TToCodePage final : public TStage {
  public:
    TToCodePage(const std::string& codePage, TStage& next) : converter_(codePage), next_(next) {}
    ~TToCodePage() override { SecureWipe(converted_.data(), converted_.capacity()); }
    void Update(std::span<const std::uint8_t> bytes) override;
    void Finish() override;

  private:
    TUtf8ToCodePage converter_;
    TStage& next_;
    std::string converted_;
};

// The code page to UTF-8. From the first byte that is not valid in the code page on,
// nothing more is handed on, and Finish throws: by then the cipher text before it
// has been checked whole, so a damaged or foreign cipher text is named as such first.
class TFromCodePage final : public TStage {
  public:
    TFromCodePage(const std::string& codePage, TStage& next)
        : converter_(codePage), codePage_(codePage), next_(next) {}
    ~TFromCodePage() override { SecureWipe(converted_.data(), converted_.capacity()); }
    void Update(std::span<const std::uint8_t> bytes) override;
    void Finish() override;
    // The text's bytes, before conversion, are UTF-8 with a character beyond ASCII:
    // a text made as UTF-8 that the code page reads otherwise.
    bool AlsoReadsAsUtf8() const noexcept { return utf8_.IsUtf8() && utf8_.HasNonAscii(); }

  private:
    void Pass(bool final);
    TCodePageToUtf8 converter_;
    TUtf8Check utf8_;
    std::string codePage_;
    TStage& next_;
    std::string converted_;
};

class TEncryptStage final : public TStage {
  public:
    TEncryptStage(const TCipherKey& key, TTextFormat format, TBlankRule blankRule, TStage& next)
        : encryptor_(MakeTextEncryptor(key, format, blankRule)), next_(next) {}
    void Update(std::span<const std::uint8_t> bytes) override;
    void Finish() override;

  private:
    std::unique_ptr<TTextEncryptor> encryptor_;
    TStage& next_;
    TSecureBytes text_;
};

class TDecryptStage final : public TStage {
  public:
    TDecryptStage(const TKeyRing& keys, TFormatRule rule, TStage& next)
        : decryptor_(keys, rule), next_(next) {}
    void Update(std::span<const std::uint8_t> bytes) override;
    void Finish() override;

  private:
    TEitherDecryptor decryptor_;
    TStage& next_;
    TSecureBytes plain_;
};

// The end of every pipeline: writes, and commits on Finish.
class TOutputStage final : public TStage {
  public:
    explicit TOutputStage(TOutput& output) : output_(output) {}
    void Update(std::span<const std::uint8_t> bytes) override { output_.Write(bytes); }
    void Finish() override { output_.Commit(); }

  private:
    TOutput& output_;
};

} // namespace tavo::cli
