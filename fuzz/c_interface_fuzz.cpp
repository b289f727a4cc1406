// SPDX-License-Identifier: MIT
// The C interface on any zero-terminated texts, several calls in a row.
#include "fuzz_support.h"
#include "tavocrypt/untTavoDecrypt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("TAVOCRYPT_TEXTKEY", "000102030405060708090A0B0C0D0E0F", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tavo::fuzz::Check;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Each zero byte ends one text and starts the next.
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        const std::string text = input.substr(start, end - start);
        start = end + 1;

        const char* pointer = text.c_str();
        if (DecryptText(&pointer))
            Check(pointer != nullptr && std::strlen(LastErrorText()) == 0, "decrypt success");
        else
            Check(pointer == text.c_str() && std::strlen(LastErrorText()) > 0, "decrypt failure");

        pointer = text.c_str();
        Check(EncryptText(&pointer), "encrypting a text never fails");
        const std::string cipherText = pointer;
        Check(DecryptText(&pointer), "decrypting an encrypted text never fails");
        const bool blank = std::all_of(text.begin(), text.end(), [](char character) {
            return static_cast<unsigned char>(character) <= 32;
        });
        Check(blank ? std::strlen(pointer) == 0 : text == pointer, "round trip");
        Check(blank == cipherText.empty(), "only a blank text has no cipher text");
    }
    return 0;
}
