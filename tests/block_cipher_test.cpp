// SPDX-License-Identifier: MIT
#include "crypt/block_cipher.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tavo {
namespace {

TEST(InitialTables, AreTheFractionOfPi) {
    // Landmarks of the published tables: first and last P word, first S0 word,
    // last S3 word.
    EXPECT_EQ(kInitialTables[0], 0x243F6A88u);
    EXPECT_EQ(kInitialTables[1], 0x85A308D3u);
    EXPECT_EQ(kInitialTables[17], 0x8979FB1Bu);
    EXPECT_EQ(kInitialTables[18], 0xD1310BA6u);
    EXPECT_EQ(kInitialTables[18 + 256], 0x4B7A70E9u); // S1[0]
    EXPECT_EQ(kInitialTables.back(), 0x3AC372E6u);
}

std::uint32_t Half(const TCipherBlock& block, int offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | block[static_cast<std::size_t>(offset + i)];
    return value;
}

// The F values mixed into each half cancel in pairs, so both directions amount to
// XOR with the even P words (L) and the odd P words (R). Any difference in round
// order, swapping or byte order breaks this for almost every block.
TEST(TransformBlock, EqualsXorWithEvenAndOddPWordsForRandomKeysAndBlocks) {
    for (int round = 0; round < 200; ++round) {
        TCipherContext context;
        ExpandCipherKey(test::RandomKey(), context);
        std::uint32_t evenMask = 0, oddMask = 0;
        for (std::size_t i = 0; i < 18; i += 2) {
            evenMask ^= context.P[i];
            oddMask ^= context.P[i + 1];
        }
        for (int sample = 0; sample < 20; ++sample) {
            TCipherBlock plain;
            const std::string bytes = test::RandomBytes(8);
            std::memcpy(plain.data(), bytes.data(), 8);
            for (bool encrypt : {true, false}) {
                TCipherBlock block = plain;
                TransformBlock(context, block, encrypt);
                EXPECT_EQ(Half(block, 0), Half(plain, 0) ^ evenMask);
                EXPECT_EQ(Half(block, 4), Half(plain, 4) ^ oddMask);
                TransformBlock(context, block, !encrypt);
                EXPECT_EQ(block, plain);
            }
        }
    }
}

TEST(TransformBlocks, MatchesTransformBlockOnEachBlock) {
    TCipherContext context;
    ExpandCipherKey(test::RandomKey(), context);
    const std::string bytes = test::RandomBytes(8 * 33);
    std::vector<std::uint8_t> bulk(bytes.begin(), bytes.end());
    TransformBlocks(context, bulk, true);
    for (std::size_t offset = 0; offset < bytes.size(); offset += 8) {
        TCipherBlock block;
        std::memcpy(block.data(), bytes.data() + offset, 8);
        TransformBlock(context, block, true);
        EXPECT_EQ(0, std::memcmp(block.data(), bulk.data() + offset, 8)) << "block at " << offset;
    }
}

} // namespace
} // namespace tavo
