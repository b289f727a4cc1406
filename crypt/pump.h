// SPDX-License-Identifier: MIT
#pragma once
// Drives an incremental coder (Update and Finish) from one byte stream into another.
#include "crypt/byte_stream.h"
#include "crypt/wipe.h"

#include <cstddef>

namespace tavo {

// Whole blocks and whole Base64 groups, so that no piece leaves bytes held back.
inline constexpr std::size_t kPumpPieceSize = 3 * 4 * 8 * 1024;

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
