#include "crypt/base64.h"

#include "crypt/exceptions.h"
#include "crypt/pump.h"

#include <array>

namespace tavo {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kPad = 64;
constexpr std::uint8_t kInvalid = 255;

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    for (std::uint8_t value = 0; value < 64; ++value)
        table[static_cast<unsigned char>(kAlphabet[value])] = value;
    table['='] = kPad;
    return table;
}
constexpr auto kDecodeTable = MakeDecodeTable();

// Encodes whole groups of three bytes; returns the end of the written text.
std::uint8_t* EncodeGroups(std::span<const std::uint8_t> bytes, std::uint8_t* text) noexcept {
    for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                    static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        *text++ = kAlphabet[group >> 18];
        *text++ = kAlphabet[(group >> 12) & 63];
        *text++ = kAlphabet[(group >> 6) & 63];
        *text++ = kAlphabet[group & 63];
    }
    return text;
}

[[noreturn]] void ThrowInvalidCharacter() {
    throw Exception(kInvalidBase64Character);
}

// Decodes whole groups of four characters; returns the end of the written bytes.
std::uint8_t* DecodeGroups(std::span<const std::uint8_t> text, std::uint8_t* bytes) {
    for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
        const std::uint8_t v0 = kDecodeTable[text[i]], v1 = kDecodeTable[text[i + 1]];
        const std::uint8_t v2 = kDecodeTable[text[i + 2]], v3 = kDecodeTable[text[i + 3]];
        if ((v0 | v1 | v2 | v3) < 64) {
            const std::uint32_t group = static_cast<std::uint32_t>(v0) << 18 |
                                        static_cast<std::uint32_t>(v1) << 12 |
                                        static_cast<std::uint32_t>(v2) << 6 | v3;
            *bytes++ = static_cast<std::uint8_t>(group >> 16);
            *bytes++ = static_cast<std::uint8_t>(group >> 8);
            *bytes++ = static_cast<std::uint8_t>(group);
            continue;
        }
        // Padding: "=" in the third place ends the group after one byte, in the fourth
        // after two. It does not end the text: later groups are decoded as usual.
        if (v0 >= 64 || v1 >= 64 || v2 == kInvalid || v3 == kInvalid)
            ThrowInvalidCharacter();
        *bytes++ = static_cast<std::uint8_t>(v0 << 2 | v1 >> 4);
        if (v2 != kPad)
            *bytes++ = static_cast<std::uint8_t>(v1 << 4 | v2 >> 2);
    }
    return bytes;
}

// Runs groups over held bytes and input: first the group completed from the held
// bytes, then the input's whole groups in place; holds what is left.
template <std::size_t GroupIn, std::size_t GroupOut, std::size_t Held, class Coder>
void CodeJoined(THeldBytes<Held>& held, std::span<const std::uint8_t> input, TSecureBytes& output,
                Coder code) {
    if (held.Size() > 0) {
        const std::size_t topUp = std::min(GroupIn - held.Size(), input.size());
        TSecureBytes group;
        held.EmitJoined(input.first(topUp), held.Size() + topUp == GroupIn ? GroupIn : 0, group);
        input = input.subspan(topUp);
        if (group.empty())
            return;
        const std::size_t start = output.size();
        output.resize(start + GroupOut);
        output.resize(static_cast<std::size_t>(code(group, output.data() + start) - output.data()));
    }
    const std::size_t whole = input.size() - input.size() % GroupIn;
    const std::size_t start = output.size();
    output.resize(start + whole / GroupIn * GroupOut);
    output.resize(
        static_cast<std::size_t>(code(input.first(whole), output.data() + start) - output.data()));
    TSecureBytes none;
    held.EmitJoined(input.subspan(whole), 0, none);
}

} // namespace

void TBase64Encoder::Update(std::span<const std::uint8_t> bytes, TSecureBytes& text) {
    CodeJoined<3, 4>(held_, bytes, text, EncodeGroups);
}

void TBase64Encoder::Finish(TSecureBytes& text) {
    const auto rest = held_.Bytes();
    if (rest.size() == 1) {
        text.insert(text.end(),
                    {static_cast<std::uint8_t>(kAlphabet[rest[0] >> 2]),
                     static_cast<std::uint8_t>(kAlphabet[(rest[0] << 4) & 48]), '=', '='});
    } else if (rest.size() == 2) {
        text.insert(text.end(),
                    {static_cast<std::uint8_t>(kAlphabet[rest[0] >> 2]),
                     static_cast<std::uint8_t>(kAlphabet[((rest[0] << 4) & 48) | (rest[1] >> 4)]),
                     static_cast<std::uint8_t>(kAlphabet[(rest[1] << 2) & 60]), '='});
    }
    held_.Clear();
}

void TBase64Decoder::Update(std::span<const std::uint8_t> text, TSecureBytes& bytes) {
    CodeJoined<4, 3>(held_, text, bytes, DecodeGroups);
}

void TBase64Decoder::Finish(TSecureBytes&) {
    // A text cut short: its last group has fewer than four characters.
    if (held_.Size() != 0) {
        held_.Clear();
        ThrowInvalidCharacter();
    }
}

void Base64EncodeStream(TByteStream& source, TByteStream& destination) {
    TBase64Encoder encoder;
    PumpStream(source, destination, encoder);
}

void Base64DecodeStream(TByteStream& source, TByteStream& destination) {
    TBase64Decoder decoder;
    PumpStream(source, destination, decoder);
}

} // namespace tavo
