// SPDX-License-Identifier: MIT
#include "crypt/framing.h"

#include "crypt/exceptions.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

// Checks the framing that carries a text of any length in whole 8-byte cipher blocks, the last of
// which also holds a count. Cipher runs a whole text through CipherStream in either direction, and
// its result is the yardstick for TFrameEncryptor and TFrameDecryptor, which get the same bytes in
// pieces. EncryptedFinalBlock goes round the framing and encrypts a block directly, so that
// decryption also meets endings the encryptor would not write.
std::string Cipher(std::string_view input, const TCipherKey& key, bool encrypt) {
    TByteStream source, destination;
    source.Write({reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
    // Back to the first byte after writing, so that CipherStream reads the text from its start.
    source.SetPosition(0);
    CipherStream(source, destination, key, encrypt);
    return {destination.Bytes().begin(), destination.Bytes().end()};
}

// A final block with the given decrypted contents, encrypted under key.
std::string EncryptedFinalBlock(const TCipherBlock& contents, const TCipherKey& key) {
    TCipherContext context;
    ExpandCipherKey(key, context);
    // A copy, because TransformBlock changes the block in place.
    TCipherBlock block = contents;
    TransformBlock(context, block, true);
    return {block.begin(), block.end()};
}

TEST(CipherStream, CipherLengthIsWholeBlocksPlusOneFinalBlock) {
    const TCipherKey key = test::RandomKey();
    // The length is 8 * (plain / 8 + 1): 7 bytes fit in one block beside the count, while 8 bytes
    // fill a block and need a second one, giving 16.
    for (auto [plain, cipher] : {std::pair{0, 8}, {1, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 24}}) {
        const std::string text = test::RandomBytes(static_cast<std::size_t>(plain));
        const std::string encrypted = Cipher(text, key, true);
        EXPECT_EQ(encrypted.size(), static_cast<std::size_t>(cipher)) << plain << " bytes";
        EXPECT_EQ(Cipher(encrypted, key, false), text) << plain << " bytes";
    }
}

TEST(CipherStream, DecryptingLessThanOneBlockFails) {
    // Size 0 belongs here too: even an empty text encrypts to 8 bytes, so an empty cipher text is
    // no valid one.
    for (std::size_t size = 0; size < 8; ++size) {
        SCOPED_TRACE(size);
        test::ExpectFailure([&] { Cipher(std::string(size, 'A'), test::SequentialKey(), false); },
                            TErrorCode::InvalidFileFormat, kInvalidFileFormat);
        // Callers may catch the type itself, so it is checked apart from the code and the message.
        EXPECT_THROW(Cipher(std::string(size, 'A'), test::SequentialKey(), false),
                     ECipherException);
    }
}

TEST(CipherStream, BytesAfterTheLastWholeBlockAreIgnored) {
    const TCipherKey key = test::RandomKey();
    const std::string text = "ninebytes";
    const std::string encrypted = Cipher(text, key, true); // 16 bytes
    // 20 bytes go in: two whole blocks are decrypted and the 4 bytes left over are dropped.
    EXPECT_EQ(Cipher(encrypted + "XYZW", key, false), text);
}

TEST(CipherStream, FinalBlockIsCheckedForCountAndZeroFill) {
    const TCipherKey key = test::SequentialKey();
    // The contents are the final block before encryption: byte 7 is the count, and the bytes from
    // the count up to byte 6 must be zero. With count 3, bytes 0 to 2 are text and 3 to 6 are
    // fill; with count 0, a stray x in byte 6 is enough to refuse the block. Count 8 gives back
    // all eight bytes, the count itself included.
    struct Case {
        TCipherBlock contents;
        bool accepted;
        std::string plain;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, true, ""},
        {{'a', 'b', 'c', 0, 0, 0, 0, 3}, true, "abc"},
        {{1, 2, 3, 4, 5, 6, 7, 7}, true, "\x01\x02\x03\x04\x05\x06\x07"},
        {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 8}, true, "ABCDEFG\x08"}, // count 8: whole block
        {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 9}, false, ""},
        {{0, 0, 0, 0, 0, 0, 0, 255}, false, ""},
        {{'a', 'b', 'c', 0, 0, 1, 0, 3}, false, ""}, // fill not zero: wrong key or damage
        {{'a', 0, 0, 0, 0, 0, 'x', 0}, false, ""},
    };
    for (const auto& c : cases) {
        const std::string cipher = EncryptedFinalBlock(c.contents, key);
        if (c.accepted) {
            EXPECT_EQ(Cipher(cipher, key, false), c.plain) << "count " << int(c.contents[7]);
        } else {
            EXPECT_THROW(Cipher(cipher, key, false), ECipherException) << test::ToHex(cipher);
        }
    }
}

TEST(FrameCoders, PiecesOfAnySizeGiveTheSameBytesAsOneCall) {
    const TCipherKey key = test::RandomKey();
    // The sizes lie on both sides of the block edges at 8 and 16; the pieces fall short of a
    // block, match it or run across its edge.
    for (std::size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 100, 1000}) {
        const std::string text = test::RandomBytes(size);
        const std::string whole = Cipher(text, key, true);
        for (std::size_t piece : {1, 3, 8, 13}) {
            // New coders for each piece size, since both carry state from one Update to the next.
            TFrameEncryptor encryptor(key);
            TFrameDecryptor decryptor(key);
            TSecureBytes cipher, plain;
            for (std::size_t at = 0; at < size; at += piece) {
                const auto part = std::string_view(text).substr(at, piece);
                encryptor.Update({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()},
                                 cipher);
            }
            // For size 0 the loop above never runs, and Finish alone writes the one block.
            encryptor.Finish(cipher);
            ASSERT_EQ(std::string(cipher.begin(), cipher.end()), whole);
            for (std::size_t at = 0; at < cipher.size(); at += piece)
                decryptor.Update(std::span(cipher).subspan(at, std::min(piece, cipher.size() - at)),
                                 plain);
            // Only here is it known that no more bytes follow, and so which block was the final
            // one with the count.
            decryptor.Finish(plain);
            EXPECT_EQ(std::string(plain.begin(), plain.end()), text) << size << "/" << piece;
        }
    }
}

} // namespace
} // namespace tavo
