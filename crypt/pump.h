#pragma once
// Drives an incremental coder (Update and Finish) from one byte stream into another.
#include "crypt/byte_stream.h"
#include "crypt/wipe.h"

#include <algorithm>
#include <cstddef>
#include <span>

namespace tavo {

inline constexpr std::size_t kPumpPieceSize = 3 * 4 * 8 * 1024; // whole blocks and Base64 groups

template <class Coder>
void PumpStream(TByteStream& source, TByteStream& destination, Coder& coder) {
    // Short texts are the common case: size the buffers to the input, not to a piece.
    const std::size_t remaining = source.Size() - source.Position();
    TSecureBytes piece(std::clamp<std::size_t>(remaining, 1, kPumpPieceSize));
    TSecureBytes output;
    output.reserve(piece.size() / 3 * 4 + 16);
    for (;;) {
        const std::size_t count = source.Read(piece);
        if (count == 0)
            break;
        output.clear();
        coder.Update(std::span(piece.data(), count), output);
        destination.Write(output);
    }
    output.clear();
    coder.Finish(output);
    destination.Write(output);
}

} // namespace tavo
