// SPDX-License-Identifier: MIT
#include "crypt/base64.h"

#include "crypt/base64_kernels.h"
#include "crypt/exceptions.h"
#include "crypt/pump.h"

namespace tavo {

namespace {

using base64::kAlphabet;

// Binds the kernel choice, so that CodeJoined can take encoder and decoder alike as a coder of
// groups and a place to write; the pointer returned is the end of what was written.
std::uint8_t* EncodeGroups(std::span<const std::uint8_t> bytes, std::uint8_t* text) noexcept {
    return base64::EncodeGroups(base64::FastestKernel(), bytes, text);
}

std::uint8_t* DecodeGroups(std::span<const std::uint8_t> text, std::uint8_t* bytes) {
    return base64::DecodeGroups(base64::FastestKernel(), text, bytes);
}

[[noreturn]] void ThrowInvalidCharacter() {
    throw Exception(TErrorCode::InvalidBase64Character);
}

// Runs groups over held bytes and input: first the group completed from the held
// bytes, then the input's whole groups in place; holds what is left.
template <std::size_t GroupIn, std::size_t GroupOut, std::size_t Held, class Coder>
void CodeJoined(THeldBytes<Held>& held, std::span<const std::uint8_t> input, TSecureBytes& output,
                Coder code) {
    // Makes room for the full size first, then cuts output back to where the coder stopped: 8
    // characters to decode get room for 6 bytes, and fewer stay if the coder ends earlier.
    const auto codeGroups = [&](std::span<const std::uint8_t> groups) {
        const std::size_t start = output.size();
        output.resize(start + groups.size() / GroupIn * GroupOut);
        output.resize(
            static_cast<std::size_t>(code(groups, output.data() + start) - output.data()));
    };
    if (held.Size() > 0) {
        // With 2 bytes held and 5 more to encode, 1 completes the held group, 3 are coded in place
        // and the last 1 is held.
        const std::size_t topUp = std::min(GroupIn - held.Size(), input.size());
        TSecureBytes group;
        // A count of 0 emits nothing and keeps the joined bytes held, so an empty group below
        // means that the input ran out first.
        held.EmitJoined(input.first(topUp), held.Size() + topUp == GroupIn ? GroupIn : 0, group);
        input = input.subspan(topUp);
        if (group.empty())
            return; // still not a whole group
        codeGroups(group);
    }
    const std::size_t whole = input.size() - input.size() % GroupIn;
    codeGroups(input.first(whole));
    // Fewer than GroupIn bytes are left here, and they wait for the next Update or for Finish.
    TSecureBytes none;
    held.EmitJoined(input.subspan(whole), 0, none);
}

} // namespace

void TBase64Encoder::Update(std::span<const std::uint8_t> bytes, TSecureBytes& text) {
    CodeJoined<3, 4>(held_, bytes, text, EncodeGroups);
}

void TBase64Encoder::Finish(TSecureBytes& text) {
    const auto rest = held_.Bytes();
    // One byte gives two characters and two pads: 77 gives indices 19 and 16, "TQ==".
    if (rest.size() == 1) {
        text.insert(text.end(),
                    {static_cast<std::uint8_t>(kAlphabet[rest[0] >> 2]),
                     static_cast<std::uint8_t>(kAlphabet[(rest[0] << 4) & 48]), '=', '='});
    } else if (rest.size() == 2) {
        // Two bytes give three characters and one pad: 77 and 97 give indices 19, 22 and 4,
        // "TWE=".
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
        // Cleared before the throw, so that the leftover characters cannot join a later text.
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
