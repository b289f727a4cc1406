// SPDX-License-Identifier: MIT
#include "codepage/code_page.h"

#include "i18n/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace tavo {

namespace {

// Spelled as its UTF-8 bytes because it is appended straight to UTF-8 output.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD"; // U+FFFD

// The code point of the UTF-8 sequence at the start of text, or -1 when it is not
// a valid one. Only for naming a character in a message.
long DecodeUtf8(std::string_view text) noexcept {
    if (text.empty())
        return -1;
    const auto lead = static_cast<unsigned char>(text[0]);
    // The high bits of the lead byte give the length: E4 is 1110 0100, and shifted right by 4 it
    // is 14, so 3 bytes. A continuation byte (80 to BF) or one from F8 up matches nothing and
    // gives 0.
    int length = lead < 0x80         ? 1
                 : (lead >> 5) == 6  ? 2
                 : (lead >> 4) == 14 ? 3
                 : (lead >> 3) == 30 ? 4
                                     : 0;
    if (length == 0 || text.size() < static_cast<std::size_t>(length))
        return -1;
    // The mask keeps the payload bits of the lead, and each further byte adds six. For E4 B8 AD:
    // E4 & 0F is 4, with B8 it becomes 138, with AD 4E2D (all hexadecimal).
    long codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        if ((next >> 6) != 2)
            return -1;
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
    // below 0x80, and is refused as overlong. Surrogates and values past 10FFFF fit the bit
    // pattern but are not characters.
    static constexpr long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return -1;
    return codePoint;
}

// Converts input, appending to output; onInvalid(position) is called at an invalid
// sequence and returns how many bytes to skip. Returns the bytes left unconverted
// at the end because they are an unfinished sequence.
template <class OnInvalid>
std::size_t RunConverter(platform::TCharsetConverter& converter, std::string_view input,
                         std::string& output, bool final, OnInvalid onInvalid) {
    using TResult = platform::TCharsetConverter::TResult;
    // Convert moves the start of rest past what it has read and the start of room past what it has
    // written; everything below is worked out from what remains of the two.
    std::string_view rest = input;
    // With no input left, one more call writes what a stateful code page still owes
    // (the shift back to its initial state).
    bool flushed = false;
    while (!rest.empty() || (final && !flushed)) {
        const std::size_t start = output.size();
        // Four bytes for each input byte and 16 more: 10 bytes of input get 56. The 16 give the
        // flushing call some room when rest is empty. Should it still not suffice, the loop comes
        // round again.
        output.resize(start + rest.size() * 4 + 16);
        std::span<char> room(output.data() + start, output.size() - start);
        const bool flushing = rest.empty();
        const TResult result = converter.Convert(rest, room);
        // Cuts off the unused room before onInvalid is called, because callers append their
        // replacement to this same string and it must follow directly on the converted text.
        output.resize(output.size() - room.size());
        if (result == TResult::Done) {
            // Finishing the last input does not count as the flush; only a call that began with
            // nothing left does.
            flushed = flushing;
        } else if (result == TResult::OutputFull) {
            // What was written stays, and the next round makes new room behind it for the rest.
            continue;
        } else if (result == TResult::Invalid || final) {
            // With final set, an unfinished sequence is treated like an invalid one, since nothing
            // can complete it. The callback must skip at least one byte, or the loop would not
            // move on, and no more than rest holds.
            const std::size_t skip = onInvalid(input.size() - rest.size());
            rest.remove_prefix(skip);
        } else {
            return rest.size(); // an unfinished sequence, to be completed by the next piece
        }
    }
    return 0;
}

} // namespace

std::string CodePointName(char32_t codePoint) {
    // Room for "U+", the eight hexadecimal digits a 32-bit value can need, and the terminating
    // zero. At least four digits are shown: 41 becomes U+0041, 1F600 stays U+1F600.
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
    return name;
}

EUnrepresentableCharacter::EUnrepresentableCharacter(char32_t codePoint, std::size_t offset,
                                                     const std::string& codePage)
    : ECodePageException(TErrorCode::TextNotConvertible,
                         Message("the character {character} at byte offset {offset} cannot be "
                                 "represented in code page {code_page}",
                                 {{"character", CodePointName(codePoint)},
                                  {"offset", std::to_string(offset)},
                                  {"code_page", codePage}})),
      codePoint_(codePoint), offset_(offset), codePage_(codePage) {}

EInvalidUtf8::EInvalidUtf8(std::size_t offset)
    : ECodePageException(TErrorCode::TextNotConvertible,
                         Message("the input is not valid UTF-8 at byte offset {offset}",
                                 {{"offset", std::to_string(offset)}})),
      offset_(offset) {}

// codePage is given separately for the message, because it can be either side of the conversion
// and the other side is UTF-8 or the like.
TConversion::TConversion(const std::string& to, const std::string& from,
                         const std::string& codePage)
    : converter_(to, from) {
    if (!converter_.IsOpen())
        throw ECodePageException(TErrorCode::CodePageRefused,
                                 Message("unknown code page '{code_page}': iconv cannot convert it "
                                         "(see 'iconv --list' for the names it knows, for instance "
                                         "CP936 or GB18030)",
                                         {{"code_page", codePage}}));
}

template <class OnInvalid>
void TConversionPieces::Convert(std::string_view input, std::string& output, bool final,
                                OnInvalid onInvalid) {
    // Declared outside the if because input is made to point into it and is used to the end of the
    // function.
    std::string joined;
    if (!held_.empty()) {
        joined = held_ + std::string(input);
        input = joined;
    }
    // Positions are relative to the joined input, and offset_ is still where its first byte stood
    // in all input, so their sum is the offset to report. This is why offset_ moves on only
    // afterwards.
    const std::size_t left =
        RunConverter(conversion_.Converter(), input, output, final, [&](std::size_t position) {
            return onInvalid(input.substr(position), offset_ + position);
        });
    // Counts only what was used up. With the pieces E4 B8 and AD 41 in UTF-8, the first call holds
    // two bytes and leaves offset_ at 0; the second converts all four joined bytes and sets it to
    // 4.
    offset_ += input.size() - left;
    // After a final call nothing is left over, so held_ becomes empty.
    held_ = std::string(input.substr(input.size() - left));
}

TUtf8ToCodePage::TUtf8ToCodePage(const std::string& codePage)
    : codePage_(codePage), pieces_(codePage, "UTF-8", codePage) {}

void TUtf8ToCodePage::Convert(std::string_view input, std::string& bytes, bool final) {
    pieces_.Convert(
        input, bytes, final, [&](std::string_view rest, std::size_t offset) -> std::size_t {
            // iconv reports both faults alike, so the input is decoded here to tell them apart:
            // bytes that form no character are the input's fault, while a valid character is one
            // the code page lacks.
            const long codePoint = DecodeUtf8(rest);
            if (codePoint < 0)
                throw EInvalidUtf8(offset);
            throw EUnrepresentableCharacter(static_cast<char32_t>(codePoint), offset, codePage_);
        });
}

void TUtf8ToCodePage::Update(std::string_view utf8, std::string& bytes) {
    Convert(utf8, bytes, false);
}

// To be called after the last Update. A UTF-8 sequence cut off at the end of the text is only held
// until then, and throws EInvalidUtf8 here.
void TUtf8ToCodePage::Finish(std::string& bytes) {
    Convert({}, bytes, true);
}

TCodePageToUtf8::TCodePageToUtf8(const std::string& codePage)
    : pieces_("UTF-8", codePage, codePage) {}

void TCodePageToUtf8::Convert(std::string_view input, std::string& utf8, bool final) {
    // Only the first offset is kept. One byte is skipped and the conversion tried again from the
    // next, so two bad bytes at 7 and 8 give two replacement characters and a first offset of 7.
    pieces_.Convert(input, utf8, final, [&](std::string_view, std::size_t offset) {
        if (!replaced_)
            firstInvalid_ = offset;
        replaced_ = true;
        utf8.append(kReplacementCharacter);
        return std::size_t{1};
    });
}

void TCodePageToUtf8::Update(std::string_view bytes, std::string& utf8) {
    Convert(bytes, utf8, false);
}

// Half of a double-byte character at the end becomes a replacement here, so Replaced() gives its
// full answer only after this call.
void TCodePageToUtf8::Finish(std::string& utf8) {
    Convert({}, utf8, true);
}

namespace {

// The strict direction: the first character that does not fit throws, and the bytes converted so
// far are dropped with the local string.
std::string ConvertToCodePage(std::string_view utf8, const std::string& codePage) {
    TUtf8ToCodePage converter(codePage);
    std::string bytes;
    converter.Update(utf8, bytes);
    converter.Finish(bytes);
    return bytes;
}

TDecodedText ConvertFromCodePage(std::string_view bytes, const std::string& codePage) {
    TCodePageToUtf8 converter(codePage);
    TDecodedText decoded;
    converter.Update(bytes, decoded.utf8);
    converter.Finish(decoded.utf8);
    decoded.replaced = converter.Replaced();
    return decoded;
}

} // namespace

std::string Utf8ToCodePageReplacing(std::string_view utf8, const std::string& codePage) {
    // Works on the pieces directly, since TUtf8ToCodePage would throw at the first character the
    // code page lacks.
    TConversionPieces pieces(codePage, "UTF-8", codePage);
    std::string bytes;
    // Called once with final set, as the whole text is at hand; a sequence cut off at its end is
    // therefore replaced as well, not held.
    pieces.Convert(utf8, bytes, true, [&](std::string_view rest, std::size_t) -> std::size_t {
        bytes.push_back('?');
        const long codePoint = DecodeUtf8(rest);
        // The skip is the length of the character in UTF-8, so U+4E2D gives one '?' for its three
        // bytes. Invalid input is skipped by the byte, one '?' for each.
        return codePoint < 0         ? 1
               : codePoint < 0x80    ? 1
               : codePoint < 0x800   ? 2
               : codePoint < 0x10000 ? 3
                                     : 4;
    });
    return bytes;
}

namespace {

// The characters every code page in use keeps as they are (CheckCodePage).
bool IsKeptAscii(char character) noexcept {
    // Leaves out the zero byte, DEL and the other control characters; a text holding one goes
    // through the real conversion.
    return (character >= ' ' && character <= '~') || character == '\t' || character == '\r' ||
           character == '\n';
}

std::string AsciiProbe() {
    // The probe is 99 bytes: these three, the 95 printable characters and a zero byte, which is
    // added with an explicit length because a plain literal would end before it.
    std::string ascii("\t\r\n", 3);
    for (char character = ' '; character <= '~'; ++character)
        ascii.push_back(character);
    return ascii + std::string(1, '\0');
}

// Throws ECodePageException when iconv cannot convert the probe at all. The answer
// is kept for the process: opening the converters costs more than a short text.
bool KeepsAscii(const std::string& codePage) {
    // Shared by all threads, so both the lookup and the insertion take the lock.
    static std::mutex guard;
    static std::map<std::string, bool, std::less<>> known;
    {
        const std::lock_guard lock(guard);
        if (const auto found = known.find(codePage); found != known.end())
            return found->second;
    }
    // Converted without the lock, so a slow conversion holds up no other thread. Two threads may
    // both do the work for one name; they reach the same answer and emplace keeps the first.
    const std::string probe = AsciiProbe();
    // Both directions have to give the probe back unchanged. UTF-16LE fails at the first, as each
    // character comes out as two bytes. A conversion that throws leaves nothing in known, so the
    // next call tries again.
    const bool keeps = ConvertToCodePage(probe, codePage) == probe &&
                       ConvertFromCodePage(probe, codePage).utf8 == probe;
    const std::lock_guard lock(guard);
    known.emplace(codePage, keeps);
    return keeps;
}

} // namespace

bool IsSameInCodePage(std::string_view text, const std::string& codePage) {
    // The cheap test of the bytes comes first, so a text with other characters does not cost a
    // probe. An empty text passes it and still depends on the code page.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return IsKeptAscii(c); }))
        return false;
    try {
        return KeepsAscii(codePage);
    } catch (const ECodePageException&) {
        return false; // the conversion itself names the fault
    }
}

std::string Utf8ToCodePage(std::string_view utf8, const std::string& codePage) {
    // Takes the short way only when both the text and the code page allow it; otherwise an unknown
    // name or an unrepresentable character throws from the conversion.
    if (IsSameInCodePage(utf8, codePage))
        return std::string(utf8);
    return ConvertToCodePage(utf8, codePage);
}

TDecodedText CodePageToUtf8(std::string_view bytes, const std::string& codePage) {
    // Nothing can have been replaced on this way, hence false. UTF-16LE never takes it, even when
    // its bytes all look like ASCII, because the code page fails the probe.
    if (IsSameInCodePage(bytes, codePage))
        return {std::string(bytes), false};
    return ConvertFromCodePage(bytes, codePage);
}

void CheckCodePage(const std::string& codePage) {
    // Always throws, so the checks below need no return after it and each can rely on the ones
    // before.
    const auto refuse = [&](const char* why) {
        throw ECodePageException(TErrorCode::CodePageRefused,
                                 Message("unusable code page '{code_page}': {reason}; use an "
                                         "ASCII-compatible one such as CP936, GB18030 or UTF-8 "
                                         "(see 'iconv --list')",
                                         {{"code_page", codePage}, {"reason", Message(why)}}));
    };
    if (codePage.empty())
        refuse(N_("the name is empty (iconv would take the locale's code page)"));
    if (codePage.find('/') != std::string::npos)
        refuse(N_("iconv options such as //TRANSLIT or //IGNORE replace or drop characters "
                  "without a word"));
    // Neither object is used further: constructing them opens the converter in each direction, and
    // throws if iconv does not know the name.
    TConversion toCodePage(codePage, "UTF-8", codePage);
    TConversion fromCodePage("UTF-8", codePage, codePage);
    // Texts are zero-terminated bytes and cipher texts are ASCII: every code page
    // in use must keep the printable ASCII characters, tab, CR and LF as they are,
    // and give a zero byte for U+0000 alone.
    try {
        if (!KeepsAscii(codePage))
            refuse(N_("it does not keep ASCII characters as they are"));
    } catch (const ECodePageException& failure) {
        // The refuse call inside the try lands here too and is passed on unchanged, as is an
        // unknown name. What remains is a probe character the code page could not take, reported
        // as the same refusal instead of as a fault in some text.
        if (failure.Code() == TErrorCode::CodePageRefused)
            throw;
        refuse(N_("it does not keep ASCII characters as they are"));
    }
}

} // namespace tavo
