// SPDX-License-Identifier: MIT
// A key ring of several keys on any text: the either-format reader gives the same
// outcome in pieces as whole, and the same as the one key the text names (its key
// id for a sealed text, the old-format key for an old-format one); a text made
// under any key of the ring comes back, one made under another key does not.
#include "crypt/string_transform.h"
#include "formats/text_formats.h"
#include "fuzz_support.h"

#include <array>
#include <optional>

namespace {

using namespace tavo;

using test::Outcome;

TCipherKey KeyFrom(std::uint8_t first) {
    TCipherKey key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(first + i);
    return key;
}

// 00 01 ... 0F (the known answers'), 10 ... 1F, 20 ... 2F, 30 ... 3F; the last
// one, F0 ... FF, is in no ring.
constexpr std::size_t kKeys = 5;
const TCipherKey& Key(std::size_t which) {
    static const std::array<TCipherKey, kKeys> keys{KeyFrom(0x00), KeyFrom(0x10), KeyFrom(0x20),
                                                    KeyFrom(0x30), KeyFrom(0xF0)};
    return keys[which];
}

struct TRingOf {
    TKeyRing ring;
    std::array<bool, kKeys> holds{}; // which of the keys it reads sealed texts under
};

// Rings as the store makes them: the old-format key kept apart, the old-format key
// current with kept keys beside it, one key alone.
const TRingOf& Ring(std::size_t which) {
    static const std::array<TRingOf, 3> rings = [] {
        const std::array<TCipherKey, 2> keptApart{Key(2), Key(3)};
        const std::array<TCipherKey, 3> keptBeside{Key(1), Key(2), Key(3)};
        return std::array<TRingOf, 3>{
            TRingOf{TKeyRing(Key(1), keptApart, &Key(0)), {true, true, true, true, false}},
            TRingOf{TKeyRing(Key(0), keptBeside, nullptr), {true, true, true, true, false}},
            TRingOf{TKeyRing(Key(3)), {false, false, false, true, false}}};
    }();
    return rings[which % rings.size()];
}

std::string WholeUnder(std::string_view text, const TKeyRing& ring, TFormatRule rule) {
    TSecureBytes plain;
    DecryptEitherFormat(text, ring, rule, plain);
    return std::string(AsText(plain));
}

std::string InPiecesUnder(std::string_view text, const TKeyRing& ring, TFormatRule rule,
                          std::size_t piece) {
    TEitherDecryptor decryptor(ring, rule);
    return test::CodeInPieces(decryptor, test::PiecesOf(text, piece));
}

// The code a reading fails with, or nothing.
template <class Call> std::optional<TErrorCode> FailureCode(Call call) {
    try {
        call();
        return std::nullopt;
    } catch (const Exception& failure) {
        return failure.Code();
    }
}

// The key the text names, if the ring holds it: its index among the keys.
std::optional<std::size_t> NamedKey(const TRingOf& ring, std::string_view text) {
    const std::string_view start = TrimBlank(text);
    const std::optional<TSealKeyId> id = KeyIdOfSealedText(start);
    if (!id || !ring.ring.HasKeyId(*id))
        return std::nullopt;
    for (std::size_t which = 0; which < kKeys; ++which)
        if (ring.holds[which] && DeriveSealKeys(Key(which)).keyId == *id)
            return which;
    fuzz::Fail("the ring holds a key id that none of its keys has");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t piece = data[0] % 64 + 1;
    const TRingOf& ring = Ring(data[1]);
    const TFormatRule rule = kFormatRules[data[1] / 3 % 3];
    const std::string_view input = fuzz::AsText(data + 2, size - 2);

    // The input as a cipher text: in pieces as whole, and as under its one key.
    const std::string whole = Outcome([&] { return WholeUnder(input, ring.ring, rule); });
    fuzz::Check(Outcome([&] { return InPiecesUnder(input, ring.ring, rule, piece); }) == whole,
                "the ring's reader differs in pieces");
    if (FormatOfCipherText(input) == TTextFormat::Legacy) {
        fuzz::Check(Outcome([&] {
                        return DecryptEitherFormat(input, ring.ring.LegacyKey(), rule);
                    }) == whole,
                    "an old-format text reads otherwise under the ring than under its key");
    } else if (const std::optional<std::size_t> named = NamedKey(ring, input)) {
        fuzz::Check(Outcome([&] { return DecryptEitherFormat(input, Key(*named), rule); }) == whole,
                    "a sealed text reads otherwise under the ring than under its key");
    } else {
        fuzz::Check(whole.starts_with("failed:"), "a sealed text read under no key of the ring");
    }

    // The input as a plain text, sealed under each key and read under the ring.
    for (std::size_t which = 0; which < kKeys; ++which) {
        const std::string sealed = EncryptInFormat(input, Key(which), TTextFormat::Sealed);
        const std::optional<TSealKeyId> id = KeyIdOfSealedText(sealed);
        if (sealed.empty())
            continue; // a blank text
        fuzz::Check(id && ring.ring.HasKeyId(*id) == ring.holds[which],
                    "the ring finds a key by its id that it does not hold, or not one it holds");
        if (ring.holds[which]) {
            fuzz::Check(InPiecesUnder(sealed, ring.ring, rule, piece) == input,
                        "a text sealed under a key of the ring did not come back");
        } else {
            fuzz::Check(FailureCode([&] { InPiecesUnder(sealed, ring.ring, rule, piece); }) ==
                            TErrorCode::SealedOtherKey,
                        "a text sealed under another key was not refused as such");
        }
    }
    const std::string legacy = EncryptInFormat(input, ring.ring.LegacyKey(), TTextFormat::Legacy);
    if (!legacy.empty()) {
        if (ReadsLegacy(rule))
            fuzz::Check(InPiecesUnder(legacy, ring.ring, rule, piece) == input,
                        "an old-format text under the ring's old-format key did not come back");
        else
            fuzz::Check(FailureCode([&] { InPiecesUnder(legacy, ring.ring, rule, piece); }) ==
                            TErrorCode::LegacyRefused,
                        "an old-format text was read under a rule that refuses them");
    }
    return 0;
}
