// SPDX-License-Identifier: MIT
#pragma once
// Framing of the block cipher: every whole 8-byte block on its own (no chaining),
// then one final block holding the leftover bytes, zeros, and their count in byte 7.
#include "crypt/block_cipher.h"
#include "crypt/byte_stream.h"
#include "crypt/held_bytes.h"
#include "crypt/wipe.h"

#include <span>

namespace tavo {

// Encrypts a plain text given in pieces of any size.
class TFrameEncryptor {
  public:
    explicit TFrameEncryptor(const TCipherKey& key) noexcept;
    void Update(std::span<const std::uint8_t> plain, TSecureBytes& cipher);
    void Finish(TSecureBytes& cipher);

    // Between whole blocks, the blocks to come are the plain bytes XORed with
    // BlockMask; a caller that holds none back may mask them itself, skipping Update.
    bool BetweenBlocks() const noexcept { return held_.Size() == 0; }
    std::uint64_t Mask() const noexcept { return BlockMask(context_, true); }

  private:
    TCipherContext context_;
    THeldBytes<kBlockSize> held_;
};

// Decrypts a cipher text given in pieces of any size. The last whole block is the
// final block; bytes after it that do not fill a block are ignored.
class TFrameDecryptor {
  public:
    explicit TFrameDecryptor(const TCipherKey& key) noexcept;
    void Update(std::span<const std::uint8_t> cipher, TSecureBytes& plain);
    // Throws ECipherException "Invalid file format" for a cipher text shorter than one
    // block or a final block that the encryptor cannot have written.
    void Finish(TSecureBytes& plain);

  private:
    TCipherContext context_;
    THeldBytes<2 * kBlockSize - 1> held_;
};

// Reads source from its position to its end and appends its encryption (or
// decryption) under key to destination.
void CipherStream(TByteStream& source, TByteStream& destination, const TCipherKey& key,
                  bool encrypt);

} // namespace tavo
