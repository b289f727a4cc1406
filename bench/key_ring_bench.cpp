// SPDX-License-Identifier: MIT
// DecryptText of a sealed setting with 100 kept keys in the store: the key its id
// names is found by an index, not by trying each key in turn.
#include "config/key_store.h"
#include "seal/sealed_format.h"
#include "tavocrypt/untTavoDecrypt.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct TStore {
    std::filesystem::path folder;
    std::string underTheFirstKey;   // made before the 100 rotations
    std::string underTheCurrentKey; // made after them
};

// A throwaway store: a key file and 100 keys it replaced.
const TStore& Store() {
    static const TStore store = [] {
        TStore made;
        char pattern[] = "/tmp/tavocrypt-bench-XXXXXX";
        made.folder = ::mkdtemp(pattern);
        ::setenv("XDG_CONFIG_HOME", made.folder.c_str(), 1);
        ::unsetenv("TAVOCRYPT_TEXTKEY");
        ::unsetenv("TAVOCRYPT_KEY_FILE");
        const tavo::TKeySources sources = tavo::KeySourcesFromEnvironment();
        tavo::CreateKeyFile(sources.defaultKeyFile, true);
        made.underTheFirstKey =
            tavo::SealString("db password 24 letters!!", tavo::LoadTextKey(sources).key);
        for (int rotation = 0; rotation < 100; ++rotation)
            tavo::RotateKeyStore(sources);
        made.underTheCurrentKey =
            tavo::SealString("db password 24 letters!!", tavo::LoadTextKey(sources).key);
        return made;
    }();
    return store;
}

void Decrypt(benchmark::State& state, const std::string& setting) {
    for (auto _ : state) {
        const char* text = setting.c_str();
        if (!DecryptText(&text))
            state.SkipWithError(LastErrorText());
        benchmark::DoNotOptimize(text);
    }
}

void BM_DecryptTextUnderTheFirstOf101Keys(benchmark::State& state) {
    Decrypt(state, Store().underTheFirstKey);
}
BENCHMARK(BM_DecryptTextUnderTheFirstOf101Keys);

void BM_DecryptTextUnderTheCurrentOf101Keys(benchmark::State& state) {
    Decrypt(state, Store().underTheCurrentKey);
}
BENCHMARK(BM_DecryptTextUnderTheCurrentOf101Keys);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Store();
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove_all(Store().folder);
    return 0;
}
