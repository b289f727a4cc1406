// SPDX-License-Identifier: MIT
// The scanner on any bytes with cipher texts planted in them: every planted text is
// found where it was put, in pieces of any size, and every key id it reports is
// written in the bytes at the place it names.
#include "crypt/string_transform.h"
#include "fuzz_support.h"
#include "scan/text_scanner.h"
#include "seal/sealed_format.h"

#include <algorithm>
#include <vector>

namespace {

using namespace tavo;

// Bytes that end a Base64 run and begin none, around each planted text.
constexpr char kSeparators[] = {' ', '\n', '\r', '\t', '\0', ',', '"', ':'};

struct TPlanted {
    std::size_t offset;
    scan::TFoundFormat format;
};

// The characters of a text found at offset, as its lane reads them.
std::string LaneCharacters(std::string_view bytes, const scan::TFoundText& text,
                           std::size_t count) {
    std::string characters;
    const std::size_t stride = text.layout == scan::TLayout::Bytes ? 1 : 2;
    const std::size_t low = text.layout == scan::TLayout::Utf16BE ? 1 : 0;
    for (std::size_t at = static_cast<std::size_t>(text.offset) + low;
         at < bytes.size() && characters.size() < count; at += stride)
        characters += bytes[at];
    return characters;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    static const TCipherKey key = test::SequentialKey();
    const std::size_t piece = data[0] % 97 + 1;
    const std::size_t plants = data[1] % 5;
    const std::string_view background = fuzz::AsText(data + 2, size - 2);

    // Where each text goes, and what it says: taken from the bytes themselves.
    std::vector<std::size_t> places;
    for (std::size_t at = 0; at < plants; ++at)
        places.push_back(background.empty()
                             ? 0
                             : static_cast<unsigned char>(background[at % background.size()]) *
                                   131 % (background.size() + 1));
    std::sort(places.begin(), places.end());
    std::string bytes;
    std::vector<TPlanted> planted;
    std::size_t from = 0;
    for (std::size_t at = 0; at < places.size(); ++at) {
        bytes += background.substr(from, places[at] - from);
        from = places[at];
        const char separator = kSeparators[(at + size) % sizeof kSeparators];
        std::string plain = "planted " + std::to_string(at);
        for (std::size_t letter = 0; letter < (size + at) % 40; ++letter)
            plain += static_cast<char>('a' + (letter * 7 + at) % 26);
        const bool sealed = (data[0] + at) % 2 == 0;
        bytes += separator;
        planted.push_back(
            {bytes.size(), sealed ? scan::TFoundFormat::Sealed : scan::TFoundFormat::Legacy});
        bytes += sealed ? SealString(plain, key) : EncryptString(plain, key);
        bytes += separator;
    }
    bytes += background.substr(from);

    std::vector<scan::TFoundText> found;
    scan::TScanKeys keys;
    keys.legacyKey = key;
    scan::TTextScanner scanner(
        keys, [&](const scan::TFoundText& text) { found.push_back(text); },
        [&](std::uint64_t offset, const std::function<bool(std::span<const std::uint8_t>)>& take) {
            take(AsBytes(std::string_view(bytes).substr(static_cast<std::size_t>(offset))));
            return true;
        });
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        scanner.Update(AsBytes(std::string_view(bytes).substr(at, piece)));
    scanner.Finish();

    for (const TPlanted& text : planted)
        fuzz::Check(std::any_of(found.begin(), found.end(),
                                [&](const scan::TFoundText& seen) {
                                    return seen.offset == text.offset &&
                                           seen.format == text.format &&
                                           seen.layout == scan::TLayout::Bytes;
                                }),
                    "a planted text was not found");
    const std::string sealedId = KeyIdText(key);
    for (const scan::TFoundText& text : found) {
        if (!text.keyId)
            continue;
        const std::string head = LaneCharacters(bytes, text, kSealedTag.size() + kKeyIdCharacters);
        const std::optional<TSealKeyId> written = KeyIdOfSealedText(head);
        fuzz::Check(written && *written == *text.keyId, "a key id the bytes do not hold");
    }
    return 0;
}
