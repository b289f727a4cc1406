// SPDX-License-Identifier: MIT
#include "crypt/framing.h"

#include "crypt/exceptions.h"
#include "crypt/pump.h"

#include <algorithm>

namespace tavo {

namespace {

// Transforms the blocks appended to buffer since offset.
void TransformTail(const TCipherContext& context, TSecureBytes& buffer, std::size_t offset,
                   bool encrypt) noexcept {
    TransformBlocks(context, std::span(buffer).subspan(offset), encrypt);
}

// Emits count bytes of (held bytes, then input) transformed, and holds the rest of
// the input. The few bytes that join held ones to a block go through the held
// buffer; the input's whole blocks are transformed on their way into output,
// without a copy of their own.
template <std::size_t Held>
void EmitTransformed(const TCipherContext& context, THeldBytes<Held>& held,
                     std::span<const std::uint8_t> input, std::size_t count, TSecureBytes& output,
                     bool encrypt) {
    const std::size_t heldBlocksEnd = (held.Size() + kBlockSize - 1) / kBlockSize * kBlockSize;
    const std::size_t headCount = std::min(count, heldBlocksEnd);
    const std::size_t headInput = headCount > held.Size() ? headCount - held.Size() : 0;
    const std::size_t start = output.size();
    held.EmitJoined(input.first(headInput), headCount, output);
    TransformTail(context, output, start, encrypt);

    const auto rest = input.subspan(headInput);
    const std::size_t bulk = count - headCount;
    const std::size_t bulkStart = output.size();
    output.resize(bulkStart + bulk);
    TransformBlocks(context, rest.first(bulk), output.data() + bulkStart, encrypt);
    TSecureBytes none;
    held.EmitJoined(rest.subspan(bulk), 0, none);
}

} // namespace

TFrameEncryptor::TFrameEncryptor(const TCipherKey& key) noexcept {
    ExpandCipherKey(key, context_);
}

void TFrameEncryptor::Update(std::span<const std::uint8_t> plain, TSecureBytes& cipher) {
    const std::size_t available = held_.Size() + plain.size();
    EmitTransformed(context_, held_, plain, available - available % kBlockSize, cipher, true);
}

void TFrameEncryptor::Finish(TSecureBytes& cipher) {
    const auto leftover = held_.Bytes();
    const std::size_t start = cipher.size();
    cipher.insert(cipher.end(), leftover.begin(), leftover.end());
    cipher.resize(start + kBlockSize, 0);
    cipher.back() = static_cast<std::uint8_t>(leftover.size());
    held_.Clear();
    TransformTail(context_, cipher, start, true);
}

TFrameDecryptor::TFrameDecryptor(const TCipherKey& key) noexcept {
    ExpandCipherKey(key, context_);
}

void TFrameDecryptor::Update(std::span<const std::uint8_t> cipher, TSecureBytes& plain) {
    // Hold back the last whole block, which may turn out to be the final one.
    const std::size_t wholeBlocks = (held_.Size() + cipher.size()) / kBlockSize;
    const std::size_t emit = wholeBlocks > 0 ? (wholeBlocks - 1) * kBlockSize : 0;
    EmitTransformed(context_, held_, cipher, emit, plain, false);
}

void TFrameDecryptor::Finish(TSecureBytes& plain) {
    if (held_.Size() < kBlockSize)
        throw ECipherException();
    TCipherBlock block;
    std::copy_n(held_.Bytes().begin(), kBlockSize, block.begin());
    held_.Clear();
    TransformBlock(context_, block, false);

    const std::size_t count = block[kBlockSize - 1];
    // The encryptor writes counts 0 to 7 and zeros between the data and the count;
    // anything else is a wrong key or a damaged text. A count of 8 keeps the whole block.
    const bool isFinalBlock =
        count == kBlockSize ||
        (count < kBlockSize &&
         std::all_of(block.begin() + static_cast<std::ptrdiff_t>(count), block.end() - 1,
                     [](std::uint8_t byte) { return byte == 0; }));
    if (!isFinalBlock) {
        SecureWipeObject(block);
        throw ECipherException();
    }
    plain.insert(plain.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
    SecureWipeObject(block);
}

void CipherStream(TByteStream& source, TByteStream& destination, const TCipherKey& key,
                  bool encrypt) {
    if (encrypt) {
        TFrameEncryptor encryptor(key);
        PumpStream(source, destination, encryptor);
    } else {
        TFrameDecryptor decryptor(key);
        PumpStream(source, destination, decryptor);
    }
}

} // namespace tavo
