/*
 * Codes the same text twice, once whole with the string functions and once in pieces with the
 * stream coders, and requires both outcomes to be equal. A failure is an outcome too, its message
 * included, so a stream has to fail in the same words as the string function wherever the input
 * was cut. The encrypting half runs first and the decrypting half after it, under one random key
 * for the whole test.
 */
#include "crypt/text_stream.h"

#include "crypt/exceptions.h"
#include "crypt/string_transform.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

// Runs a stream coder over input in pieces of the given size.
template <class Coder>
std::string InPieces(std::string_view input, std::size_t piece, const TCipherKey& key) {
    Coder coder(key);
    TSecureBytes output;
    // Empty input skips the loop, so the coder gets Finish without any Update. The last piece may
    // be short, because substr stops at the end.
    for (std::size_t at = 0; at < input.size(); at += piece) {
        const auto part = input.substr(at, piece);
        coder.Update({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()}, output);
    }
    coder.Finish(output);
    return {output.begin(), output.end()};
}

// The outcome of a call: its result, or the message it failed with.
template <class Call> std::string Outcome(Call call) {
    // The prefixes keep a result that happens to read like a message apart from a real failure.
    try {
        return "ok:" + call();
    } catch (const Exception& failure) {
        return std::string("failed:") + failure.what();
    }
}

TEST(StreamCoders, GiveExactlyWhatTheStringFunctionsGive) {
    const TCipherKey key = test::RandomKey();
    std::vector<std::string> inputs = {"", " ", "\r\n", "  x", "x  ", " \t\r\n  text \r\n"};
    for (std::size_t size = 0; size < 40; ++size)
        inputs.push_back(test::RandomBytes(size));
    inputs.push_back(test::RandomBytes(100000));

    for (const auto& plain : inputs) {
        const std::string expected = Outcome([&] { return EncryptString(plain, key); });
        // With 65536, the input of 100000 bytes arrives as 65536 and then 34464.
        for (std::size_t piece : {1, 2, 7, 64, 65536}) {
            ASSERT_EQ(Outcome([&] { return InPieces<TStreamEncryptor>(plain, piece, key); }),
                      expected)
                << test::ToHex(plain.substr(0, 40)) << " in pieces of " << piece;
        }
    }

    const std::string cipher = EncryptString("some text", key);
    std::vector<std::string> cipherTexts = {"",
                                            "  ",
                                            cipher,
                                            " " + cipher,
                                            cipher + "\n",
                                            "\r\n " + cipher + " \r\n",
                                            cipher.substr(0, 4) + " " + cipher.substr(4),
                                            cipher.substr(0, 10),
                                            "====",
                                            "QUJD",
                                            cipher + "\n" + cipher,
                                            "not a cipher text",
                                            cipher + "!"};
    for (std::size_t size = 0; size < 40; ++size)
        cipherTexts.push_back(test::RandomBytes(size)); // mostly failures, of both kinds
    for (const auto& text : cipherTexts) {
        const std::string expected = Outcome([&] { return DecryptString(text, key); });
        // Four matches Base64's groups of four characters; 1, 3 and 5 split groups between calls.
        for (std::size_t piece : {1, 3, 4, 5, 1000}) {
            ASSERT_EQ(Outcome([&] { return InPieces<TStreamDecryptor>(text, piece, key); }),
                      expected)
                << test::ToHex(text) << " in pieces of " << piece;
        }
    }
}

} // namespace
} // namespace tavo
