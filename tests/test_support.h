// SPDX-License-Identifier: MIT
#pragma once
// Helpers shared by the tests: hexadecimal, random data with a reproducible seed,
// and the known-answer file.
#include "coder_support.h"
#include "crypt/block_cipher.h"
#include "crypt/exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::test {

std::string FromHex(std::string_view hex); // "-" is the empty text
TCipherKey KeyFromHex(std::string_view hex);
std::string ToHex(std::string_view bytes);
// Without its final line breaks (LF and CR), as a program's output line is read.
std::string Trimmed(std::string text);

// A path as the messages name it: quoted as the system's shell takes it.
inline std::string Named(std::string_view path) {
#ifdef _WIN32
    return "\"" + std::string(path) + "\"";
#else
    return "'" + std::string(path) + "'";
#endif
}
// The line break the tool ends a line of its text output with: CR LF on Windows, as
// the programs there write text.
#ifdef _WIN32
inline constexpr std::string_view kLineBreak = "\r\n";
#else
inline constexpr std::string_view kLineBreak = "\n";
#endif
inline std::string Line(std::string_view text) {
    return std::string(text) + std::string(kLineBreak);
}
// A text as a program reads it back from a pipe (ProcessResult::out): on Windows
// each CR LF as LF.
std::string AsTextReads(std::string text);

// ASCII as UTF-16 code units in either byte order.
std::string Utf16(std::string_view ascii, bool bigEndian);

// A generator seeded from TAVOCRYPT_TEST_SEED when set, else at random; the seed is
// recorded in the test's output so that a failure can be replayed.
std::mt19937_64& Random();
std::string RandomBytes(std::size_t size);
TCipherKey RandomKey();

struct KnownAnswer {
    std::string kind; // roundtrip, decrypt, fail or sealed
    TCipherKey key;
    std::string plain;      // roundtrip, decrypt and sealed
    std::string cipherText; // all kinds
    std::string failure;    // fail: "base64" or "format"
    std::string nonce;      // sealed: the stream header it was made with
    int line;
};
std::vector<KnownAnswer> LoadKnownAnswers();

// Ways to cut input into pieces: for short inputs every cut into two at each
// offset and one byte at a time; for all inputs a few piece sizes.
std::vector<std::vector<std::string_view>> PieceSplits(std::string_view input);

// Expects call() to fail with an Exception of this code whose message holds
// messagePart.
template <class Call> void ExpectFailure(Call call, TErrorCode code, std::string_view messagePart) {
    try {
        call();
        ADD_FAILURE() << "no failure; expected: " << messagePart;
    } catch (const Exception& failure) {
        EXPECT_EQ(static_cast<int>(failure.Code()), static_cast<int>(code)) << failure.what();
        EXPECT_NE(std::string_view(failure.what()).find(messagePart), std::string_view::npos)
            << failure.what();
    }
}

// Expects that text holds no run of 8 digits of the key (32 hexadecimal digits), in
// either case.
void ExpectNoKeyMaterial(std::string_view text, std::string_view keyHex);

// Whether the tests run under wine, which lacks a few things of Windows (GB18030,
// access lists of files of their own): tests of those skip there, saying so.
bool RunsUnderWine();

} // namespace tavo::test
