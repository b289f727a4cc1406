// SPDX-License-Identifier: MIT
// The fast paths against a plain reference written from the format's rules: one
// TransformBlock per block and Base64 one character at a time.
#include "crypt/string_transform.h"

#include "crypt/pump.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tavo {
namespace {

// Three bytes become four characters. The last one or two bytes are handled after the loop, so no
// index passes the end of the input.
std::string ReferenceBase64(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const auto a = static_cast<unsigned char>(bytes[i]),
                   b = static_cast<unsigned char>(bytes[i + 1]),
                   c = static_cast<unsigned char>(bytes[i + 2]);
        // Traced with "Man" (4D 61 6E): the four indexes are 19, 22, 5 and 46, which gives "TWFu".
        text += {alphabet[a >> 2], alphabet[((a << 4) | (b >> 4)) & 63],
                 alphabet[((b << 2) | (c >> 6)) & 63], alphabet[c & 63]};
    }
    if (bytes.size() - i == 1) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        // Mask 48 keeps the low two bits of the byte as the top of a six-bit value, so 4D gives 19
        // and 16, "TQ==".
        text += {alphabet[a >> 2], alphabet[(a << 4) & 48], '=', '='};
    } else if (bytes.size() - i == 2) {
        const auto a = static_cast<unsigned char>(bytes[i]),
                   b = static_cast<unsigned char>(bytes[i + 1]);
        text +=
            {alphabet[a >> 2], alphabet[((a << 4) & 48) | (b >> 4)], alphabet[(b << 2) & 60], '='};
    }
    return text;
}

std::string ReferenceEncrypt(std::string_view plain, const TCipherKey& key) {
    TCipherContext context;
    ExpandCipherKey(key, context);
    std::string cipher;
    // The loop runs up to and including this offset, so a final block is made even for a multiple
    // of 8: 16 bytes make three blocks, and 20 bytes make two full blocks and one holding 4.
    const std::size_t whole = plain.size() / 8 * 8;
    for (std::size_t offset = 0; offset <= whole; offset += 8) {
        TCipherBlock block{};
        const std::size_t count = std::min<std::size_t>(8, plain.size() - offset);
        std::memcpy(block.data(), plain.data() + offset, offset < whole ? 8 : count);
        // At most seven bytes remain for the final block, so byte 7 is free for their count, and
        // the bytes between stay zero.
        if (offset == whole)
            block[7] = static_cast<std::uint8_t>(count);
        TransformBlock(context, block, true);
        cipher.append(block.begin(), block.end());
    }
    return ReferenceBase64(cipher);
}

TEST(FastPaths, MatchThePlainReferenceAtEveryLengthAroundTheirBoundaries) {
    const TCipherKey key = test::RandomKey();
    std::vector<std::size_t> sizes;
    for (std::size_t size = 1; size <= 80; ++size)
        sizes.push_back(size);
    for (std::size_t boundary : {kPumpPieceSize, std::size_t{65536}})
        for (std::size_t size = boundary - 24; size <= boundary + 24; ++size)
            sizes.push_back(size);
    // The leading "x" keeps each prefix from being blank, since blank texts encrypt to nothing
    // while the reference would still make a block.
    const std::string text = "x" + test::RandomBytes(kPumpPieceSize + 100);
    for (std::size_t size : sizes) {
        const std::string_view plain(text.data(), size);
        const std::string cipherText = EncryptString(plain, key);
        ASSERT_EQ(cipherText, ReferenceEncrypt(plain, key)) << size << " bytes";
        ASSERT_EQ(DecryptString(cipherText, key), plain) << size << " bytes";
    }
}

} // namespace
} // namespace tavo
