// SPDX-License-Identifier: MIT
// Speed of the cipher core and the C interface, in bytes per second.
#include "crypt/base64.h"
#include "crypt/base64_kernels.h"
#include "crypt/block_cipher.h"
#include "crypt/pump.h"
#include "crypt/string_transform.h"
#include "formats/legacy_stream.h"
#include "seal/sealed_format.h"
#include "tavocrypt/untTavoDecrypt.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// A fixed key, so that runs can be compared. The bytes go 3, 20, 37 and so on, and the cast keeps
// the low eight bits of each value.
tavo::TCipherKey BenchKey() {
    tavo::TCipherKey key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 17 + 3);
    return key;
}

// The seed is fixed, so each run with the same standard library measures the same bytes. They are
// arbitrary bytes, not valid UTF-8.
std::string RandomText(std::size_t size) {
    std::mt19937 generator(42);
    // The distribution is over int because the standard does not allow character-sized types here;
    // the values are narrowed when stored.
    std::uniform_int_distribution<int> byte(33, 255); // never blank
    std::string text(size, '\0');
    for (auto& character : text)
        character = static_cast<char>(byte(generator));
    return text;
}

void BM_ExpandCipherKey(benchmark::State& state) {
    const auto key = BenchKey();
    for (auto _ : state) {
        // The context is made anew in each round, so its construction is part of the time. Handing
        // P[0] to DoNotOptimize keeps the expansion from being dropped as unused.
        tavo::TCipherContext context;
        tavo::ExpandCipherKey(key, context);
        benchmark::DoNotOptimize(context.P[0]);
    }
}
BENCHMARK(BM_ExpandCipherKey);

// Text and key are made before the loop and stay out of the time. The result is a new string in
// each round, so its allocation is measured too.
void BM_EncryptString(benchmark::State& state) {
    const std::string text = RandomText(static_cast<std::size_t>(state.range(0)));
    const auto key = BenchKey();
    for (auto _ : state)
        benchmark::DoNotOptimize(tavo::EncryptString(text, key));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// 16 bytes, 1 KiB, 64 KiB and 1 MiB: the smallest shows the fixed cost of a call, the largest the
// speed per byte.
BENCHMARK(BM_EncryptString)->Arg(16)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

void BM_DecryptString(benchmark::State& state) {
    const auto key = BenchKey();
    const std::string cipherText =
        tavo::EncryptString(RandomText(static_cast<std::size_t>(state.range(0))), key);
    for (auto _ : state)
        benchmark::DoNotOptimize(tavo::DecryptString(cipherText, key));
    // Counts the plain text, not the longer cipher text, so the figure can be set beside that of
    // BM_EncryptString.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecryptString)->Arg(16)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

// The streaming path of the command line, 64 KiB pieces.
void BM_StreamEncrypt(benchmark::State& state) {
    const std::string text = RandomText(64 << 10);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // One encryptor serves all rounds and is never finished, so key expansion and the end of the
    // stream stay out of the time.
    tavo::TLegacyEncryptor encryptor(BenchKey());
    tavo::TSecureBytes output;
    // Base64 turns 3 bytes into 4, so twice the input is room enough, and growing the buffer does
    // not disturb the measurement.
    output.reserve(text.size() * 2);
    for (auto _ : state) {
        output.clear();
        encryptor.Update({bytes, text.size()}, output);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_StreamEncrypt);

void BM_StreamDecrypt(benchmark::State& state) {
    const std::string cipherText = tavo::EncryptString(RandomText(64 << 10), BenchKey());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(cipherText.data());
    // A length of 87384 gives 87372. Padding would end the Base64 stream, but the one decryptor
    // below is fed the same groups round after round, so the input must stop before it.
    const std::size_t groups = cipherText.size() / 4 * 4 - 12; // whole groups, no padding
    tavo::TLegacyDecryptor decryptor(BenchKey());
    tavo::TSecureBytes output;
    output.reserve(cipherText.size());
    for (auto _ : state) {
        output.clear();
        decryptor.Update({bytes, groups}, output);
        benchmark::DoNotOptimize(output.data());
    }
    // Four characters carry three bytes: 87372 characters count as 65529 bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(groups / 4 * 3));
}
BENCHMARK(BM_StreamDecrypt);

void BM_Base64Encode(benchmark::State& state) {
    const std::string text = RandomText(1 << 20);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    tavo::TSecureBytes output;
    output.reserve(text.size() * 2);
    for (auto _ : state) {
        // Finish ends the stream, so each round needs an encoder of its own.
        tavo::TBase64Encoder encoder;
        output.clear();
        encoder.Update({bytes, text.size()}, output);
        encoder.Finish(output);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Base64Encode);

void BM_Base64Decode(benchmark::State& state) {
    // EncryptString serves here as a source of Base64 text. The loop only undoes the Base64 and
    // decrypts nothing.
    const std::string cipherText = tavo::EncryptString(RandomText(1 << 20), BenchKey());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(cipherText.data());
    tavo::TSecureBytes output;
    output.reserve(cipherText.size());
    for (auto _ : state) {
        tavo::TBase64Decoder decoder;
        output.clear();
        decoder.Update({bytes, cipherText.size()}, output);
        decoder.Finish(output);
        benchmark::DoNotOptimize(output.data());
    }
    // After the loop, output still holds the last round's bytes, and their number is what one
    // round decoded.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(output.size()));
}
BENCHMARK(BM_Base64Decode);

// Each Base64 loop on 1 MiB, whole groups; the argument is its place among those
// the processor has (scalar, AVX2, AVX-512 VBMI).
void Base64Loop(benchmark::State& state, bool decode) {
    const auto kernels = tavo::base64::AvailableKernels();
    const auto place = static_cast<std::size_t>(state.range(0));
    // With only two loops available, places 0 and 1 run and place 2 is reported as skipped, not
    // measured under a wrong name.
    if (place >= kernels.size()) {
        state.SkipWithError("not on this processor");
        return;
    }
    state.SetLabel(tavo::base64::KernelName(kernels[place]));
    // 3 << 18 is 786432, which divides by 3 without a rest, so its text is exactly 1048576
    // characters with no padding.
    const std::string bytes = RandomText(3 << 18); // 768 KiB: 1 MiB of text
    std::vector<std::uint8_t> text(bytes.size() / 3 * 4), decoded(bytes.size());
    const auto* input = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Fills text before the loop, so that decoding has valid input whichever kernel is measured.
    tavo::base64::EncodeGroups(tavo::base64::TKernel::Scalar, {input, bytes.size()}, text.data());
    for (auto _ : state) {
        if (decode)
            tavo::base64::DecodeGroups(kernels[place], text, decoded.data());
        else
            tavo::base64::EncodeGroups(kernels[place], {input, bytes.size()}, text.data());
        // Makes the compiler treat the written buffers as read, so the stores cannot be left out.
        benchmark::ClobberMemory();
    }
    // Both directions count the 768 KiB of binary data, not the 1 MiB of text.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
void BM_Base64EncodeLoop(benchmark::State& state) {
    Base64Loop(state, false);
}
void BM_Base64DecodeLoop(benchmark::State& state) {
    Base64Loop(state, true);
}
BENCHMARK(BM_Base64EncodeLoop)->DenseRange(0, 2);
BENCHMARK(BM_Base64DecodeLoop)->DenseRange(0, 2);

// A program reading one setting: the whole call, key expansion included.
void BM_DecryptText(benchmark::State& state) {
    ::setenv("TAVOCRYPT_TEXTKEY", "000102030405060708090A0B0C0D0E0F", 1);
    const char* setting = "T06HXRZZ1bJ+fLRpI2/iig==";
    for (auto _ : state) {
        // DecryptText gets the address of the pointer and can change it, so each round starts
        // again from the setting.
        const char* text = setting;
        if (!DecryptText(&text))
            state.SkipWithError(LastErrorText());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_DecryptText);

// The same with a sealed setting of a 24-character secret: key derivation, the
// stream header and one chunk.
void BM_DecryptTextSealed(benchmark::State& state) {
    ::setenv("TAVOCRYPT_TEXTKEY", "000102030405060708090A0B0C0D0E0F", 1);
    // The bytes 0 to 15 are the same key as the hexadecimal digits in the environment variable.
    // The two must be changed together, or the sealed setting would not open.
    tavo::TCipherKey sequential;
    for (std::size_t i = 0; i < sequential.size(); ++i)
        sequential[i] = static_cast<std::uint8_t>(i);
    const std::string setting = tavo::SealString("db password 24 letters!!", sequential);
    for (auto _ : state) {
        const char* text = setting.c_str();
        if (!DecryptText(&text))
            state.SkipWithError(LastErrorText());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_DecryptTextSealed);

// The sealed format's streaming path, 100 MiB a run, in the command line's pieces.
void BM_SealedStreamEncrypt(benchmark::State& state) {
    const std::string piece = RandomText(tavo::kPumpPieceSize);
    // Rounded down to whole pieces: a piece of 262144 bytes would give 400. The byte count below
    // uses the same product, so it stays exact for other sizes.
    const std::size_t pieces = (100 << 20) / piece.size();
    tavo::TSecureBytes output;
    for (auto _ : state) {
        // A sealed stream is finished once, so each run makes its own encryptor, and the set-up is
        // part of the time.
        tavo::TSealEncryptor encryptor(BenchKey(), tavo::TBlankRule::EveryByteIsData);
        for (std::size_t i = 0; i < pieces; ++i) {
            // Emptied before each piece, so that the buffer holds one piece's output and not the
            // whole 100 MiB.
            output.clear();
            encryptor.Update(tavo::AsBytes(piece), output);
        }
        output.clear();
        encryptor.Finish(output);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pieces * piece.size()));
}
BENCHMARK(BM_SealedStreamEncrypt)->Unit(benchmark::kMillisecond);

void BM_SealedStreamDecrypt(benchmark::State& state) {
    const std::string piece = RandomText(tavo::kPumpPieceSize);
    const std::size_t pieces = (100 << 20) / piece.size();
    tavo::TSecureBytes text;
    {
        // The sealed text is made once, outside the time, and held whole in memory. The block ends
        // the encryptor's life before measuring starts.
        tavo::TSealEncryptor encryptor(BenchKey(), tavo::TBlankRule::EveryByteIsData);
        for (std::size_t i = 0; i < pieces; ++i)
            encryptor.Update(tavo::AsBytes(piece), text);
        encryptor.Finish(text);
    }
    tavo::TSecureBytes output;
    for (auto _ : state) {
        tavo::TSealDecryptor decryptor(BenchKey());
        // Steps of 262144 bytes, the last one shorter: a text of 524388 would go in as 262144,
        // 262144 and 100. The min keeps subspan within the text.
        for (std::size_t at = 0; at < text.size(); at += 4 << 16) {
            output.clear();
            decryptor.Update(
                std::span(text).subspan(at, std::min<std::size_t>(4 << 16, text.size() - at)),
                output);
        }
        output.clear();
        decryptor.Finish(output);
        benchmark::DoNotOptimize(output.data());
    }
    // Counts the plain text as BM_SealedStreamEncrypt does, leaving out what sealing adds, so the
    // two speeds compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pieces * piece.size()));
}
BENCHMARK(BM_SealedStreamDecrypt)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
