// SPDX-License-Identifier: MIT
// The reader of the key file: any content is either exactly a key (32 hexadecimal
// digits and at most one line break) or refused, and never crashes the reader.
#include "config/key_store.h"
#include "fuzz_support.h"

#include <cctype>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavo;
    std::string_view text = fuzz::AsText(data, size);
    TCipherKey key;
    const bool accepted = ParseKeyFileText(text, key);
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (text.ends_with('\n'))
        text.remove_suffix(1);
    bool wellFormed = text.size() == 32;
    for (char digit : text)
        wellFormed = wellFormed && std::isxdigit(static_cast<unsigned char>(digit));
    fuzz::Check(accepted == wellFormed, "a key file was judged wrongly");
    if (accepted) {
        static constexpr char digits[] = "0123456789abcdef";
        for (std::size_t i = 0; i < key.size(); ++i)
            fuzz::Check(std::tolower(static_cast<unsigned char>(text[2 * i])) ==
                                digits[key[i] >> 4] &&
                            std::tolower(static_cast<unsigned char>(text[2 * i + 1])) ==
                                digits[key[i] & 15],
                        "the key read differs from its digits");
    }
    return 0;
}
