// SPDX-License-Identifier: MIT
// How often bytes that are no cipher text pass the old-format test under a random
// key: 100 keys, 2,000,000 tokens of each kind, one a line. docs/FORMAT.md states the
// figures.
#include "crypt/wipe.h"
#include "scan/text_scanner.h"
#include <cstdio>
#include <functional>
#include <random>
#include <string>
using namespace tavo;
// Prints, for each kind of token, how many the scanner reports as old-format texts and what one in
// how many that is. Each kind goes through 100 rounds; a round makes a random key, a scanner that
// knows it, and 20,000 new tokens, which reach the scanner in a buffer. Keys and tokens come from
// the same engine, so a change to the order or number of kinds changes all figures after it.
int main() {
    // A fixed seed: the figures can be made again.
    std::mt19937_64 random(12345);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* hex = "0123456789abcdef";
    // n characters from the first k of the alphabet given, then the ending: k = 52 leaves letters
    // alone, 62 adds the digits, 64 also + and /.
    auto token = [&](std::size_t n, const char* from, std::size_t k, const char* end) {
        std::string t;
        for (std::size_t i = 0; i < n; ++i)
            t += from[random() % k];
        return t + end;
    };
    struct K {
        const char* what;
        std::function<std::string()> make;
    };
    std::vector<K> kinds = {
        {"base64 8 bytes (12 chars)", [&] { return token(11, alphabet, 64, "="); }},
        {"base64 16 bytes (24 chars)", [&] { return token(22, alphabet, 64, "=="); }},
        {"base64 24 bytes (32 chars)", [&] { return token(32, alphabet, 64, ""); }},
        {"base64 any length 12-64",
         [&] {
             // 0 to 52 added to 12: lengths 12 to 64, also ones that are no multiple of four.
             std::size_t n = 12 + random() % 53;
             return token(n, alphabet, 64, "");
         }},
        {"hex 32", [&] { return token(32, hex, 16, ""); }},
        {"hex 64", [&] { return token(64, hex, 16, ""); }},
        {"uuid",
         [&] {
             return token(8, hex, 16, "-") + token(4, hex, 16, "-") + token(4, hex, 16, "-") +
                    token(4, hex, 16, "-") + token(12, hex, 16, "");
         }},
        {"words 4-15 letters", [&] { return token(4 + random() % 12, alphabet, 52, ""); }},
        {"alnum words 12 letters + =", [&] { return token(11, alphabet, 62, "="); }},
    };
    const int N = 2000000;
    for (auto& k : kinds) {
        std::size_t found = 0, total = 0;
        for (int round = 0; round < 100; ++round) {
            TCipherKey key;
            for (auto& b : key)
                b = random();
            scan::TScanKeys keys;
            keys.legacyKey = key;
            scan::TTextScanner s(keys, [&](const scan::TFoundText&) { ++found; });
            std::string buf;
            for (int i = 0; i < N / 100; ++i) {
                buf += k.make();
                buf += '\n';
                // Handed over after a whole line. 20,000 lines of 65 bytes make 1,300,000, over
                // the limit of 1,048,576; shorter kinds may wait for the Update after the loop.
                if (buf.size() > 1 << 20) {
                    s.Update(AsBytes(buf));
                    buf.clear();
                }
            }
            s.Update(AsBytes(buf));
            s.Finish();
            total += N / 100;
        }
        // 500 found of 2,000,000 print as 1 in 4000; none found prints 0, not a division by zero.
        std::printf("%-28s %8zu of %d  1 in %.0f\n", k.what, found, (int)total,
                    found ? double(total) / found : 0.0);
    }
}
