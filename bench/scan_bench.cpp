// SPDX-License-Identifier: MIT
// The scanner's throughput on the kinds of bytes a tree holds: settings files and
// prose, Base64-heavy files, binary files, UTF-16 text.
#include "crypt/string_transform.h"
#include "scan/text_scanner.h"
#include "seal/sealed_format.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

using namespace tavo;

// Times TTextScanner over four 32 MiB inputs that differ in what their bytes look like. Each
// generator draws from a random engine with a fixed seed, so its random choices are the same from
// run to run. Each benchmark keeps its bytes in a static, made on the first call and outside the
// timed loop, however often the library calls the function again. Scan then feeds them to a new
// scanner in each pass and reports the bytes a second and the texts found.
constexpr std::size_t kSize = 32 << 20;
const TCipherKey kKey = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::string SettingsAndProse() {
    std::mt19937_64 random(1);
    const char* words[] = {"the",          "server",  "Password", "timeout=30", "user_name",
                           "/var/log/app", "enabled", "true",     "0x1F",       "listen",
                           "port: 8080",   "#",       "and"};
    std::string text;
    // The size is looked at once a line, so the text may run a little over kSize.
    while (text.size() < kSize) {
        for (int word = 0; word < 10; ++word)
            text += std::string(words[random() % std::size(words)]) + " ";
        // A stored text on one line in a hundred.
        if (random() % 100 == 0)
            text += random() % 2 == 0 ? SealString("a secret", kKey) : EncryptString("x", kKey);
        text += "\n";
    }
    return text;
}

std::string Base64Heavy() {
    std::mt19937_64 random(2);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    while (text.size() < kSize) {
        // 76 characters are a multiple of four, so a line is whole Base64 without padding, for 57
        // bytes.
        for (int at = 0; at < 76; ++at)
            text += alphabet[random() % 64];
        text += "\n";
    }
    return text;
}

std::string Binary() {
    std::mt19937_64 random(3);
    std::string bytes(kSize, '\0');
    // Zero is chosen for one byte in four; the others are random and may be zero too.
    for (char& byte : bytes)
        byte = static_cast<char>(random() % 4 == 0 ? 0 : random());
    return bytes;
}

std::string Utf16() {
    // Half the size, as each character becomes two bytes, the low one first: 16 MiB of ASCII give
    // 32 MiB.
    const std::string ascii = SettingsAndProse().substr(0, kSize / 2);
    std::string bytes;
    for (const char character : ascii) {
        bytes += character;
        bytes += '\0';
    }
    return bytes;
}

void Scan(benchmark::State& state, const std::string& bytes) {
    scan::TScanKeys keys;
    keys.legacyKey = kKey;
    std::size_t found = 0;
    for (auto _ : state) {
        scan::TTextScanner scanner(keys, [&](const scan::TFoundText&) { ++found; });
        // 128 pieces of 256 KiB. A text may begin in one piece and end in the next, so the scanner
        // has to carry it over.
        for (std::size_t at = 0; at < bytes.size(); at += 256 << 10)
            scanner.Update(AsBytes(std::string_view(bytes).substr(at, 256 << 10)));
        scanner.Finish();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    // found adds up over all passes; divided by them it gives the texts in one pass.
    state.counters["texts"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_ScanSettingsAndProse(benchmark::State& state) {
    static const std::string bytes = SettingsAndProse();
    Scan(state, bytes);
}
BENCHMARK(BM_ScanSettingsAndProse)->Unit(benchmark::kMillisecond);

void BM_ScanBase64Lines(benchmark::State& state) {
    static const std::string bytes = Base64Heavy();
    Scan(state, bytes);
}
BENCHMARK(BM_ScanBase64Lines)->Unit(benchmark::kMillisecond);

void BM_ScanBinary(benchmark::State& state) {
    static const std::string bytes = Binary();
    Scan(state, bytes);
}
BENCHMARK(BM_ScanBinary)->Unit(benchmark::kMillisecond);

void BM_ScanUtf16(benchmark::State& state) {
    static const std::string bytes = Utf16();
    Scan(state, bytes);
}
BENCHMARK(BM_ScanUtf16)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
