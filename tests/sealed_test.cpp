// SPDX-License-Identifier: MIT
// The sealed format: known answers, a reader written from docs/FORMAT.md alone,
// round trips in pieces, and every way a text can be damaged or misread.
#include "crypt/string_transform.h"
#include "formats/text_formats.h"
#include "seal/sealed_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sodium.h>

namespace tavo {
namespace {

// The seam for known answers: the stream header (the nonce) comes from libsodium's
// random source, which the tests replace by one that can be fixed.
std::optional<std::string> fixedNonce;

// The fixed bytes are used just for a request of their exact length. Other requests still get
// system randomness while a nonce is set, and the caller must reset fixedNonce to end the fixing.
void FixedOrSystemBuffer(void* const buffer, const size_t size) {
    if (fixedNonce && size == fixedNonce->size())
        std::memcpy(buffer, fixedNonce->data(), size);
    else
        randombytes_sysrandom_implementation.buf(buffer, size);
}
const char* SeamName() {
    return "tests: fixed or system";
}
std::uint32_t SystemRandom() {
    return randombytes_sysrandom_implementation.random();
}
// libsodium keeps this pointer, so the object has to live as long as the program. The null entries
// are the optional ones: stir, uniform and close; for uniform libsodium falls back to its own
// method built on the random function.
randombytes_implementation seam = {SeamName, SystemRandom,        nullptr,
                                   nullptr,  FixedOrSystemBuffer, nullptr};
// Before the first sodium_init(), as libsodium requires.
const bool seamSet = randombytes_set_implementation(&seam) == 0;

// Goes through the encryptor class and not SealString because the default rule here encrypts blank
// input too, which SealString turns into nothing. Finish has to follow the last Update, or the
// text lacks its final chunk.
std::string Seal(std::string_view plain, const TCipherKey& key,
                 TBlankRule rule = TBlankRule::EveryByteIsData) {
    TSealEncryptor encryptor(key, rule);
    TSecureBytes text;
    encryptor.Update(AsBytes(plain), text);
    encryptor.Finish(text);
    return std::string(AsText(text));
}

// Either format, as every face reads them unless Format=sealed-only.
std::string ReadEither(std::string_view text, const TCipherKey& key) {
    // The rule named Sealed still accepts old-format texts; SealedOnly is the one that refuses
    // them.
    return DecryptEitherFormat(text, key, TFormatRule::Sealed);
}

std::string FromBase64(std::string_view text) {
    std::string bytes(text.size(), '\0');
    // The buffer has one byte per character, more than the three bytes that four characters decode
    // to, and is cut to the true length afterwards.
    std::size_t length = 0;
    // With no end pointer given, libsodium fails unless the whole text was consumed, so trailing
    // characters are an error. The ORIGINAL variant also requires the "=" padding.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("not Base64");
    bytes.resize(length);
    return bytes;
}

// A reader made from docs/FORMAT.md with libsodium alone, for one-chunk texts.
std::string ReadAsDocumented(std::string_view text, const TCipherKey& textKey) {
    // What follows the seven-character tag decodes to 8 bytes of key id, 24 bytes of stream header
    // and then the sealed chunk.
    EXPECT_TRUE(text.starts_with("{tavo2}"));
    const std::string bytes = FromBase64(text.substr(7));
    const auto context = [](const char* words) {
        return reinterpret_cast<const unsigned char*>(words);
    };
    // The id is hashed to 16 bytes although 8 are stored. BLAKE2b mixes the output length into its
    // result, so asking for 8 directly would give other bytes.
    unsigned char key[32], id[16];
    // The text key is the hash's key and the words are its message. 37 and 33 are the lengths of
    // the two phrases without their terminators, so a changed phrase needs its number changed as
    // well.
    crypto_generichash(key, sizeof key, context("tavocrypt sealed format 2: cipher key"), 37,
                       textKey.data(), textKey.size());
    crypto_generichash(id, sizeof id, context("tavocrypt sealed format 2: key id"), 33,
                       textKey.data(), textKey.size());
    EXPECT_EQ(bytes.substr(0, 8), std::string(reinterpret_cast<char*>(id), 8));
    crypto_secretstream_xchacha20poly1305_state state;
    crypto_secretstream_xchacha20poly1305_init_pull(
        &state, reinterpret_cast<const unsigned char*>(bytes.data() + 8), key);
    // 8 bytes of id and 24 of header come before this offset.
    const std::string sealed = bytes.substr(32);
    // Each chunk grows by 17 bytes when sealed: one for the encrypted tag and 16 for the
    // authenticator.
    std::string plain(sealed.size() - 17, '\0');
    unsigned char tag = 0;
    // Returns 0 only when the authenticator fits, so this also proves that the key and header
    // above were derived and placed rightly.
    EXPECT_EQ(crypto_secretstream_xchacha20poly1305_pull(
                  &state, reinterpret_cast<unsigned char*>(plain.data()), nullptr, &tag,
                  reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size(), nullptr, 0),
              0);
    // The last chunk carries FINAL. Without this check a text cut at the end of a chunk would look
    // complete.
    EXPECT_EQ(tag, crypto_secretstream_xchacha20poly1305_TAG_FINAL);
    std::size_t unpadded = 0;
    // Padding is one 0x80 byte and then zeros up to a multiple of 16, so "hello" fills 5 + 1 + 10
    // bytes and unpads to 5.
    EXPECT_EQ(
        sodium_unpad(&unpadded, reinterpret_cast<unsigned char*>(plain.data()), plain.size(), 16),
        0);
    plain.resize(unpadded);
    return plain;
}

TEST(Sealed, KnownAnswersAreMadeAndReadAsDocumented) {
    // If the seam was not installed, the nonce would be random and no known text could be
    // reproduced, so the test stops here with the true cause.
    ASSERT_TRUE(seamSet);
    int checked = 0;
    for (const auto& answer : test::LoadKnownAnswers()) {
        if (answer.kind != "sealed")
            continue;
        SCOPED_TRACE("known_answers.txt line " + std::to_string(answer.line));
        // Set around the encryption alone, because it must not leak into other tests. Reading
        // takes the nonce from the text itself.
        fixedNonce = answer.nonce;
        EXPECT_EQ(Seal(answer.plain, answer.key), answer.cipherText);
        fixedNonce.reset();
        // Compared as hex, so that a difference in bytes that don't print can be read in the
        // failure message.
        EXPECT_EQ(test::ToHex(ReadEither(answer.cipherText, answer.key)),
                  test::ToHex(answer.plain));
        EXPECT_EQ(test::ToHex(ReadAsDocumented(answer.cipherText, answer.key)),
                  test::ToHex(answer.plain));
        ++checked;
    }
    // Guards against passing on nothing, for example when no entry in the file has the kind
    // "sealed".
    EXPECT_GE(checked, 5);
}

TEST(Sealed, AnyInputMakesTheRoundTripInPiecesOfAnySize) {
    const TCipherKey key = test::RandomKey();
    // Sizes on both sides of the 16-byte padding block and of the chunk, where an off-by-one in
    // either would show. Zero is included because an empty file is data too.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16},
                             std::size_t{17}, kSealedChunk - 1, kSealedChunk, kSealedChunk + 1,
                             2 * kSealedChunk, 3 * kSealedChunk + 5}) {
        SCOPED_TRACE(size);
        const std::string plain = test::RandomBytes(size);
        const std::string text = Seal(plain, key);
        EXPECT_EQ(UnsealString(text, key), plain);
        EXPECT_EQ(UnsealString("\r\n " + text + " \n", key), plain); // white space around
        // A new decryptor for each split, since one holds the state of one text. Pieces can end
        // inside the tag or inside a group of Base64 characters.
        for (const auto& pieces : test::PieceSplits(text)) {
            TSealDecryptor decryptor(key);
            TSecureBytes out;
            for (std::string_view piece : pieces)
                decryptor.Update(AsBytes(piece), out);
            decryptor.Finish(out);
            ASSERT_EQ(AsText(out), plain) << pieces.size() << " pieces";
        }
        for (const auto& pieces : test::PieceSplits(plain)) {
            TSealEncryptor encryptor(key, TBlankRule::EveryByteIsData);
            TSecureBytes out;
            for (std::string_view piece : pieces)
                encryptor.Update(AsBytes(piece), out);
            encryptor.Finish(out);
            // Checked by reading it back and not against the text made above, because each
            // encryption draws a new header and gives different characters.
            ASSERT_EQ(UnsealString(AsText(out), key), plain) << pieces.size() << " pieces";
        }
    }
}

TEST(Sealed, HidesEqualTextsAndLengthsWithinSixteenBytes) {
    const TCipherKey key = test::RandomKey();
    // The header is random for each text, so equal plain texts under one key give different cipher
    // texts.
    EXPECT_NE(SealString("same secret", key), SealString("same secret", key));
    // Padding adds at least one byte, so 1 to 15 bytes all fill one block of 16, while 16 bytes
    // need a second block and the text grows.
    for (std::size_t size = 1; size < 16; ++size)
        EXPECT_EQ(SealString(std::string(size, 'x'), key).size(), SealString("x", key).size());
    EXPECT_GT(SealString(std::string(16, 'x'), key).size(), SealString("x", key).size());
    // Blank texts encrypt to nothing, as in the old format; files are data.
    EXPECT_EQ(SealString(" \r\n", key), "");
    // The helper's default rule counts white space as data, so the same input that gave an empty
    // text above must give a real one here.
    EXPECT_NE(Seal(" \r\n", key), "");
}

TEST(Sealed, EveryChangeCutAndJoinFails) {
    const TCipherKey key = test::RandomKey();
    // 23 characters are padded to 32, and with 17 for the chunk, 24 of header and 8 of id make 81
    // bytes: 108 Base64 characters, 115 with the tag.
    const std::string text = SealString("db password: 24 letters", key);
    int changes = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // The set mixes characters of the alphabet, which leave valid Base64 and must fail in
        // authentication or by key id, with padding, the tag's opener, a space and a zero byte,
        // which must fail by their form.
        for (char replacement : {'A', 'g', '/', '+', '=', '{', ' ', '\0'}) {
            // Putting the same character back would leave the text valid, and it would then
            // decrypt.
            if (text[at] == replacement)
                continue;
            std::string changed = text;
            changed[at] = replacement;
            EXPECT_THROW(ReadEither(changed, key), Exception)
                << "position " << at << " as '" << replacement << "'";
            ++changes;
        }
    }
    // 115 positions with 8 replacements give 920 tries, less the few skipped as unchanged. The
    // bound shows that the loops covered the text.
    EXPECT_GT(changes, 800);
    // Starts at 1 because an empty text is not an error: it decrypts to an empty string.
    for (std::size_t length = 1; length < text.size(); ++length)
        EXPECT_THROW(ReadEither(text.substr(0, length), key), Exception) << length;
    const std::string other = SealString("another", key);
    // Neither two whole texts in a row nor the same one twice may be read as one, with or without
    // a line end between them.
    for (const std::string& joined : {text + other, text + "\n" + other, text + text})
        EXPECT_THROW(ReadEither(joined, key), Exception);
    // A long text cut at a chunk's end, or with its last chunk gone.
    const std::string longText = Seal(test::RandomBytes(3 * kSealedChunk), key);
    // Rounds down to whole groups of four characters after the tag. A cut inside a group would be
    // refused as malformed, and the check for a missing final chunk would not be reached. For 10
    // characters it gives 7 + 8 = 15.
    const auto body = [](std::size_t characters) { return kSealedTag.size() + characters / 4 * 4; };
    for (std::size_t length : {body(longText.size() / 2), body(longText.size() - 200)})
        test::ExpectFailure([&] { UnsealString(longText.substr(0, length), key); },
                            TErrorCode::SealedDamaged, "damaged or cut short");
}

TEST(Sealed, EachFailureHasItsOwnCodeAndMessage) {
    const TCipherKey key = test::SequentialKey(), otherKey = test::RandomKey();
    const std::string text = SealString("hello", key);
    const std::string body = text.substr(kSealedTag.size());
    struct Case {
        // Read through ReadEither, so a damaged tag also has to be recognised as a sealed text
        // gone wrong and not handed to the old format.
        std::string text;
        // Not looked at in the first row, whose empty messagePart marks a text that decrypts.
        TErrorCode code;
        std::string messagePart;
    } cases[] = {
        {text, TErrorCode::Failed, ""}, // decrypts
        {"{tavo3}" + body, TErrorCode::SealedUnknownVersion, "format version 3 ({tavo3})"},
        {"{tavo12}" + body, TErrorCode::SealedUnknownVersion, "format version 12"},
        {"{tavo}" + body, TErrorCode::SealedMalformed, "its tag must be {tavo2}"},
        {"{tavx2}" + body, TErrorCode::SealedMalformed, "must begin with the tag {tavo2}"},
        {"{tavo2" + body, TErrorCode::SealedMalformed, "its tag must be {tavo2}"},
        {"{tavo2", TErrorCode::SealedMalformed, "ends inside its tag"},
        {"{tavo2}", TErrorCode::SealedDamaged, "damaged or cut short"},
        {text + "A", TErrorCode::SealedMalformed, "'=' or white space inside it"},
        {text.substr(0, text.size() - 1), TErrorCode::SealedMalformed, "cut short"},
        {text.substr(0, 20) + " " + text.substr(20), TErrorCode::SealedMalformed,
         "white space inside it"},
        {text.substr(0, 20) + "-" + text.substr(21), TErrorCode::SealedMalformed,
         "a character outside Base64"},
    };
    // The body of "hello" has 65 bytes and so 88 characters ending in one "=". An added "A"
    // therefore puts the "=" inside the text, and one character less leaves an incomplete group.
    // Index 20 lies well past the tag, in the middle of the Base64.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.messagePart.empty())
            EXPECT_EQ(ReadEither(c.text, key), "hello");
        else
            test::ExpectFailure([&] { ReadEither(c.text, key); }, c.code, c.messagePart);
    }
    // Both ids have to be in the message, the text's and the given key's, in this order, so that a
    // user can tell which key is missing.
    const std::string wrongKey = "the sealed text was made under another key: its key id is " +
                                 KeyIdText(key) + ", this key's id is " + KeyIdText(otherKey);
    test::ExpectFailure([&] { ReadEither(text, otherKey); }, TErrorCode::SealedOtherKey, wrongKey);
    // The 8 stored bytes of the id as hex digits.
    EXPECT_EQ(KeyIdText(key).size(), 16u);
    test::ExpectNoKeyMaterial(wrongKey, "000102030405060708090A0B0C0D0E0F");
}

// A writer made from docs/FORMAT.md with libsodium alone, that seals each chunk's
// plain bytes (padding included) with the tag given: for texts the format forbids.
std::string SealChunksAsGiven(const std::vector<std::pair<std::string, unsigned char>>& chunks,
                              const TCipherKey& textKey) {
    // Takes the library's own derivation, since ReadAsDocumented already checks it against the
    // written rules. Here only the chunks are made unusual.
    const TSealKeys keys = DeriveSealKeys(textKey);
    crypto_secretstream_xchacha20poly1305_state state;
    unsigned char header[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
    // Writes a new random header, which goes into the text right after the key id. The reader
    // can't start its stream without it.
    crypto_secretstream_xchacha20poly1305_init_push(&state, header, keys.cipherKey.data());
    std::string bytes(reinterpret_cast<const char*>(keys.keyId.data()), keys.keyId.size());
    bytes.append(reinterpret_cast<const char*>(header), sizeof header);
    // Each push moves the stream state on, so chunks have to be sealed in the order in which they
    // are read.
    for (const auto& [plain, tag] : chunks) {
        std::string sealed(plain.size() + crypto_secretstream_xchacha20poly1305_ABYTES, '\0');
        crypto_secretstream_xchacha20poly1305_push(
            &state, reinterpret_cast<unsigned char*>(sealed.data()), nullptr,
            reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nullptr, 0, tag);
        bytes += sealed;
    }
    // The length libsodium gives here includes room for a terminating zero, which has to come off
    // before the text is joined to its tag.
    std::string base64(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL),
                       '\0');
    sodium_bin2base64(base64.data(), base64.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    base64.resize(base64.size() - 1); // its terminator
    return std::string(kSealedTag) + base64;
}

TEST(Sealed, ReaderTakesOnlyTheOneFormOfEachText) {
    const TCipherKey key = test::SequentialKey();
    int known = 0;
    for (const auto& answer : test::LoadKnownAnswers()) {
        // These entries are texts that must be refused for their form. Other kinds of failure in
        // the same file are passed over here.
        if (answer.kind != "fail" || answer.failure != "malformed")
            continue;
        SCOPED_TRACE("known_answers.txt line " + std::to_string(answer.line));
        test::ExpectFailure([&] { ReadEither(answer.cipherText, answer.key); },
                            TErrorCode::SealedMalformed, "malformed sealed text: ");
        ++known;
    }
    // Keeps the loop from passing when the file has lost these entries.
    EXPECT_GE(known, 4);

    constexpr unsigned char kMessage = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
    constexpr unsigned char kPush = crypto_secretstream_xchacha20poly1305_TAG_PUSH;
    constexpr unsigned char kRekey = crypto_secretstream_xchacha20poly1305_TAG_REKEY;
    constexpr unsigned char kFinal = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
    // Exactly one full chunk, so that a last chunk has to follow it.
    const std::string whole = test::RandomBytes(kSealedChunk);
    // A rightly padded block: 5 letters, the 0x80 mark and 10 zeros. The zeros are added as a
    // separate string because a literal would end at the first of them.
    const std::string padded = std::string("hello\x80") + std::string(10, '\0');
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, unsigned char>> chunks;
        std::string messagePart; // empty: it reads as whole + "hello"
    } cases[] = {
        {"as the format has it", {{whole, kMessage}, {padded, kFinal}}, ""},
        {"PUSH before the last chunk", {{whole, kPush}, {padded, kFinal}}, "not tagged MESSAGE"},
        {"REKEY before the last chunk", {{whole, kRekey}, {padded, kFinal}}, "not tagged MESSAGE"},
        {"a last chunk of 17 bytes",
         {{whole, kMessage}, {padded + "\x80", kFinal}},
         "not padded to a multiple of 16"},
        {"a last chunk padded by a whole block too many",
         {{whole, kMessage}, {padded + std::string(16, '\0'), kFinal}},
         "not padded to a multiple of 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // REKEY changes the stream's key on both sides alike, so that text too gets as far as the
        // check of its tag.
        const std::string text = SealChunksAsGiven(c.chunks, key);
        if (c.messagePart.empty())
            EXPECT_EQ(ReadEither(text, key), whole + "hello");
        else
            test::ExpectFailure([&] { ReadEither(text, key); }, TErrorCode::SealedMalformed,
                                c.messagePart);
    }

    // Version numbers: only one spelled without a leading zero and above 2 is later.
    const std::string body = SealString("hello", key).substr(kSealedTag.size());
    // Refused as misspelled and not as unknown: 0 and 1 are below the current version, and a
    // leading zero is no valid spelling even where the number is above 2, as in 003.
    for (const char* tag : {"{tavo0}", "{tavo1}", "{tavo02}", "{tavo00}", "{tavo003}"})
        test::ExpectFailure([&] { ReadEither(tag + body, key); }, TErrorCode::SealedMalformed,
                            "its tag must be {tavo2}");
    // The two-digit numbers make sure that the whole number is compared, as "10" and "20" begin
    // with digits that are not above 2.
    for (const char* tag : {"{tavo3}", "{tavo10}", "{tavo20}"})
        test::ExpectFailure([&] { ReadEither(tag + body, key); }, TErrorCode::SealedUnknownVersion,
                            "a later version made it");
}

TEST(Formats, SealedOnlyRefusesOldFormatTextsWholeAndInPieces) {
    const TCipherKey key = test::SequentialKey();
    const std::string sealed = SealString("hello", key);
    // The rule must not disturb what it doesn't concern: sealed texts still decrypt and a blank
    // text still gives an empty one.
    EXPECT_EQ(DecryptEitherFormat(sealed, key, TFormatRule::SealedOnly), "hello");
    EXPECT_EQ(DecryptEitherFormat(" \r\n", key, TFormatRule::SealedOnly), "");
    // The first of the texts refused below decrypts under both other rules, so its refusal comes
    // from the rule and not from the text.
    for (TFormatRule rule : {TFormatRule::Legacy, TFormatRule::Sealed})
        EXPECT_EQ(DecryptEitherFormat("FhnYBUxv4o8=", key, rule), "hello");
    // A forged old-format text is refused before a byte of it is read.
    for (const char* legacy : {"FhnYBUxv4o8=", "\n FhnYBUxv4o8=", "QUJD", "not even Base64"}) {
        SCOPED_TRACE(legacy);
        test::ExpectFailure([&] { DecryptEitherFormat(legacy, key, TFormatRule::SealedOnly); },
                            TErrorCode::LegacyRefused,
                            "old format (legacy), which Format=sealed-only refuses");
        TEitherDecryptor decryptor(key, TFormatRule::SealedOnly);
        TSecureBytes plain;
        // Finish is not called, so the refusal has to come from Update, as soon as a character
        // shows that the text is not sealed. The leading line end in one of the texts doesn't
        // decide it yet.
        test::ExpectFailure(
            [&] {
                // One character at a time is the hardest split: the decryptor must decide without
                // seeing more of the text.
                for (char character : std::string_view(legacy))
                    decryptor.Update(AsBytes(std::string_view(&character, 1)), plain);
            },
            TErrorCode::LegacyRefused, "Format=sealed-only");
        // No plain byte may have been given out before the refusal, as a caller could already have
        // written it somewhere.
        EXPECT_TRUE(plain.empty());
    }
}

// A decoder of the old format's lenient kind: characters from "+" to "z" outside
// the alphabet count as 127, anything else fails.
std::string LenientLegacyBase64(std::string_view text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    // Takes whole groups of four. One to three characters left at the end are ignored.
    for (std::size_t at = 0; at + 4 <= text.size(); at += 4) {
        int values[4];
        for (int i = 0; i < 4; ++i) {
            const char character = text[at + static_cast<std::size_t>(i)];
            // "{" comes right after "z" in ASCII, so the first character of a sealed text's tag
            // already fails this test.
            if (character < '+' || character > 'z')
                throw Exception(TErrorCode::InvalidBase64Character);
            const auto place = alphabet.find(character);
            // "=" counts as 0, so padding turns into zero bytes at the end and is not taken off.
            values[i] = character == '=' ? 0 : place == std::string::npos ? 127 : int(place);
        }
        // The cast to char drops the bits above eight, which is also what happens to the excess
        // bits of a 127. "TWFu" has the values 19, 22, 5 and 46, and its first byte is 76 | 1 =
        // 77, "M".
        bytes.push_back(static_cast<char>(values[0] << 2 | values[1] >> 4));
        bytes.push_back(static_cast<char>(values[1] << 4 | values[2] >> 2));
        bytes.push_back(static_cast<char>(values[2] << 6 | values[3]));
    }
    return bytes;
}

TEST(Sealed, OldReadersFailCleanlyOnASealedText) {
    const TCipherKey key = test::RandomKey();
    const std::string text = SealString("a setting", key);
    EXPECT_THROW(LenientLegacyBase64(text), Exception);
    // The counterpart: the same decoder accepts a real old-format text, so the failure above is
    // owed to the sealed form and not to the decoder.
    EXPECT_NO_THROW(LenientLegacyBase64(EncryptString("a setting", key)));
    test::ExpectFailure([&] { DecryptString(text, key); }, TErrorCode::InvalidBase64Character,
                        kInvalidBase64Character);
    // Safe unquoted in INI and .properties values, and inside double quotes in a
    // shell, JSON and XML.
    EXPECT_EQ(text.find_first_of("$`\"\\#;&<>' \t\r\n"), std::string::npos) << text;
}

// The old format's weakness, as SECURITY.md states it: one cipher text alone gives
// away its key's mask, and with it every other text under that key.
TEST(LegacyFormat, OneCipherTextAloneGivesAwayTheMask) {
    // A random key, so the steps below can't depend on any particular key bytes.
    const TCipherKey key = test::RandomKey();
    // Gives the raw cipher bytes, because the positions compared below are those of bytes in
    // 8-byte blocks and not of Base64 characters.
    const auto cipherBytes = [&](std::string_view plain) {
        const std::string base64 = EncryptString(plain, key);
        return FromBase64(base64);
    };
    // A text whose length is a multiple of 8: its final block is zeros and count 0
    // under the mask, so its last 8 bytes are the mask itself.
    const std::string seen = cipherBytes(test::RandomBytes(16) + "12345678");
    // 24 plain bytes make three full blocks and the final one, 32 bytes in all, of which the last
    // 8 are taken.
    const std::string mask = seen.substr(seen.size() - 8);

    const std::string secret = "the database password is hunter2";
    const std::string other = cipherBytes(secret);
    std::string read;
    // Position modulo 8 suffices because the same mask lies over each block, whatever its place in
    // the text.
    for (std::size_t at = 0; at < other.size(); ++at)
        read.push_back(static_cast<char>(other[at] ^ mask[at % 8]));
    // The last byte of the final block is the count of plain bytes in that block, as
    // ReferenceEncrypt writes it.
    const std::size_t count = static_cast<unsigned char>(read.back());
    // Takes the final block off and gives back the bytes it held. The secret has 32 characters, so
    // 40 cipher bytes and a count of 0 leave 32.
    read.resize(read.size() - 8 + count);
    EXPECT_EQ(read, secret);

    // Any other length r (mod 8) gives away mask bytes r to 7; an attacker tries
    // the eight values of r.
    const std::string shortText = cipherBytes("abc");
    // "abc" fills bytes 0 to 2 of its single block and bytes 3 to 6 are zero, so there the cipher
    // bytes equal the mask.
    for (std::size_t at = 3; at < 7; ++at)
        EXPECT_EQ(shortText[at], mask[at]);
    // Byte 7 holds the count, 3 here, and has to be XORed with it before it equals the mask. The
    // casts compare both sides as unsigned bytes.
    EXPECT_EQ(static_cast<unsigned char>(shortText[7] ^ 3), static_cast<unsigned char>(mask[7]));
}

} // namespace
} // namespace tavo
