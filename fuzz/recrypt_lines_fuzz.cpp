// SPDX-License-Identifier: MIT
// recrypt's line stage fed in pieces against the whole input at once: the same
// lines out, or the same failure naming the same line, with the lines before it
// written alike. The ring holds several keys; new texts are made with a random
// source that starts again for each run, so that both runs write the same bytes.
#include "cli/recrypt.h"
#include "collect_stage.h"
#include "fuzz_support.h"

#include <sodium.h>

#include <array>
#include <cstring>

namespace {

using namespace tavo;

// A counter through a keyed hash: the same bytes each time it starts again.
std::uint64_t randomCounter = 0;

void DeterministicBytes(void* const buffer, const std::size_t size) {
    static const std::array<std::uint8_t, crypto_generichash_KEYBYTES> key{};
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t at = 0; at < size;) {
        std::array<std::uint8_t, 32> block;
        const std::uint64_t counter = randomCounter++;
        crypto_generichash(block.data(), block.size(),
                           reinterpret_cast<const unsigned char*>(&counter), sizeof counter,
                           key.data(), key.size());
        const std::size_t taken = std::min(block.size(), size - at);
        std::memcpy(out + at, block.data(), taken);
        at += taken;
    }
}

std::uint32_t DeterministicRandom() {
    std::uint32_t value;
    DeterministicBytes(&value, sizeof value);
    return value;
}

const char* DeterministicName() {
    return "fuzz counter";
}

randombytes_implementation deterministicSource = {DeterministicName, DeterministicRandom, nullptr,
                                                  nullptr,           DeterministicBytes,  nullptr};

TCipherKey KeyFrom(std::uint8_t first) {
    TCipherKey key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(first + i);
    return key;
}

// The seeds' keys: 00 01 ... 0F (the known answers'), 10 11 ... 1F, 20 ... 2F.
const TCipherKey& Key(std::size_t which) {
    static const std::array<TCipherKey, 3> keys{KeyFrom(0x00), KeyFrom(0x10), KeyFrom(0x20)};
    return keys[which];
}

// Rings as the store makes them: after a rotation with the old-format key kept
// apart, after one with the old-format key current, one key alone.
TKeyRing Ring(std::size_t which) {
    switch (which % 3) {
    case 0: {
        const std::array<TCipherKey, 1> kept{Key(2)};
        return TKeyRing(Key(1), kept, &Key(0));
    }
    case 1: {
        const std::array<TCipherKey, 2> kept{Key(1), Key(2)};
        return TKeyRing(Key(0), kept, nullptr);
    }
    default:
        return TKeyRing(Key(2));
    }
}

using fuzz::TCollect;

struct TRun {
    std::string outcome; // "ok:" and the output, or "failed:" and the message
    std::string written; // the output, whatever the outcome
};

struct TSettings {
    std::size_t ring = 0;
    TFormatRule rule = TFormatRule::Sealed;
    bool checkCodePage = false;
    bool writeUnderCurrent = false;
};

TRun Recrypt(const TSettings& settings, const std::vector<std::string_view>& pieces) {
    randomCounter = 0;
    TCollect sink;
    cli::TCommandKeys keys{Ring(settings.ring), TText("the old-format key"), {}};
    keys.legacyWriteKey = settings.writeUnderCurrent ? keys.ring.Current() : keys.ring.LegacyKey();
    std::optional<std::string> codePage;
    if (settings.checkCodePage)
        codePage = "CP936";
    TRun run;
    run.outcome = test::Outcome([&] {
        cli::TRecryptLines lines(std::move(keys), settings.rule, codePage, sink);
        test::FeedInPieces(lines, pieces);
        fuzz::Check(sink.finished_, "the line stage did not finish the next one");
        return sink.bytes_;
    });
    run.written = sink.bytes_;
    return run;
}

// The lines written before the one that failed: each goes out with its line break.
std::string_view WholeLines(std::string_view written) {
    const std::size_t lastBreak = written.rfind('\n');
    return lastBreak == std::string_view::npos ? std::string_view()
                                               : written.substr(0, lastBreak + 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Before sodium_init, which draws from the source once: at once, not inside the
    // first run, whose random bytes would then differ from the second's.
    randombytes_set_implementation(&deterministicSource);
    return sodium_init() < 0 ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t piece = data[0] % 64 + 1;
    TSettings settings;
    settings.ring = data[1] % 3;
    settings.rule = kFormatRules[data[1] / 3 % 3];
    settings.checkCodePage = data[1] & 0x10;
    settings.writeUnderCurrent = data[1] & 0x20;
    const std::string_view input = fuzz::AsText(data + 2, size - 2);

    const TRun whole = Recrypt(settings, {input});
    const TRun pieces = Recrypt(settings, test::PiecesOf(input, piece));
    fuzz::Check(whole.outcome == pieces.outcome, "recrypt's lines differ in pieces");
    if (!whole.outcome.starts_with("ok:"))
        fuzz::Check(WholeLines(whole.written) == WholeLines(pieces.written),
                    "the lines before a failing one differ in pieces");
    return 0;
}
