// SPDX-License-Identifier: MIT
// EncryptText and DecryptText with 100 kept keys in the store, each call looking
// whether the store has changed: a good text, and texts under an id no key has,
// which read the store again only when it has changed.
#include "config/key_store.h"
#include "seal/sealed_format.h"
#include "tavocrypt/untTavoDecrypt.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct TStore {
    std::filesystem::path folder;
    std::string underTheCurrentKey;
    std::string underAnUnknownKey;
    std::vector<std::string> underUnknownKeys; // each under a key of its own
};

// A throwaway store: a key file and 100 keys it replaced; texts sealed.
const TStore& Store() {
    static const TStore store = [] {
        TStore made;
        char pattern[] = "/tmp/tavocrypt-bench-XXXXXX";
        made.folder = ::mkdtemp(pattern);
        ::setenv("XDG_CONFIG_HOME", made.folder.c_str(), 1);
        ::setenv("TAVOCRYPT_FORMAT", "sealed", 1);
        ::unsetenv("TAVOCRYPT_TEXTKEY");
        ::unsetenv("TAVOCRYPT_KEY_FILE");
        const tavo::TKeySources sources = tavo::KeySourcesFromEnvironment();
        tavo::CreateKeyFile(sources.defaultKeyFile, true);
        for (int rotation = 0; rotation < 100; ++rotation)
            tavo::RotateKeyStore(sources);
        made.underTheCurrentKey =
            tavo::SealString("db password 24 letters!!", tavo::LoadTextKey(sources).key);
        tavo::TCipherKey other{};
        other.fill(0x5a);
        made.underAnUnknownKey = tavo::SealString("db password 24 letters!!", other);
        for (std::uint8_t key = 0; key < 64; ++key) {
            other.fill(key);
            made.underUnknownKeys.push_back(tavo::SealString("db password 24 letters!!", other));
        }
        return made;
    }();
    return store;
}

void BM_EncryptTextWith100KeptKeys(benchmark::State& state) {
    const std::string plain = "db password 24 letters!!";
    for (auto _ : state) {
        const char* text = plain.c_str();
        if (!EncryptText(&text))
            state.SkipWithError(LastErrorText());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_EncryptTextWith100KeptKeys);

void BM_DecryptTextWith100KeptKeys(benchmark::State& state) {
    for (auto _ : state) {
        const char* text = Store().underTheCurrentKey.c_str();
        if (!DecryptText(&text))
            state.SkipWithError(LastErrorText());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_DecryptTextWith100KeptKeys);

void BM_DecryptTextUnderAnUnknownIdWith100KeptKeys(benchmark::State& state) {
    for (auto _ : state) {
        const char* text = Store().underAnUnknownKey.c_str();
        if (DecryptText(&text))
            state.SkipWithError("a text under an unknown key decrypted");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_DecryptTextUnderAnUnknownIdWith100KeptKeys);

// A different text each time: each one is tried, and its failure made.
void BM_DecryptTextsUnderUnknownIdsWith100KeptKeys(benchmark::State& state) {
    std::size_t next = 0;
    for (auto _ : state) {
        const char* text =
            Store().underUnknownKeys[next++ % Store().underUnknownKeys.size()].c_str();
        if (DecryptText(&text))
            state.SkipWithError("a text under an unknown key decrypted");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_DecryptTextsUnderUnknownIdsWith100KeptKeys);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Store();
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove_all(Store().folder);
    return 0;
}
