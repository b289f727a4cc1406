// SPDX-License-Identifier: MIT
#include "scan/text_scanner.h"

#include "codepage/code_page.h"
#include "crypt/wipe.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavo::scan {

namespace {

// Finds sealed texts, a tag in braces with a body behind it, and old-format ones, bare Base64
// whose final block unmasks to a valid frame, in a stream that comes in pieces. Three lanes, one
// for bytes and two for UTF-16, share ScanCharacters, which picks out runs; EndRun splits them and
// TakeRun judges them. Finds wait in pending until CountLines sets their lines and Deliver passes
// them on. Open runs and tags stay in their lane between pieces, so Update needs the pieces in
// order and Finish comes last.
constexpr std::uint8_t kAlphabet = 1;
constexpr std::uint8_t kPad = 2;
// What a UTF-16 lane sees for a code unit that is no ASCII character.
constexpr std::uint8_t kNoCharacter = 1;

// The scan asks only whether a class is nonzero, so "=" continues a run just as a letter does;
// EndRun and AddToOverlong split at it later.
constexpr std::array<std::uint8_t, 256> MakeClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 'A'; c <= 'Z'; ++c)
        classes[c] = kAlphabet;
    for (int c = 'a'; c <= 'z'; ++c)
        classes[c] = kAlphabet;
    for (int c = '0'; c <= '9'; ++c)
        classes[c] = kAlphabet;
    classes['+'] = classes['/'] = kAlphabet;
    classes['='] = kPad;
    return classes;
}
constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

constexpr std::array<std::int8_t, 256> MakeValues() {
    std::array<std::int8_t, 256> values{};
    // -1 marks bytes outside the alphabet. "=" has no value either, so the decoders handle it
    // before they look here.
    values.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int at = 0; at < 64; ++at)
        values[static_cast<unsigned char>(alphabet[at])] = static_cast<std::int8_t>(at);
    return values;
}
constexpr std::array<std::int8_t, 256> kValues = MakeValues();

// Kept at the start and the end of a run too long to keep whole: the key id of a
// sealed text, the final block of an old-format one.
constexpr std::size_t kEdge = 16;

// Bit i: whether characters[i] is a Base64 character or "=", and whether it is "{".
void ClassWord(const std::uint8_t* characters, std::uint64_t& classes, std::uint64_t& braces) {
    classes = braces = 0;
#if defined(__SSE2__)
    // SSE2 compares bytes as signed only, so the range is moved to start at -128. For 'A' and 26,
    // 'C' becomes -126, below -102 and inside; '[' becomes exactly -102 and '@' becomes 127, both
    // outside.
    const auto below = [](__m128i bytes, char from, int count) {
        // bytes - from, as signed bytes from -128 up, below -128 + count.
        const __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - from)));
        return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + count)));
    };
    // Each part fills 16 bits of the words: character 35 is byte 3 of part 2 and lands in bit 35.
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(characters + 16 * part));
        __m128i in = _mm_or_si128(below(bytes, 'A', 26), below(bytes, 'a', 26));
        in = _mm_or_si128(in, below(bytes, '0', 10));
        in = _mm_or_si128(in, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')));
        in = _mm_or_si128(in, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')));
        in = _mm_or_si128(in, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')));
        classes |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(in)))
                   << (16 * part);
        braces |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(
                      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('{')))))
                  << (16 * part);
    }
#else
    for (unsigned at = 0; at < 64; ++at) {
        classes |= std::uint64_t{kClasses[characters[at]] != 0} << at;
        braces |= std::uint64_t{characters[at] == '{'} << at;
    }
#endif
}

// Tab, LF and CR belong to text. Bytes from 0x80 up pass here, as their meaning depends on the
// code page; Check looks at what they convert to.
bool IsControlByte(std::uint8_t byte) {
    return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
}

// A text in the code page, checked in pieces.
class TTextCheck {
  public:
    explicit TTextCheck(const std::string& codePage) : converter_(codePage) {}
    // The whole capacity is wiped, since the buffer may hold more than the string's present size.
    ~TTextCheck() { SecureWipe(utf8_.data(), utf8_.capacity()); }
    void Update(std::span<const std::uint8_t> plain) {
        // One bad piece decides the matter: sound_ is never set back to true, and later pieces are
        // not converted.
        if (!sound_)
            return;
        if (std::any_of(plain.begin(), plain.end(), IsControlByte)) {
            sound_ = false;
            return;
        }
        converter_.Update(AsText(plain), utf8_);
        Check();
    }
    bool Finish() {
        // The converter may still hold the start of a character; finishing it shows whether the
        // text was cut in the middle of one.
        if (sound_) {
            converter_.Finish(utf8_);
            Check();
        }
        return sound_;
    }

  private:
    void Check() {
        if (converter_.Replaced())
            sound_ = false;
        // C1 controls, which single-byte code pages give for 0x80 to 0x9F.
        for (std::size_t at = utf8_.find('\xC2'); at != std::string::npos && at + 1 < utf8_.size();
             at = utf8_.find('\xC2', at + 1))
            if (static_cast<unsigned char>(utf8_[at + 1]) < 0xA0)
                sound_ = false;
        // The converter gives whole characters: nothing is held for the next piece.
        SecureWipe(utf8_.data(), utf8_.size());
        // The emptied string is ready for the next piece, so memory stays bounded by the piece and
        // not by the text.
        utf8_.clear();
    }
    TCodePageToUtf8 converter_;
    std::string utf8_;
    bool sound_ = true;
};

// Base64 characters to the old format's plain bytes under a mask, in pieces.
class TLegacyReader {
  public:
    // mask is kept by reference and must outlive the reader. plainBytes is the count of data
    // bytes, without the filling of the final block.
    TLegacyReader(const std::array<std::uint8_t, 8>& mask, std::uint64_t plainBytes,
                  const std::string& codePage)
        : mask_(mask), left_(plainBytes), check_(codePage) {}
    ~TLegacyReader() {
        SecureWipeObject(block_);
        SecureWipeObject(group_);
    }
    void Take(std::uint8_t character) {
        if (character == '=')
            return; // only at the end, where the bytes it stands for are not data
        // The character must be in the alphabet: any other would store -1 as 255 and spoil the
        // neighbouring bits of the group.
        group_[inGroup_++] = static_cast<std::uint8_t>(kValues[character]);
        if (inGroup_ < 4)
            return;
        inGroup_ = 0;
        // Four 6-bit values make three bytes: "TWFu" is 19, 22, 5 and 46, which gives 0x4D616E,
        // the bytes 0x4D, 0x61 and 0x6E.
        const std::uint32_t bits = (std::uint32_t{group_[0]} << 18) |
                                   (std::uint32_t{group_[1]} << 12) |
                                   (std::uint32_t{group_[2]} << 6) | group_[3];
        TakeByte(static_cast<std::uint8_t>(bits >> 16));
        TakeByte(static_cast<std::uint8_t>(bits >> 8));
        TakeByte(static_cast<std::uint8_t>(bits));
    }
    bool Finish() {
        // A last group of two or three characters and its padding.
        if (inGroup_ >= 2) {
            // Two characters hold one whole byte and three hold two; the bits left over are
            // dropped.
            const std::uint32_t bits = (std::uint32_t{group_[0]} << 18) |
                                       (std::uint32_t{group_[1]} << 12) |
                                       (inGroup_ > 2 ? std::uint32_t{group_[2]} << 6 : 0);
            TakeByte(static_cast<std::uint8_t>(bits >> 16));
            if (inGroup_ > 2)
                TakeByte(static_cast<std::uint8_t>(bits >> 8));
        }
        if (inBlock_ > 0)
            Flush();
        return check_.Finish();
    }

  private:
    void TakeByte(std::uint8_t byte) {
        // The mask repeats with every 8-byte block, so the place in the block alone picks the mask
        // byte.
        block_[inBlock_] = byte ^ mask_[inBlock_];
        if (++inBlock_ == 8)
            Flush();
    }
    void Flush() {
        // left_ cuts off the final block's filling and count. With 11 plain bytes the first block
        // passes 8 and the second passes 3 of its 8.
        const std::size_t data = static_cast<std::size_t>(std::min<std::uint64_t>(left_, inBlock_));
        check_.Update({block_.data(), data});
        left_ -= data;
        inBlock_ = 0;
    }
    const std::array<std::uint8_t, 8>& mask_;
    std::uint64_t left_;
    TTextCheck check_;
    std::array<std::uint8_t, 8> block_{};
    std::size_t inBlock_ = 0;
    std::array<std::uint8_t, 4> group_{};
    std::size_t inGroup_ = 0;
};

} // namespace

bool IsTextInCodePage(std::span<const std::uint8_t> plain, const std::string& codePage) {
    TTextCheck check(codePage);
    check.Update(plain);
    return check.Finish();
}

// All that outlasts one Update. Offsets count bytes from the start of the stream, while lengths of
// runs count characters; a lane's stride turns one into the other.
struct TTextScanner::TState {
    // A run of Base64 characters and "=", maybe cut by the pieces' ends.
    struct TRun {
        bool open = false;
        std::uint64_t offset = 0;
        std::uint64_t line = 0; // 0: not yet counted
        std::uint8_t before = ' ';
        // In an overlong run this grows as AddToPart takes characters in, so length - part is the
        // size of the current part.
        std::uint64_t length = 0;
        std::string kept; // the whole run, while it is no longer than kKeptRunLimit
        bool overlong = false;
        // An overlong run is taken in parts, each ending after a block of "=" (as
        // EndRun splits a kept one): where the part begins, its first and last
        // characters, and whether a "=" has come in it.
        std::uint64_t part = 0;
        // At most kEdge characters each. In a part shorter than that, both hold the same
        // characters.
        std::string head, tail;
        bool sawPad = false;
    };
    // A tag that has been seen and waits for its body. offset is that of the "{", and bodyOffset
    // is the one place where the body may start.
    struct TTag {
        bool open = false;
        bool known = false; // of the one version there is
        std::uint64_t offset = 0, lineOffset = 0, line = 0;
        std::uint64_t bodyOffset = 0;
    };
    struct TLane {
        TLayout layout = TLayout::Bytes;
        unsigned align = 0;
        unsigned stride = 1;
        // The character before the next piece, so that a run at the very start of a piece still
        // knows whether "{" came before it.
        std::uint8_t last = ' ';
        TRun run;
        TTag tag;
        std::vector<std::uint8_t> characters; // a UTF-16 lane's, of one piece
    };
    // A line of 0 in text is filled in by CountLines from lineOffset, before Deliver.
    struct TPending {
        TFoundText text;
        std::uint64_t lineOffset;
    };

    TScanKeys keys;
    std::function<void(const TFoundText&)> found;
    TReadAgain readAgain;
    std::array<std::uint8_t, 8> mask{};
    // The bytes, and UTF-16's ASCII characters in units at even offsets: the two
    // alignments at odd offsets would see the same characters once more.
    std::array<TLane, 3> lanes;
    std::vector<TPending> pending; // found in this piece, their lines not yet counted
    std::uint64_t base = 0;        // offset of the piece
    std::uint64_t lines = 0;       // line ends before base
    // A CR is not counted at once, as an LF may follow, in UTF-16 with a zero byte between them.
    // The state lasts across pieces, so a CR LF cut in two is still one line end.
    enum class TLineEnd { None, CarriageReturn, CarriageReturnZero } lineEnd = TLineEnd::None;
    bool havePrevious = false;
    std::uint8_t previous = 0; // the last byte of the piece before

    ~TState() { SecureWipeObject(mask); }

    void Report(const TLane& lane, TFoundFormat format, std::uint64_t offset,
                std::uint64_t lineOffset, std::uint64_t line, std::optional<TSealKeyId> keyId) {
        pending.push_back({{format, lane.layout, offset, line, keyId}, lineOffset});
    }

    // A tag whose body did not follow directly is reported as malformed, and so is one still open
    // when the stream ends.
    void CloseTag(TLane& lane) {
        if (lane.tag.open)
            Report(lane, TFoundFormat::SealedMalformed, lane.tag.offset, lane.tag.lineOffset,
                   lane.tag.line, std::nullopt);
        lane.tag.open = false;
    }

    // A sub-run: Base64 characters and at most its padding at the end.
    void TakeRun(TLane& lane, std::uint64_t offset, std::uint64_t line, std::uint8_t before,
                 std::uint8_t after, std::string_view characters) {
        if (lane.tag.open) {
            // The body must touch the "}". A run that starts anywhere else closes the tag and is
            // then judged on its own.
            if (offset == lane.tag.bodyOffset) {
                TakeBody(lane, characters.substr(0, kEdge));
                return;
            }
            CloseTag(lane);
        }
        if (before == '{' && after == '}' && characters.starts_with("tavo") &&
            characters.find('=') == std::string_view::npos) {
            const std::string_view version = characters.substr(4);
            // For "{tavo1}" at offset 100 in bytes, the characters start at 101 and the body must
            // start at 101 + 6 = 107. In UTF-16 the same tag puts them at 102 and 114.
            lane.tag = {true,
                        version == kSealedTag.substr(5, 1),
                        offset - lane.stride,
                        offset,
                        line,
                        offset + (characters.size() + 1) * lane.stride};
            return;
        }
        TryLegacy(lane, offset, line, characters.size(), characters, &characters);
    }

    void TakeBody(TLane& lane, std::string_view head) {
        std::optional<TSealKeyId> keyId;
        // The first kEdge characters are enough for the key id, so a body of any length is judged
        // without being kept. An unknown version or an unreadable id makes it malformed.
        if (lane.tag.known)
            keyId = KeyIdOfSealedText(std::string(kSealedTag) + std::string(head));
        Report(lane, keyId ? TFoundFormat::Sealed : TFoundFormat::SealedMalformed, lane.tag.offset,
               lane.tag.lineOffset, lane.tag.line, keyId);
        lane.tag.open = false;
    }

    // whole: the run's characters when they are all at hand, else nullptr (tail holds its
    // last ones).
    void TryLegacy(const TLane& lane, std::uint64_t offset, std::uint64_t line,
                   std::uint64_t length, std::string_view tail, const std::string_view* whole) {
        // Base64 comes in groups of four, and a block of 8 bytes needs at least three of them.
        // Without the old key there is no mask to test with.
        if (!keys.legacyKey || length % 4 != 0 || length < 12)
            return;
        const std::size_t pads = tail.ends_with("==") ? 2 : tail.ends_with('=') ? 1 : 0;
        if (tail.ends_with("===") || length / 4 * 3 < pads + 8)
            return;
        // 44 characters with one "=" give 33 - 1 = 32 bytes, four blocks, and go on. 16 characters
        // without padding give 12 bytes and are dropped.
        const std::uint64_t bytes = length / 4 * 3 - pads;
        if (bytes % 8 != 0)
            return;
        // The final block: the last 8 of the bytes the last four groups (or three) give.
        const std::string_view last = tail.substr(tail.size() - (length == 12 ? 12 : 16));
        std::array<std::uint8_t, 12> decoded{};
        std::size_t count = 0;
        for (std::size_t group = 0; group < last.size(); group += 4) {
            std::uint32_t bits = 0;
            for (std::size_t at = 0; at < 4; ++at) {
                const char character = last[group + at];
                bits = (bits << 6) |
                       (character == '=' ? 0u
                                         : static_cast<std::uint32_t>(
                                               kValues[static_cast<unsigned char>(character)]));
            }
            for (int shift = 16; shift >= 0; shift -= 8)
                decoded[count++] = static_cast<std::uint8_t>(bits >> shift);
        }
        // A "=" was decoded as zero bits, so the bytes it stands for are taken off again. 12
        // characters with one "=" leave 9 - 1 = 8 bytes, just one block.
        count -= pads;
        std::array<std::uint8_t, 8> block;
        // Each block is masked alike, so the last can be tested without the others. This cheap
        // test spares most chance runs the full reading below.
        for (std::size_t at = 0; at < 8; ++at)
            block[at] = decoded[count - 8 + at] ^ mask[at];
        const std::uint8_t data = block[7];
        // The last byte tells how many data bytes the block has, and the bytes between must be
        // zero: for 3, bytes 3 to 6 are checked.
        const bool framed =
            data == 8 || (data < 8 && std::all_of(block.begin() + data, block.begin() + 7,
                                                  [](std::uint8_t byte) { return byte == 0; }));
        SecureWipeObject(block);
        SecureWipeObject(decoded);
        if (!framed)
            return;
        // 32 bytes whose last block holds 3 data bytes make 32 - 8 + 3 = 27 plain bytes.
        const std::uint64_t plainBytes = bytes - 8 + data;
        bool text = false;
        // The frame alone may fit by chance, so the whole text must also read as text in the code
        // page.
        if (whole) {
            TLegacyReader reader(mask, plainBytes, keys.codePage);
            for (const char character : *whole)
                reader.Take(static_cast<std::uint8_t>(character));
            text = reader.Finish();
        } else {
            text = ReadAgain(lane, offset, length, plainBytes);
        }
        // A framed run that is not text is reported only if the keys ask for it; its line is
        // counted from its own offset.
        if (text || keys.reportNotTexts)
            pending.push_back({{text ? TFoundFormat::Legacy : TFoundFormat::LegacyNotText,
                                lane.layout, offset, line, std::nullopt},
                               offset});
    }

    // A run too long to keep, read again from its source.
    bool ReadAgain(const TLane& lane, std::uint64_t offset, std::uint64_t length,
                   std::uint64_t plainBytes) {
        // Unread, it is counted: a retire refused on it loses nothing.
        if (!readAgain)
            return true;
        TLegacyReader reader(mask, plainBytes, keys.codePage);
        // Counts characters, not bytes: in UTF-16 it falls by one for every two bytes read.
        std::uint64_t left = length;
        // The first byte of a UTF-16 unit, kept outside the callback because a unit may be cut
        // between two calls. The low byte is the first in little endian and the second in big
        // endian.
        std::optional<std::uint8_t> held;
        const bool read = readAgain(offset, [&](std::span<const std::uint8_t> bytes) {
            for (const std::uint8_t byte : bytes) {
                if (lane.stride == 1) {
                    reader.Take(byte);
                } else if (!held) {
                    held = byte;
                    continue;
                } else {
                    reader.Take(lane.layout == TLayout::Utf16LE ? *held : byte);
                    held.reset();
                }
                // All characters are in: false asks the source to stop, as what follows is not
                // part of the run.
                if (--left == 0)
                    return false;
            }
            return true;
        });
        // A failed read, or one that ends before all characters have come, counts as text just as
        // a missing source does. Only a complete reading can rule it out.
        return !read || left > 0 || reader.Finish();
    }

    void EndRun(TLane& lane, std::uint64_t offset, std::uint64_t line, std::uint8_t before,
                std::uint8_t after, std::string_view characters) {
        // Split after each block of "=": "Paigrtmf=HhyUJWir6u4=" is two runs.
        std::size_t start = 0;
        // In the example, "Password=" has 9 characters, no multiple of four, and is dropped. The
        // second part starts 9 characters on and has 12, which make one block.
        while (start < characters.size()) {
            std::size_t end = characters.find('=', start);
            end = end == std::string_view::npos ? characters.size()
                                                : characters.find_first_not_of('=', end);
            if (end == std::string_view::npos)
                end = characters.size();
            // A middle part sees "=" before it and the next part's first character after it, so
            // only a part at the edge of the run can touch a brace.
            TakeRun(lane, offset + start * lane.stride, line, start == 0 ? before : '=',
                    end == characters.size() ? after : characters[end],
                    characters.substr(start, end - start));
            start = end;
        }
    }

    void EndOpenRun(TLane& lane, std::uint8_t after) {
        TRun& run = lane.run;
        // Only the flag and the strings are reset here; ScanCharacters sets the other fields when
        // it opens the next run.
        run.open = false;
        if (!run.overlong)
            EndRun(lane, run.offset, run.line, run.before, after, run.kept);
        else
            TakePart(lane);
        // Cleared last, because the views given to EndRun and TakePart point into these strings.
        run.kept.clear();
        run.head.clear();
        run.tail.clear();
    }

    // The part of an overlong run that has ended: a tag's body, or an old-format
    // text to try, read again from its source.
    void TakePart(TLane& lane) {
        const TRun& run = lane.run;
        // part counts characters from the start of the run, so it is scaled by the stride before
        // it is added to the byte offset.
        const std::uint64_t offset = run.offset + run.part * lane.stride;
        if (lane.tag.open && offset == lane.tag.bodyOffset) {
            TakeBody(lane, run.head);
            return;
        }
        CloseTag(lane);
        // The tail is enough to test the frame. nullptr says that the characters are not at hand,
        // so a framed part is read again from its source.
        TryLegacy(lane, offset, run.line, run.length - run.part, run.tail, nullptr);
    }

    void AddToPart(TRun& run, std::string_view characters) {
        const std::uint64_t inPart = run.length - run.part;
        // The head is filled only until it has kEdge characters, however small the pieces are that
        // bring them.
        if (inPart < kEdge)
            run.head += characters.substr(0, static_cast<std::size_t>(kEdge - inPart));
        run.tail += characters;
        if (run.tail.size() > kEdge)
            run.tail.erase(0, run.tail.size() - kEdge);
        run.length += characters.size();
    }

    // Characters of an overlong run: "KEY=" before a long text ends a part.
    void AddToOverlong(TLane& lane, std::string_view characters) {
        TRun& run = lane.run;
        std::size_t from = 0;
        for (std::size_t at = 0; at < characters.size(); ++at) {
            if (characters[at] == '=') {
                run.sawPad = true;
            } else if (run.sawPad) {
                // The characters up to here close the old part, so they must be added before
                // TakePart uses its length and tail. For "KEY=" the part ends after 4 characters
                // and the next one starts at 4.
                AddToPart(run, characters.substr(from, at - from));
                TakePart(lane);
                run.part = run.length;
                run.head.clear();
                run.tail.clear();
                run.sawPad = false;
                from = at;
            }
        }
        AddToPart(run, characters.substr(from));
    }

    void Extend(TLane& lane, std::string_view characters) {
        TRun& run = lane.run;
        // The limit is on the characters kept: a run that just reaches it is still whole, and the
        // next character makes it overlong.
        if (!run.overlong && run.kept.size() + characters.size() <= kKeptRunLimit) {
            run.kept += characters;
            run.length += characters.size();
            return;
        }
        if (!run.overlong) {
            run.overlong = true;
            const std::string kept = std::move(run.kept);
            run.kept = std::string();
            // The kept characters go through AddToOverlong from the beginning, which counts them
            // again and finds the parts already in them; without the reset they would count twice.
            run.length = run.part = 0;
            run.sawPad = false;
            AddToOverlong(lane, kept);
        }
        AddToOverlong(lane, characters);
    }

    // Where a run worth a look may start: 12 Base64 characters in a row (no old-format
    // text is shorter), or a Base64 character after "{" (a tag).
    std::vector<std::uint64_t> classBits, interest, scratch;
    // braceBefore: the character before these is "{".
    void FindInterest(const std::uint8_t* characters, std::size_t size, bool braceBefore) {
        // One word more than the whole blocks need, for the rest of the characters, and below one
        // more that stays zero, so that shifted may always read word + 1.
        const std::size_t words = size / 64 + 1;
        classBits.assign(words + 1, 0);
        interest.assign(words + 1, 0);
        scratch.assign(words + 1, 0);
        std::uint64_t* braces = scratch.data();
        for (std::size_t word = 0; word < size / 64; ++word)
            ClassWord(characters + 64 * word, classBits[word], braces[word]);
        // ClassWord reads 64 characters at a time, so the last incomplete block is done one by one
        // and nothing beyond size is read.
        for (std::size_t at = size / 64 * 64; at < size; ++at) {
            classBits[at / 64] |= std::uint64_t{kClasses[characters[at]] != 0} << (at % 64);
            braces[at / 64] |= std::uint64_t{characters[at] == '{'} << (at % 64);
        }
        // Bit i of the result: bits i to i + width - 1 all set, by doubling.
        std::uint64_t previousBrace = braceBefore ? std::uint64_t{1} << 63 : 0;
        for (std::size_t word = 0; word < words; ++word) {
            const std::uint64_t brace = braces[word];
            // The brace bits move up by one to mark the character after "{", and bit 63 carries
            // into the next word. "{t" at 0 sets brace bit 0 and class bit 1, which makes bit 1 of
            // interest.
            interest[word] = ((brace << 1) | (previousBrace >> 63)) & classBits[word];
            previousBrace = brace;
        }
        const auto shifted = [](const std::vector<std::uint64_t>& bits, std::size_t word,
                                unsigned by) {
            return (bits[word] >> by) | (bits[word + 1] << (64 - by));
        };
        // This reuses the memory of the brace bits, so the loop above must have finished with
        // them.
        std::vector<std::uint64_t>& run2 = scratch;
        for (std::size_t word = 0; word < words; ++word)
            run2[word] = classBits[word] & shifted(classBits, word, 1);
        run2[words] = 0;
        std::vector<std::uint64_t> run4(words + 1, 0), run8(words + 1, 0);
        for (std::size_t word = 0; word < words; ++word)
            run4[word] = run2[word] & shifted(run2, word, 2);
        for (std::size_t word = 0; word < words; ++word)
            run8[word] = run4[word] & shifted(run4, word, 4);
        // Eight in a row from i and four more from i + 8 make 12. A run from bit 60 to 71 is found
        // at bit 60, as shifted brings in the next word's bits.
        for (std::size_t word = 0; word < words; ++word)
            interest[word] |= run8[word] & shifted(run4, word, 8);
    }
    // The first place at or after from where interest is set, or size.
    std::size_t NextInterest(std::size_t from, std::size_t size) const {
        std::size_t word = from / 64;
        // Bits below from are masked out in the first word only; the later words lie wholly after
        // it.
        std::uint64_t bits = interest[word] & (~std::uint64_t{0} << (from % 64));
        while (bits == 0) {
            if (++word * 64 >= size)
                return size;
            bits = interest[word];
        }
        return std::min(size, word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
    }

    // firstOffset is the stream offset of characters[0]. The characters are a piece's bytes or the
    // units of a UTF-16 lane reduced to one byte each.
    void ScanCharacters(TLane& lane, const std::uint8_t* characters, std::size_t size,
                        std::uint64_t firstOffset) {
        const auto text = [&](std::size_t from, std::size_t to) {
            return std::string_view(reinterpret_cast<const char*>(characters) + from, to - from);
        };
        std::size_t at = 0;
        // A run left open by the piece before goes on here, even when this piece adds nothing to
        // it but the character that ends it.
        if (lane.run.open) {
            std::size_t end = 0;
            while (end < size && kClasses[characters[end]] != 0)
                ++end;
            Extend(lane, text(0, end));
            // The run may reach further still, so it stays open and there is nothing else in this
            // piece to look at.
            if (end == size) {
                if (size > 0)
                    lane.last = characters[size - 1];
                return;
            }
            EndOpenRun(lane, characters[end]);
            at = end;
        }
        // Interest is numbered from at, hence origin below. lane.last counts only if nothing of
        // this piece has been used up.
        FindInterest(characters + at, size - at, at == 0 && lane.last == '{');
        const std::size_t origin = at;
        // The run that reaches the end, which the next piece may go on.
        std::size_t tail = size;
        while (tail > at && kClasses[characters[tail - 1]] != 0)
            --tail;
        for (;;) {
            // With a tag open nothing may be skipped: the next run, however short, is its body or
            // closes it. Otherwise the scan jumps to the next interesting place or to the run at
            // the end, whichever comes first.
            if (!lane.tag.open && at < size) {
                std::size_t next =
                    std::min(origin + NextInterest(at - origin, size - origin), tail);
                if (next >= size)
                    break;
                while (next > at && kClasses[characters[next - 1]] != 0)
                    --next;
                at = next;
            }
            while (at < size && kClasses[characters[at]] == 0)
                ++at;
            if (at == size)
                break;
            std::size_t end = at;
            while (end < size && kClasses[characters[end]] != 0)
                ++end;
            const std::uint8_t before = at > 0 ? characters[at - 1] : lane.last;
            // Most runs are words: too short for an old-format text, and no tag.
            if (end - at < 12 && end < size && before != '{' && !lane.tag.open) {
                at = end;
                continue;
            }
            const std::uint64_t offset = firstOffset + at * lane.stride;
            // The run touches the end, so even a short one is kept: the next piece may make it
            // long enough, or a tag.
            if (end == size) {
                lane.run.open = true;
                lane.run.offset = offset;
                // 0 has CountLines set the line at the end of this piece, while the bytes before
                // the run are still at hand.
                lane.run.line = 0;
                lane.run.before = before;
                lane.run.length = 0;
                lane.run.overlong = false;
                lane.run.part = 0;
                lane.run.sawPad = false;
                Extend(lane, text(at, end));
                break;
            }
            EndRun(lane, offset, 0, before, characters[end], text(at, end));
            at = end;
        }
        if (size > 0)
            lane.last = characters[size - 1];
    }

    void ScanUtf16(TLane& lane, std::span<const std::uint8_t> bytes, bool hasZero) {
        // An ASCII character in UTF-16 needs a zero byte. A piece without one can be skipped,
        // unless a run or tag is open and must be ended or the byte before was a zero that starts
        // a unit here.
        const bool busy = lane.run.open || lane.tag.open;
        if (!hasZero && !busy && !(havePrevious && previous == 0)) {
            lane.last = kNoCharacter;
            return;
        }
        // Units start at offsets align + 2k; one may begin with the last byte before.
        std::uint64_t unit = base;
        // After pieces of 5 bytes in all, base is 5 and the next unit starts at 4, with the
        // previous byte as its first half.
        if ((base + lane.align) % 2 != 0)
            unit = havePrevious ? base - 1 : base + 1;
        const std::uint64_t firstUnit = unit;
        // Only whole units count. A byte left over at the end is not lost: the next piece finds it
        // in previous.
        const std::size_t units = unit + 1 < base + bytes.size()
                                      ? static_cast<std::size_t>((base + bytes.size() - unit) / 2)
                                      : 0;
        lane.characters.resize(units);
        const bool little = lane.layout == TLayout::Utf16LE;
        std::size_t at = 0;
        // The one unit that lies across the border is put together by hand; the loops below then
        // start at the second byte of the piece.
        if (unit < base) {
            const std::uint8_t low = little ? previous : bytes[0];
            const std::uint8_t high = little ? bytes[0] : previous;
            lane.characters[at++] = high == 0 && low < 0x80 ? low : kNoCharacter;
        }
        const std::uint8_t* pair = bytes.data() + (unit < base ? 1 : 0);
        std::uint8_t* out = lane.characters.data();
#if defined(__SSE2__)
        // Eight units at a time: a unit below 0x80 is its character.
        const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i none = _mm_set1_epi16(kNoCharacter);
        for (; at + 8 <= units; at += 8, pair += 16) {
            __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair));
            // Big endian units are swapped to the processor's order, so that the test for values
            // below 0x80 is the same for both.
            if (!little)
                values = _mm_or_si128(_mm_slli_epi16(values, 8), _mm_srli_epi16(values, 8));
            const __m128i ascii =
                _mm_cmpeq_epi16(_mm_and_si128(values, notAscii), _mm_setzero_si128());
            // Other units become kNoCharacter, so each value is below 0x80 and the packing to
            // bytes leaves it unchanged.
            const __m128i characters =
                _mm_or_si128(_mm_and_si128(ascii, values), _mm_andnot_si128(ascii, none));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at),
                             _mm_packus_epi16(characters, characters));
        }
#endif
        const std::size_t lowAt = little ? 0 : 1;
        for (; at < units; ++at, pair += 2) {
            const std::uint8_t low = pair[lowAt], high = pair[1 - lowAt];
            out[at] = high == 0 && low < 0x80 ? low : kNoCharacter;
        }
        ScanCharacters(lane, lane.characters.data(), units, firstUnit);
    }

    // The line of each text found in this piece, and of each run still open.
    void CountLines(std::span<const std::uint8_t> bytes) {
        // The pointers lead into pending and lanes, so neither may grow or move before the loop
        // below has written through them.
        std::vector<std::pair<std::uint64_t, std::uint64_t*>> wanted;
        for (TPending& found : pending)
            if (found.text.line == 0)
                wanted.emplace_back(found.lineOffset, &found.text.line);
        // Runs and tags still open get their line now, as the bytes before them will be gone when
        // they end.
        for (TLane& lane : lanes) {
            if (lane.run.open && lane.run.line == 0)
                wanted.emplace_back(lane.run.offset, &lane.run.line);
            if (lane.tag.open && lane.tag.line == 0)
                wanted.emplace_back(lane.tag.lineOffset, &lane.tag.line);
        }
        // In order of offset, a single pass over the piece serves all of them, as advance only
        // moves forward.
        std::sort(wanted.begin(), wanted.end());
        std::size_t at = 0;
        // Without a CR here or one pending from before, line ends are just LFs and can be counted
        // in bulk.
        const bool noCarriageReturn =
            std::memchr(bytes.data(), '\r', bytes.size()) == nullptr && lineEnd == TLineEnd::None;
        const auto advance = [&](std::size_t to) {
            if (noCarriageReturn) {
                lines += static_cast<std::uint64_t>(
                    std::count(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               bytes.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
                at = to;
                return;
            }
            while (at < to) {
                // With no CR pending, all LFs before the next CR are line ends of their own.
                if (lineEnd == TLineEnd::None) {
                    // LFs up to the next CR, which the bytes after it decide.
                    const void* found = std::memchr(bytes.data() + at, '\r', to - at);
                    const std::size_t next =
                        found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) -
                                                         bytes.data())
                              : to;
                    lines += static_cast<std::uint64_t>(
                        std::count(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(next), '\n'));
                    at = next;
                    if (at < to) {
                        lineEnd = TLineEnd::CarriageReturn;
                        ++at;
                    }
                    continue;
                }
                const std::uint8_t byte = bytes[at];
                // The zero may be the other half of a UTF-16 CR or the first half of the LF after
                // it, so the decision waits one byte more.
                if (lineEnd == TLineEnd::CarriageReturn && byte == 0) {
                    lineEnd = TLineEnd::CarriageReturnZero;
                    ++at;
                    continue;
                }
                // The pending CR is settled here in any case. If the byte is no LF, at stays where
                // it is, so that a second CR is met again and counted for itself.
                lineEnd = TLineEnd::None;
                if (byte == '\n') {
                    ++lines; // CR LF: one line end
                    ++at;
                    continue;
                }
                ++lines; // a lone CR; the byte after it is read as any other
            }
        };
        for (const auto& [offset, line] : wanted) {
            // A UTF-16 run may start at base - 1, with the byte of the piece before; it is then
            // counted as if at base.
            advance(static_cast<std::size_t>(std::max(offset, base) - base));
            *line = 1 + lines + (lineEnd != TLineEnd::None ? 1 : 0);
        }
        // The rest of the piece must be counted too, since lines has to hold all line ends before
        // the next base.
        advance(bytes.size());
    }

    void Deliver() {
        // The lanes were scanned one after another, so their finds are mixed here. The order holds
        // within one delivery.
        std::sort(pending.begin(), pending.end(), [](const TPending& a, const TPending& b) {
            return a.text.offset < b.text.offset;
        });
        for (const TPending& text : pending)
            found(text.text);
        pending.clear();
    }
};

TTextScanner::TTextScanner(const TScanKeys& keys, std::function<void(const TFoundText&)> found,
                           TReadAgain readAgain)
    : state_(std::make_unique<TState>()) {
    state_->keys = keys;
    state_->found = std::move(found);
    state_->readAgain = std::move(readAgain);
    // Without the old key the mask stays zero and is not used, as TryLegacy returns before it.
    if (keys.legacyKey) {
        TCipherContext context;
        ExpandCipherKey(*keys.legacyKey, context);
        std::uint64_t mask = BlockMask(context, false);
        std::memcpy(state_->mask.data(), &mask, sizeof mask);
        // The state has its own copy, which its destructor wipes; the local one is wiped here.
        SecureWipeObject(mask);
    }
    const std::array<std::pair<TLayout, unsigned>, 3> lanes = {
        {{TLayout::Bytes, 0}, {TLayout::Utf16LE, 0}, {TLayout::Utf16BE, 0}}};
    for (std::size_t at = 0; at < lanes.size(); ++at) {
        state_->lanes[at].layout = lanes[at].first;
        state_->lanes[at].align = lanes[at].second;
        // Only the first lane reads bytes; in the others a character takes two.
        state_->lanes[at].stride = at == 0 ? 1 : 2;
    }
}

TTextScanner::~TTextScanner() = default;

void TTextScanner::Update(std::span<const std::uint8_t> bytes) {
    // An empty piece changes nothing; below, bytes.back() needs at least one byte.
    if (bytes.empty())
        return;
    TState& state = *state_;
    state.ScanCharacters(state.lanes[0], bytes.data(), bytes.size(), state.base);
    // Searched once for both UTF-16 lanes, which mostly have nothing to do in plain byte texts.
    const bool hasZero = std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
    for (std::size_t lane = 1; lane < state.lanes.size(); ++lane)
        state.ScanUtf16(state.lanes[lane], bytes, hasZero);
    // Lines come after all lanes, which fill pending, and before Deliver, which hands out and
    // empties it.
    state.CountLines(bytes);
    state.Deliver();
    // previous and base change last, because the lanes and the line count still need the values
    // from before this piece.
    state.previous = bytes.back();
    state.havePrevious = true;
    state.base += bytes.size();
}

void TTextScanner::Finish() {
    TState& state = *state_;
    // The space given as the character after means that a run cut off by the end is no tag, since
    // that needs "}". The run is ended first, as it may be the body of the open tag, which would
    // otherwise be reported as malformed.
    for (TState::TLane& lane : state.lanes) {
        if (lane.run.open)
            state.EndOpenRun(lane, ' ');
        state.CloseTag(lane);
    }
    // Their lines were counted when the last piece ended.
    state.Deliver();
}

} // namespace tavo::scan
