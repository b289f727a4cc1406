// SPDX-License-Identifier: MIT
#include "crypt/base64.h"

#include "crypt/exceptions.h"
#include "crypt/pump.h"

#include <array>
#include <cstring>

namespace tavo {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two characters for each 12-bit value: a group of three bytes takes two look-ups.
constexpr auto kEncodePairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t value = 0; value < pairs.size(); ++value)
        pairs[value] = {kAlphabet[value >> 6], kAlphabet[value & 63]};
    return pairs;
}();

// For each place in a group, each character's value shifted to its bits of the
// 24-bit group; "=" and characters outside the alphabet set bit 24 instead.
constexpr std::uint32_t kNotAValue = 1u << 24;
constexpr auto kDecodePlaces = [] {
    std::array<std::array<std::uint32_t, 256>, 4> places{};
    for (auto& place : places)
        place.fill(kNotAValue);
    for (std::uint32_t value = 0; value < 64; ++value) {
        const auto character = static_cast<unsigned char>(kAlphabet[value]);
        for (std::size_t place = 0; place < 4; ++place)
            places[place][character] = value << (18 - 6 * place);
    }
    return places;
}();

// Encodes whole groups of three bytes; returns the end of the written text.
std::uint8_t* EncodeGroups(std::span<const std::uint8_t> bytes, std::uint8_t* text) noexcept {
    for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                    static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        std::memcpy(text, kEncodePairs[group >> 12].data(), 2);
        std::memcpy(text + 2, kEncodePairs[group & 4095].data(), 2);
        text += 4;
    }
    return text;
}

[[noreturn]] void ThrowInvalidCharacter() {
    throw Exception(TErrorCode::InvalidBase64Character);
}

// A group holding padding or a character outside the alphabet.
std::uint8_t* DecodeUnusualGroup(const std::uint8_t* group, std::uint8_t* bytes) {
    // Padding: "=" in the third place ends the group after one byte, in the fourth
    // after two. It does not end the text: later groups are decoded as usual.
    const auto value = [&](std::size_t place) { return kDecodePlaces[3][group[place]]; };
    const bool thirdIsPad = group[2] == '=', fourthIsPad = group[3] == '=';
    if (value(0) == kNotAValue || value(1) == kNotAValue ||
        (value(2) == kNotAValue && !thirdIsPad) || (value(3) == kNotAValue && !fourthIsPad))
        ThrowInvalidCharacter();
    *bytes++ = static_cast<std::uint8_t>(value(0) << 2 | value(1) >> 4);
    if (!thirdIsPad) {
        *bytes++ = static_cast<std::uint8_t>(value(1) << 4 | value(2) >> 2);
        if (!fourthIsPad)
            *bytes++ = static_cast<std::uint8_t>(value(2) << 6 | value(3));
    }
    return bytes;
}

// Decodes whole groups of four characters; returns the end of the written bytes.
std::uint8_t* DecodeGroups(std::span<const std::uint8_t> text, std::uint8_t* bytes) {
    for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
        const std::uint32_t group = kDecodePlaces[0][text[i]] | kDecodePlaces[1][text[i + 1]] |
                                    kDecodePlaces[2][text[i + 2]] | kDecodePlaces[3][text[i + 3]];
        if (group & kNotAValue) {
            bytes = DecodeUnusualGroup(text.data() + i, bytes);
            continue;
        }
        bytes[0] = static_cast<std::uint8_t>(group >> 16);
        bytes[1] = static_cast<std::uint8_t>(group >> 8);
        bytes[2] = static_cast<std::uint8_t>(group);
        bytes += 3;
    }
    return bytes;
}

// Runs groups over held bytes and input: first the group completed from the held
// bytes, then the input's whole groups in place; holds what is left.
template <std::size_t GroupIn, std::size_t GroupOut, std::size_t Held, class Coder>
void CodeJoined(THeldBytes<Held>& held, std::span<const std::uint8_t> input, TSecureBytes& output,
                Coder code) {
    const auto codeGroups = [&](std::span<const std::uint8_t> groups) {
        const std::size_t start = output.size();
        output.resize(start + groups.size() / GroupIn * GroupOut);
        output.resize(
            static_cast<std::size_t>(code(groups, output.data() + start) - output.data()));
    };
    if (held.Size() > 0) {
        const std::size_t topUp = std::min(GroupIn - held.Size(), input.size());
        TSecureBytes group;
        held.EmitJoined(input.first(topUp), held.Size() + topUp == GroupIn ? GroupIn : 0, group);
        input = input.subspan(topUp);
        if (group.empty())
            return; // still not a whole group
        codeGroups(group);
    }
    const std::size_t whole = input.size() - input.size() % GroupIn;
    codeGroups(input.first(whole));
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
