// SPDX-License-Identifier: MIT
// The Base64 decoder, fed in pieces, against a small decoder that is plainly right.
#include "crypt/base64.h"
#include "crypt/exceptions.h"
#include "fuzz_support.h"

#include <optional>

namespace {

// Standard alphabet; "=" only in the third and fourth place of a group (a "=" in
// the third place ends the group after one byte, in the fourth after two); the
// length a multiple of 4.
std::optional<std::string> SimpleDecode(std::string_view text) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes;
    for (std::size_t group = 0; group < text.size(); group += 4) {
        int values[4];
        for (int place = 0; place < 4; ++place) {
            const char character = text[group + static_cast<std::size_t>(place)];
            const auto found = alphabet.find(character);
            if (found != std::string_view::npos)
                values[place] = static_cast<int>(found);
            else if (character == '=' && place >= 2)
                values[place] = -1;
            else
                return std::nullopt;
        }
        bytes.push_back(static_cast<char>(values[0] << 2 | values[1] >> 4));
        if (values[2] < 0)
            continue;
        bytes.push_back(static_cast<char>(values[1] << 4 | values[2] >> 2));
        if (values[3] >= 0)
            bytes.push_back(static_cast<char>(values[2] << 6 | values[3]));
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavo;
    if (size == 0)
        return 0;
    const std::size_t piece = data[0] % 16 + 1; // the first byte chooses the piece size
    const std::string_view text = fuzz::AsText(data + 1, size - 1);
    const std::optional<std::string> expected = SimpleDecode(text);

    TBase64Decoder decoder;
    TSecureBytes bytes;
    try {
        for (std::size_t at = 0; at < text.size(); at += piece) {
            const std::size_t count = std::min(piece, text.size() - at);
            decoder.Update({data + 1 + at, count}, bytes);
        }
        decoder.Finish(bytes);
    } catch (const Exception&) {
        fuzz::Check(!expected, "the decoder refused a valid text");
        return 0;
    }
    fuzz::Check(expected.has_value(), "the decoder accepted an invalid text");
    fuzz::Check(std::string(bytes.begin(), bytes.end()) == *expected, "decoded bytes differ");
    return 0;
}
