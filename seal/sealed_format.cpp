// SPDX-License-Identifier: MIT
#include "seal/sealed_format.h"

#include "crypt/exceptions.h"
#include "crypt/hex.h"
#include "crypt/string_transform.h"
#include "i18n/messages.h"

#include <algorithm>
#include <stdexcept>

namespace tavo {

namespace {

// Turns plain bytes into a sealed text and back, piece by piece, with libsodium's secretstream. A
// sealed text is a tag, then one unbroken run of Base64 holding the key id, the stream header and
// the encrypted chunks, the last of them padded and tagged FINAL. Both the cipher key and the key
// id are derived from the text key, so a decryptor can pick the right key by reading the id.
// Encryptor and decryptor carry unfinished groups and chunks between Update calls, and Finish must
// follow the last Update, because the final chunk is written and checked only there.
constexpr std::string_view kCipherKeyContext = "tavocrypt sealed format 2: cipher key";
// The two contexts must differ, so that the key id shown in each text is a separate hash from the
// cipher key. Changing either breaks existing texts: their id would no longer be found, or they
// would be decrypted under another key.
constexpr std::string_view kKeyIdContext = "tavocrypt sealed format 2: key id";
constexpr std::size_t kHeaderBytes = crypto_secretstream_xchacha20poly1305_HEADERBYTES;
// Each chunk grows by 17 bytes when sealed: one for the encrypted tag and 16 for the
// authenticator.
constexpr std::size_t kChunkOverhead = crypto_secretstream_xchacha20poly1305_ABYTES;
constexpr std::size_t kLongestTag = 16;
constexpr std::size_t kSliceCharacters = 4096; // of Base64, a multiple of 4

void InitialiseSodium() {
    // sodium_init() returns 1 when the library is already initialised, so only a negative result
    // is a failure and repeated calls do no harm.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
}

// Keyed BLAKE2b of a context string, out.size() bytes (16 at the least).
void DeriveFromKey(const TCipherKey& textKey, std::string_view context,
                   std::span<std::uint8_t> out) {
    // The context is the hashed message and the text key is the BLAKE2b key, so the same pair
    // gives the same bytes each time.
    crypto_generichash(out.data(), out.size(),
                       reinterpret_cast<const unsigned char*>(context.data()), context.size(),
                       textKey.data(), textKey.size());
}

// For texts that break the rules of the format; a chunk that fails authentication goes to
// Damaged() instead.
[[noreturn]] void Malformed(const TText& why) {
    throw Exception(TErrorCode::SealedMalformed,
                    Message("malformed sealed text: {reason}", {{"reason", why}}));
}

[[noreturn]] void Damaged() {
    throw Exception(TErrorCode::SealedDamaged,
                    Message("the sealed text is damaged or cut short: it fails authentication"));
}

} // namespace

TSealKeys::~TSealKeys() {
    sodium_memzero(cipherKey.data(), cipherKey.size());
}

// Runs before any other libsodium work of the encryptor and decryptor, since both get their keys
// through here, so this is where the library is initialised for them.
TSealKeys DeriveSealKeys(const TCipherKey& textKey) {
    InitialiseSodium();
    TSealKeys keys;
    DeriveFromKey(textKey, kCipherKeyContext, keys.cipherKey);
    // BLAKE2b gives 16 bytes at the least; the id is the first 8 of them.
    std::array<std::uint8_t, crypto_generichash_BYTES_MIN> id;
    DeriveFromKey(textKey, kKeyIdContext, id);
    std::copy_n(id.begin(), keys.keyId.size(), keys.keyId.begin());
    return keys;
}

std::string KeyIdText(const TCipherKey& textKey) {
    return KeyIdText(DeriveSealKeys(textKey).keyId);
}

std::string KeyIdText(const TSealKeyId& keyId) {
    return HexText(keyId);
}

// Reads the id from the start of a text without decrypting, and needs no more than the tag and the
// characters after it. The nine bytes decoded are the eight of the id and the first byte of the
// stream header, which is dropped.
std::optional<TSealKeyId> KeyIdOfSealedText(std::string_view start) noexcept {
    if (!start.starts_with(kSealedTag) || start.size() < kSealedTag.size() + kKeyIdCharacters)
        return std::nullopt;
    // Twelve characters are three whole groups: nine bytes, no padding.
    std::array<std::uint8_t, kKeyIdCharacters / 4 * 3> bytes;
    std::size_t length = 0;
    // With no end pointer given, libsodium fails on any character it cannot use. The length check
    // catches padding: twelve characters ending in one '=' decode to 8 bytes, not 9.
    if (sodium_base642bin(bytes.data(), bytes.size(), start.data() + kSealedTag.size(),
                          kKeyIdCharacters, nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != bytes.size())
        return std::nullopt;
    TSealKeyId keyId;
    std::copy_n(bytes.begin(), keyId.size(), keyId.begin());
    return keyId;
}

TSealEncryptor::TSealEncryptor(const TCipherKey& textKey, TBlankRule blankRule)
    : keys_(DeriveSealKeys(textKey)), state_{}, blankHold_(blankRule) {}

TSealEncryptor::~TSealEncryptor() {
    sodium_memzero(&state_, sizeof state_);
}

// Runs once, before the first chunk, and not in the constructor, so that a text for which nothing
// is to be written gets no tag or header.
void TSealEncryptor::Start(TSecureBytes& text) {
    started_ = true;
    std::array<std::uint8_t, kSealedKeyIdBytes + kHeaderBytes> head;
    std::copy(keys_.keyId.begin(), keys_.keyId.end(), head.begin());
    // The header is the stream's random nonce.
    crypto_secretstream_xchacha20poly1305_init_push(&state_, head.data() + kSealedKeyIdBytes,
                                                    keys_.cipherKey.data());
    text.insert(text.end(), kSealedTag.begin(), kSealedTag.end());
    // The tag goes out as it is, the head through the Base64 encoder. Its 32 bytes are no multiple
    // of three, so the last group of the head is completed by bytes of the first chunk and the
    // encoder must not be finished here.
    base64_.Update(head, text);
}

void TSealEncryptor::Push(std::span<const std::uint8_t> plain, unsigned char tag,
                          TSecureBytes& text) {
    sealed_.resize(plain.size() + kChunkOverhead);
    crypto_secretstream_xchacha20poly1305_push(&state_, sealed_.data(), nullptr, plain.data(),
                                               plain.size(), nullptr, 0, tag);
    base64_.Update(sealed_, text);
}

void TSealEncryptor::Take(std::span<const std::uint8_t> plain, TSecureBytes& text) {
    if (!started_)
        Start(text);
    // A chunk goes out as soon as it is full, so the last one always has room to pad.
    while (!plain.empty()) {
        // With nothing held over, a full chunk is sealed straight from the caller's bytes without
        // a copy. The boundaries fall at the same multiples of kSealedChunk as on the path through
        // chunk_, however the input is cut.
        if (chunk_.empty() && plain.size() >= kSealedChunk) {
            Push(plain.first(kSealedChunk), crypto_secretstream_xchacha20poly1305_TAG_MESSAGE,
                 text);
            plain = plain.subspan(kSealedChunk);
            continue;
        }
        const std::size_t count = std::min(plain.size(), kSealedChunk - chunk_.size());
        chunk_.insert(chunk_.end(), plain.begin(),
                      plain.begin() + static_cast<std::ptrdiff_t>(count));
        plain = plain.subspan(count);
        if (chunk_.size() == kSealedChunk) {
            Push(chunk_, crypto_secretstream_xchacha20poly1305_TAG_MESSAGE, text);
            chunk_.clear();
        }
    }
}

void TSealEncryptor::Update(std::span<const std::uint8_t> plain, TSecureBytes& text) {
    blankHold_.Pass(plain, [&](std::span<const std::uint8_t> bytes) { Take(bytes, text); });
}

void TSealEncryptor::Finish(TSecureBytes& text) {
    if (blankHold_.StillBlank())
        return;
    // Reached unstarted when no bytes came through Take but the text still counts as one to seal:
    // it becomes a head and one chunk of padding alone.
    if (!started_)
        Start(text);
    const std::size_t unpadded = chunk_.size();
    // Padding adds at least one byte and at most a whole block, so one extra block is room enough.
    // With blocks of 16, 5 bytes become 16 and 16 become 32. A text of exactly kSealedChunk bytes
    // has already gone out as a MESSAGE chunk, so its final chunk is a single block of padding.
    chunk_.resize(unpadded + kSealedPadBlock);
    std::size_t padded = 0;
    sodium_pad(&padded, chunk_.data(), unpadded, kSealedPadBlock, chunk_.size());
    chunk_.resize(padded);
    Push(chunk_, crypto_secretstream_xchacha20poly1305_TAG_FINAL, text);
    chunk_.clear();
    base64_.Finish(text);
}

TSealKeySet::TSealKeySet(const TCipherKey& current) : current_(DeriveSealKeys(current)) {}

// A key whose id is already in the set, the current key included, is left out, so each id leads to
// one entry.
void TSealKeySet::Add(const TCipherKey& key) {
    TSealKeys keys = DeriveSealKeys(key);
    if (Find(keys.keyId))
        return;
    // The insertion point keeps others_ sorted by id, which the binary search in Find depends on.
    const auto at = std::lower_bound(
        others_.begin(), others_.end(), keys.keyId,
        [](const TSealKeys& kept, const TSealKeyId& keyId) { return kept.keyId < keyId; });
    others_.insert(at, std::move(keys));
}

// Returns a pointer into the set, or null for an unknown id; the set must outlive the use of it.
const TSealKeys* TSealKeySet::Find(const TSealKeyId& keyId) const noexcept {
    if (current_.keyId == keyId)
        return &current_;
    const auto at = std::lower_bound(
        others_.begin(), others_.end(), keyId,
        [](const TSealKeys& kept, const TSealKeyId& wanted) { return kept.keyId < wanted; });
    return at != others_.end() && at->keyId == keyId ? &*at : nullptr;
}

TSealDecryptor::TSealDecryptor(const TCipherKey& textKey)
    : TSealDecryptor(std::make_shared<const TSealKeySet>(textKey)) {}

// The set is shared and const, so many decryptors can use one set without deriving the keys again.
TSealDecryptor::TSealDecryptor(std::shared_ptr<const TSealKeySet> keys)
    : keys_(std::move(keys)), state_{} {}

TSealDecryptor::~TSealDecryptor() {
    sodium_memzero(&state_, sizeof state_);
}

// Checks the tag one character at a time, so a text that is not sealed fails at its first wrong
// character and the outcome does not depend on how the input is cut.
void TSealDecryptor::TakeTag(char character) {
    tag_.push_back(character);
    const std::size_t known = std::min(tag_.size(), kSealedTagStart.size());
    if (tag_.compare(0, known, kSealedTagStart, 0, known) != 0)
        Malformed(Message("it must begin with the tag {tag}", {{"tag", kSealedTag}}));
    if (character != '}') {
        if (tag_.size() > kSealedTagStart.size() && (character < '0' || character > '9'))
            Malformed(Message("its tag must be {tag}", {{"tag", kSealedTag}}));
        // Bounds what is collected when the brace never comes: at most 15 characters may stand
        // before it.
        if (tag_.size() >= kLongestTag)
            Malformed(Message("its tag is not closed with '}}'"));
        return;
    }
    const std::string version =
        tag_.substr(kSealedTagStart.size(), tag_.size() - 1 - kSealedTagStart.size());
    if (tag_ == kSealedTag) {
        place_ = TPlace::Body;
        return;
    }
    // Only a number in its one spelling above 2 is a later version: "{tavo02}" and
    // "{tavo1}" are no version of the format.
    const bool canonical = !version.empty() && (version.size() == 1 || version.front() != '0');
    // A version of one digit must be 2 or more, and a longer one without a leading zero is at
    // least 10, so comparing characters is enough. "3" and "12" go on to the unknown version
    // error; "", "0", "1" and "02" are malformed.
    if (!canonical || (version.size() == 1 && version.front() < '2'))
        Malformed(Message("its tag must be {tag}", {{"tag", kSealedTag}}));
    throw Exception(TErrorCode::SealedUnknownVersion,
                    Message("the sealed text is of format version {version} ({tag}), which this "
                            "tavocrypt cannot read: a later version made it",
                            {{"version", version}, {"tag", tag_}}));
}

// Decodes all but the last group seen so far, and passes the bytes on in whole slices.
void TSealDecryptor::TakeBase64(std::string_view characters, TSecureBytes& plain) {
    std::string joined = heldBase64_;
    joined.append(characters);
    // The last group may hold padding: it waits for Finish.
    const std::size_t whole = joined.size() > 4 ? (joined.size() - 1) / 4 * 4 : 0;
    std::string_view ready = std::string_view(joined).substr(0, whole);
    heldBase64_ = joined.substr(whole);
    if (ready.empty())
        return;
    // One message for both faults, whichever comes first, so that a text gives the
    // same failure however it is cut into pieces.
    constexpr const char* kNotBase64 =
        N_("a character outside Base64, or '=' or white space inside it");
    // These groups all have more text after them, so an '=' here cannot be closing padding.
    if (ready.find('=') != std::string_view::npos)
        Malformed(Message(kNotBase64));
    // Groups without padding have one spelling each, so the fast decoder of the
    // old format serves; the last group, where padding bits must be zero, is
    // libsodium's. The bytes are used in slices that begin at fixed places in the
    // text, so that a text fails the same way however it is cut into pieces.
    while (!ready.empty()) {
        // Takes no more than what is left of the current slice. With 4000 characters seen and 200
        // ready, 96 complete the slice, whose 3072 bytes are delivered, and the other 104 begin
        // the next.
        const std::size_t take =
            std::min(ready.size(), kSliceCharacters - base64Seen_ % kSliceCharacters);
        try {
            TBase64Decoder decoder;
            decoder.Update(AsBytes(ready.substr(0, take)), undelivered_);
            decoder.Finish(undelivered_);
        } catch (const Exception&) {
            Malformed(Message(kNotBase64));
        }
        ready.remove_prefix(take);
        base64Seen_ += take;
        if (base64Seen_ % kSliceCharacters == 0) {
            TakeBytes(undelivered_, plain);
            undelivered_.clear();
        }
    }
}

// Decrypts one chunk onto the end of plain. On every failure plain is cut back to where it was, so
// no byte of a rejected chunk stays in it. Earlier chunks do stay, so the caller has a complete
// text only when Finish has returned.
void TSealDecryptor::Pull(std::span<const std::uint8_t> sealed, bool last, TSecureBytes& plain) {
    // A chunk of just the overhead would carry no content, which the encryptor does not produce:
    // even an empty last chunk holds a block of padding.
    if (sealed.size() <= kChunkOverhead)
        Damaged();
    const std::size_t start = plain.size();
    plain.resize(start + sealed.size() - kChunkOverhead);
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(&state_, plain.data() + start, nullptr, &tag,
                                                   sealed.data(), sealed.size(), nullptr, 0) != 0) {
        plain.resize(start);
        Damaged();
    }
    // The final tag ends the text: a text cut short has none, two joined texts have
    // it too early. Any other tag (PUSH, REKEY) is no part of the format, so that a
    // content has one sealed form under one header.
    const bool final = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
    if (final != last) {
        plain.resize(start);
        Damaged();
    }
    if (!final && tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE) {
        plain.resize(start);
        Malformed(Message("a chunk before the last one is not tagged MESSAGE"));
    }
    if (last) {
        // sodium_unpad() does not check that the padded length is a whole number of
        // blocks.
        const std::size_t padded = plain.size() - start;
        std::size_t unpadded = 0;
        const bool padding =
            padded % kSealedPadBlock == 0 &&
            sodium_unpad(&unpadded, plain.data() + start, padded, kSealedPadBlock) == 0;
        if (!padding) {
            plain.resize(start);
            Malformed(Message("its last chunk is not padded to a multiple of 16 bytes"));
        }
        plain.resize(start + unpadded);
    }
}

// Gathers bytes until the key id and header are whole, then opens each chunk known not to be the
// last. The remainder waits in bytes_ for more input or for Finish.
void TSealDecryptor::TakeBytes(std::span<const std::uint8_t> bytes, TSecureBytes& plain) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    if (!headerRead_) {
        if (bytes_.size() < kSealedKeyIdBytes + kHeaderBytes)
            return;
        TSealKeyId keyId;
        std::copy_n(bytes_.begin(), keyId.size(), keyId.begin());
        const TSealKeys* keys = keys_->Find(keyId);
        if (!keys)
            throw Exception(
                TErrorCode::SealedOtherKey,
                Message(keys_->Size() > 1
                            ? N_("the sealed text was made under another key: its key id is "
                                 "{id}, this key's id is {current} (and no kept key has its id) "
                                 "('tavocrypt-cli key check' shows a key's id)")
                            : N_("the sealed text was made under another key: its key id is "
                                 "{id}, this key's id is {current} ('tavocrypt-cli key check' "
                                 "shows a key's id)"),
                        {{"id", HexText(keyId)}, {"current", HexText(keys_->Current().keyId)}}));
        if (crypto_secretstream_xchacha20poly1305_init_pull(
                &state_, bytes_.data() + kSealedKeyIdBytes, keys->cipherKey.data()) != 0)
            Damaged();
        // From here on bytes_ begins at a chunk boundary, which the loop below and the final Pull
        // rely on.
        bytes_.erase(bytes_.begin(), bytes_.begin() + kSealedKeyIdBytes + kHeaderBytes);
        headerRead_ = true;
    }
    // A whole chunk followed by more is not the last one.
    constexpr std::size_t kWholeChunk = kSealedChunk + kChunkOverhead;
    std::size_t used = 0;
    // The comparison is strict because a remainder of exactly one whole chunk may be the final
    // one. Of exactly two whole chunks, one is opened and one is kept.
    while (bytes_.size() - used > kWholeChunk) {
        Pull(std::span(bytes_).subspan(used, kWholeChunk), false, plain);
        used += kWholeChunk;
    }
    // Erased once after the loop, so the remaining bytes are moved a single time and not for each
    // chunk.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(used));
}

// Walks the text through its places in order: blanks before, tag, Base64 body, blanks after. The
// place is kept between calls, so a piece may end anywhere, even inside the tag.
void TSealDecryptor::Update(std::span<const std::uint8_t> text, TSecureBytes& plain) {
    const std::string_view characters = AsText(text);
    std::size_t at = 0;
    while (at < characters.size()) {
        const char character = characters[at];
        switch (place_) {
        case TPlace::Before:
            if (!IsBlankCharacter(character))
                place_ = TPlace::Tag;
            else
                ++at;
            break;
        case TPlace::Tag:
            TakeTag(character);
            ++at;
            break;
        case TPlace::Body: {
            const auto end = std::find_if(characters.begin() + static_cast<std::ptrdiff_t>(at),
                                          characters.end(), IsBlankCharacter);
            const auto length = static_cast<std::size_t>(end - characters.begin()) - at;
            TakeBase64(characters.substr(at, length), plain);
            at += length;
            // A blank was found, so the body is over. When the piece merely ran out, the place
            // stays Body and the next piece continues it.
            if (at < characters.size())
                place_ = TPlace::After;
            break;
        }
        case TPlace::After:
            if (!IsBlankCharacter(character))
                Malformed(Message("white space inside it"));
            ++at;
            break;
        }
    }
}

// Decodes the held group, hands over the last partial slice and opens the final chunk. Until this
// returns without throwing, the end of the text has not been confirmed.
void TSealDecryptor::Finish(TSecureBytes& plain) {
    if (place_ == TPlace::Before)
        return; // a blank text
    if (place_ == TPlace::Tag)
        Malformed(Message("it ends inside its tag"));
    // Groups leave the held text four characters at a time, so one to three left over mean that
    // the whole length is no multiple of 4.
    if (heldBase64_.size() != 4 && !heldBase64_.empty())
        Malformed(Message("its Base64 is cut short (its length is not a multiple of 4)"));
    std::uint8_t last[3];
    std::size_t length = 0;
    // The last group may be padded, and libsodium also insists that its unused bits are zero:
    // "QQ==" gives one byte, while "QR==" is refused as a second spelling of it.
    if (!heldBase64_.empty() &&
        sodium_base642bin(last, sizeof last, heldBase64_.data(), heldBase64_.size(), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        Malformed(
            Message("a character outside Base64 in its last group, or bits that must be zero"));
    undelivered_.insert(undelivered_.end(), last, last + length);
    sodium_memzero(last, sizeof last);
    heldBase64_.clear();
    TakeBytes(undelivered_, plain);
    undelivered_.clear();
    // Fewer than 32 bytes followed the tag, so there was not even a whole key id and header.
    if (!headerRead_)
        Damaged();
    // At most one whole chunk is left. If nothing followed the header, the size check in Pull
    // reports the text as damaged.
    Pull(bytes_, true, plain);
    bytes_.clear();
}

// The stream header is random, so sealing the same text twice gives different results; compare the
// unsealed contents, not the sealed texts.
std::string SealString(std::string_view plain, const TCipherKey& textKey) {
    TSealEncryptor encryptor(textKey, TBlankRule::BlankTextGivesNothing);
    TSecureBytes text;
    encryptor.Update(AsBytes(plain), text);
    encryptor.Finish(text);
    return std::string(AsText(text));
}

// A text of blanks alone gives an empty string and no error, so blanks are not restored; any other
// text that is not sealed throws.
std::string UnsealString(std::string_view text, const TCipherKey& textKey) {
    TSealDecryptor decryptor(textKey);
    TSecureBytes plain;
    decryptor.Update(AsBytes(text), plain);
    decryptor.Finish(plain);
    return std::string(AsText(plain));
}

} // namespace tavo
