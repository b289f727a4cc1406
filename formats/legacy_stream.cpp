// SPDX-License-Identifier: MIT
#include "formats/legacy_stream.h"

#include "crypt/base64_kernels.h"
#include "crypt/exceptions.h"
#include "crypt/string_transform.h"

#include <algorithm>

namespace tavo {

// Turns plain bytes into Base64 cipher text and back, piece by piece. The frame and Base64 members
// carry what a piece leaves unfinished into the next call, so the borders between pieces do not
// show in the result. Update may be called repeatedly, and Finish once after the last piece.
// Cipher bytes on their way between the two stages sit in cipher_, which is emptied before each
// use.
void TLegacyEncryptor::Encrypt(std::span<const std::uint8_t> plain, TSecureBytes& text) {
    // Where blocks and groups both start, whole runs of three blocks are masked and
    // encoded in one pass, without the cipher bytes in between; the command line's
    // pieces keep it there.
    if (frame_.BetweenBlocks() && base64_.BetweenGroups()) {
        // 24 bytes are three 8-byte blocks and also eight Base64 groups of 3, so a run ends where
        // both start anew and neither member needs to be told of it. Of 50 bytes, 48 are encoded
        // here into 64 characters and the last 2 go through the members below.
        const std::size_t runs = plain.size() - plain.size() % 24;
        const std::size_t start = text.size();
        text.resize(start + runs / 3 * 4);
        std::uint64_t mask = frame_.Mask();
        base64::EncodeMaskedGroups(base64::FastestKernel(), plain.first(runs), mask,
                                   text.data() + start);
        SecureWipeObject(mask);
        plain = plain.subspan(runs);
    }
    cipher_.clear();
    frame_.Update(plain, cipher_);
    base64_.Update(cipher_, text);
}

void TLegacyEncryptor::Update(std::span<const std::uint8_t> plain, TSecureBytes& text) {
    blankHold_.Pass(plain, [&](std::span<const std::uint8_t> bytes) { Encrypt(bytes, text); });
}

void TLegacyEncryptor::Finish(TSecureBytes& text) {
    // Input that is still held back as blank ends without any text, not even what the frame would
    // add at its end.
    if (blankHold_.StillBlank())
        return;
    cipher_.clear();
    frame_.Finish(cipher_);
    base64_.Update(cipher_, text);
    base64_.Finish(text);
}

void TLegacyDecryptor::Update(std::span<const std::uint8_t> text, TSecureBytes& plain) {
    while (!text.empty()) {
        const auto blankEnd = std::find_if_not(text.begin(), text.end(), IsBlankCharacter);
        if (blankEnd != text.begin()) {
            // White space before the cipher text leaves this false. In " ab cd" the second blank
            // sets it and c throws, even when c comes in a later piece; what was decrypted before
            // that stays in plain.
            blankPending_ = started_;
            text = text.subspan(static_cast<std::size_t>(blankEnd - text.begin()));
            continue;
        }
        if (blankPending_) // white space inside the cipher text
            throw Exception(TErrorCode::InvalidBase64Character);
        started_ = true;
        const auto length = static_cast<std::size_t>(
            FindBlankCharacter(text.data(), text.data() + text.size()) - text.data());
        cipher_.clear();
        base64_.Update(text.first(length), cipher_);
        frame_.Update(cipher_, plain);
        text = text.subspan(length);
    }
}

void TLegacyDecryptor::Finish(TSecureBytes& plain) {
    if (!started_)
        return;
    cipher_.clear();
    base64_.Finish(cipher_);
    frame_.Finish(plain);
}

} // namespace tavo
