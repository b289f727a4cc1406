// SPDX-License-Identifier: MIT
#pragma once
// Drives an incremental coder (Update and Finish) from one byte stream into another.
#include "crypt/byte_stream.h"
#include "crypt/wipe.h"

#include <cstddef>

namespace tavo {

// The size of the pieces that data moves in, here and on the command line: whole
// blocks and whole Base64 groups (a multiple of 24), so that no piece leaves bytes
// held back and the old format's encryptor keeps to its one-pass path.
inline constexpr std::size_t kPumpPieceSize = 3 << 16;
static_assert(kPumpPieceSize % 24 == 0);

// Reads source from its position to its end, appending the coder's output to
// destination; the bytes move without copies between the streams.
template <class Coder>
void PumpStream(TByteStream& source, TByteStream& destination, Coder& coder) {
    for (auto piece = source.ReadView(kPumpPieceSize); !piece.empty();
         piece = source.ReadView(kPumpPieceSize))
        destination.AppendAtEnd([&](TSecureBytes& output) { coder.Update(piece, output); });
    destination.AppendAtEnd([&](TSecureBytes& output) { coder.Finish(output); });
}

} // namespace tavo
