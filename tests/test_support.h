#pragma once
// Helpers shared by the tests: hexadecimal, random data with a reproducible seed,
// and the known-answer file.
#include "crypt/block_cipher.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::test {

std::string FromHex(std::string_view hex); // "-" is the empty text
TCipherKey KeyFromHex(std::string_view hex);
std::string ToHex(std::string_view bytes);

// The sequential key 00 01 02 ... 0F of the known answers.
TCipherKey SequentialKey();

// A generator seeded from TAVOCRYPT_TEST_SEED when set, else at random; the seed is
// recorded in the test's output so that a failure can be replayed.
std::mt19937_64& Random();
std::string RandomBytes(std::size_t size);
TCipherKey RandomKey();

struct KnownAnswer {
    std::string kind; // roundtrip, decrypt or fail
    TCipherKey key;
    std::string plain;      // roundtrip and decrypt
    std::string cipherText; // all kinds
    std::string failure;    // fail: "base64" or "format"
    int line;
};
std::vector<KnownAnswer> LoadKnownAnswers();

} // namespace tavo::test
