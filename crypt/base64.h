// SPDX-License-Identifier: MIT
#pragma once
// Standard Base64 (RFC 4648 section 4, "=" padding, no line breaks), encoded and
// decoded in pieces of any size.
#include "crypt/byte_stream.h"
#include "crypt/held_bytes.h"
#include "crypt/wipe.h"

#include <span>

namespace tavo {

class TBase64Encoder {
  public:
    void Update(std::span<const std::uint8_t> bytes, TSecureBytes& text);
    void Finish(TSecureBytes& text);

    // No byte held back: the next group starts with the next byte.
    bool BetweenGroups() const noexcept { return held_.Size() == 0; }

  private:
    THeldBytes<2> held_;
};

// Accepts the alphabet, and "=" in the third and fourth place of a group (also in
// groups before the last). Anything else, and a text whose length is not a
// multiple of 4, throws Exception "Invalid Base64 Character".
class TBase64Decoder {
  public:
    void Update(std::span<const std::uint8_t> text, TSecureBytes& bytes);
    void Finish(TSecureBytes& bytes);

  private:
    THeldBytes<3> held_;
};

// Read source from its position to its end and append to destination.
void Base64EncodeStream(TByteStream& source, TByteStream& destination);
void Base64DecodeStream(TByteStream& source, TByteStream& destination);

} // namespace tavo
