// SPDX-License-Identifier: MIT
#pragma once
// Shared by the tests and the fuzz targets (which have no GoogleTest): what a call
// came to, a coder or a stage run over pieces, and the key 00 01 ... 0F of the
// known answers.
#include "crypt/block_cipher.h"
#include "crypt/exceptions.h"
#include "crypt/wipe.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavo::test {

// piece, times over: inputs nested or long as no fixture would be written.
inline std::string Repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The sequential key 00 01 02 ... 0F of the known answers.
inline TCipherKey SequentialKey() {
    TCipherKey key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i);
    return key;
}

// The outcome of a call: "ok:" and its result, or "failed:" and the message it
// failed with; two ways of doing one thing agree when their outcomes are equal.
template <class Call> std::string Outcome(Call call) {
    try {
        return "ok:" + call();
    } catch (const Exception& failure) {
        return std::string("failed:") + failure.what();
    }
}

// The input cut into pieces of one size (the last one shorter).
inline std::vector<std::string_view> PiecesOf(std::string_view input, std::size_t piece) {
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < input.size(); at += piece)
        pieces.push_back(input.substr(at, piece));
    return pieces;
}

// Runs a coder (Update(bytes, output), Finish(output)) over the pieces.
template <class Coder>
std::string CodeInPieces(Coder&& coder, const std::vector<std::string_view>& pieces) {
    TSecureBytes output;
    for (std::string_view piece : pieces)
        coder.Update(AsBytes(piece), output);
    coder.Finish(output);
    return std::string(AsText(output));
}

// Feeds a stage (Update(bytes), Finish()) the pieces.
template <class Stage>
void FeedInPieces(Stage& stage, const std::vector<std::string_view>& pieces) {
    for (std::string_view piece : pieces)
        stage.Update(AsBytes(piece));
    stage.Finish();
}

} // namespace tavo::test
