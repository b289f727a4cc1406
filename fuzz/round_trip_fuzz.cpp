// SPDX-License-Identifier: MIT
// For every text that is not blank, DecryptString(EncryptString(x)) == x.
#include "crypt/string_transform.h"
#include "fuzz_support.h"

// Encrypts the input once and splits on whether it is blank: a blank text must give an empty
// cipher text and returns early, as it would fail the length check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavo;
    static const TCipherKey key = test::SequentialKey();
    const std::string_view text = fuzz::AsText(data, size);
    const std::string cipherText = EncryptString(text, key);
    if (IsBlankText(text)) {
        fuzz::Check(cipherText.empty(), "a blank text has no cipher text");
        return 0;
    }
    // Padding adds 1 to 8 bytes, so 8 bytes of text become 16, which Base64 writes as 24
    // characters.
    fuzz::Check(cipherText.size() == 4 * ((8 * (size / 8 + 1) + 2) / 3), "cipher-text length");
    fuzz::Check(DecryptString(cipherText, key) == text, "round trip");
    return 0;
}
