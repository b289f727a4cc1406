// SPDX-License-Identifier: MIT
#include "codepage/utf8_check.h"

#include <cstring>
#include <string>

namespace tavo {

// Validates UTF-8 as a byte-driven state machine whose state outlives the call, so a sequence may
// be split between two pieces. A lead byte sets pending_ and the range of the byte after it; each
// accepted continuation byte widens that range back to 80..BF. Once valid_ is false, later bytes
// are ignored, so one object serves one text.
void TUtf8Check::Update(std::string_view bytes) noexcept {
    std::size_t at = 0;
    while (valid_ && at < bytes.size()) {
        if (pending_ == 0) {
            // Runs of ASCII, eight bytes at a time.
            std::uint64_t eight = 0;
            while (at + 8 <= bytes.size() &&
                   (std::memcpy(&eight, bytes.data() + at, 8), (eight & 0x8080808080808080u) == 0))
                at += 8;
            if (at == bytes.size())
                break;
            const auto lead = static_cast<unsigned char>(bytes[at++]);
            if (lead < 0x80)
                continue;
            nonAscii_ = true;
            low_ = 0x80;
            high_ = 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF) {
                pending_ = 1;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                pending_ = 2;
                // E0 80..9F would be overlong, and ED A0..BF would encode the surrogates from
                // U+D800.
                low_ = lead == 0xE0 ? 0xA0 : 0x80;
                high_ = lead == 0xED ? 0x9F : 0xBF;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                pending_ = 3;
                // F0 90 starts at U+10000; F4 8F BF BF is U+10FFFF, the last code point.
                low_ = lead == 0xF0 ? 0x90 : 0x80;
                high_ = lead == 0xF4 ? 0x8F : 0xBF;
            } else {
                valid_ = false;
            }
            continue;
        }
        const auto next = static_cast<unsigned char>(bytes[at++]);
        if (next < low_ || next > high_) {
            valid_ = false;
            break;
        }
        low_ = 0x80;
        high_ = 0xBF;
        --pending_;
    }
}

bool IsUtf8(std::string_view bytes) noexcept {
    TUtf8Check check;
    check.Update(bytes);
    return check.IsUtf8();
}

bool NamesUtf8(std::string_view codePage) {
    std::string lower(codePage);
    for (char& character : lower)
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    return lower == "utf-8" || lower == "utf8";
}

} // namespace tavo
