// SPDX-License-Identifier: MIT
#include "crypt/string_transform.h"

#include "crypt/base64.h"
#include "crypt/base64_kernels.h"
#include "crypt/byte_stream.h"
#include "crypt/framing.h"

#include <algorithm>

namespace tavo {

// Turns text into Base64 cipher text and back, passing it through in-memory streams. Encrypting
// runs the cipher and then Base64; decrypting undoes them in reverse. EncryptString and
// DecryptString settle blank input before they call TransformString.
const std::uint8_t* FindBlankCharacter(const std::uint8_t* from, const std::uint8_t* to) noexcept {
    return base64::FindBlank(base64::FastestKernel(), from, to);
}

bool IsBlankText(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), IsBlankCharacter);
}

std::string_view WithoutFinalLineBreak(std::string_view text) noexcept {
    // CR LF is tested first, since the LF test alone would leave the CR behind.
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (text.ends_with('\n'))
        text.remove_suffix(1);
    return text;
}

std::string_view TrimBlank(std::string_view text) noexcept {
    const auto first = std::find_if_not(text.begin(), text.end(), IsBlankCharacter);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlankCharacter).base();
    // For a blank text first is the end and last the beginning, so the comparison yields an empty
    // view.
    return first < last ? std::string_view(first, last) : std::string_view();
}

std::string TransformString(std::string_view text, const TCipherKey& key, bool encrypt) {
    TByteStream source, intermediate, result;
    source.Write(AsBytes(text));
    // Write left the position at the end, where nothing remains to read.
    source.SetPosition(0);
    // The output sizes are known up front: each stream grows once.
    if (encrypt) {
        // The final block is always added: 8 bytes of text give 16 of cipher, then 24 Base64
        // characters.
        intermediate.Reserve((text.size() / kBlockSize + 1) * kBlockSize);
        CipherStream(source, intermediate, key, true);
        intermediate.SetPosition(0);
        result.Reserve((intermediate.Size() + 2) / 3 * 4);
        Base64EncodeStream(intermediate, result);
    } else {
        intermediate.Reserve(text.size() / 4 * 3);
        Base64DecodeStream(source, intermediate);
        intermediate.SetPosition(0);
        result.Reserve(intermediate.Size());
        CipherStream(intermediate, result, key, false);
    }
    const auto bytes = result.Bytes();
    return std::string(bytes.begin(), bytes.end());
}

std::string EncryptString(std::string_view text, const TCipherKey& key) {
    // Without this test even an empty text would produce one encrypted final block.
    if (IsBlankText(text))
        return {};
    return TransformString(text, key, true);
}

std::string DecryptString(std::string_view cipherText, const TCipherKey& key) {
    const std::string_view trimmed = TrimBlank(cipherText);
    if (trimmed.empty())
        return {};
    return TransformString(trimmed, key, false);
}

} // namespace tavo
