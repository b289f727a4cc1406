// SPDX-License-Identifier: MIT
// The sealed reader on any text: it fails with a sealed-format error or gives the
// same bytes in pieces as whole; a text it made itself always comes back.
#include "crypt/exceptions.h"
#include "fuzz_support.h"
#include "seal/sealed_format.h"

namespace {

using namespace tavo;

using test::Outcome;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static const TCipherKey key = test::SequentialKey();
    const std::size_t piece = data[0] % 64 + 1;
    const std::string_view input = fuzz::AsText(data + 1, size - 1);
    // Read as a sealed text, with and without the tag in front.
    for (const std::string& text :
         {std::string(input), std::string(kSealedTag) + std::string(input)}) {
        const std::string whole = Outcome([&] { return UnsealString(text, key); });
        const std::string pieces = Outcome([&] {
            TSealDecryptor decryptor(key);
            TSecureBytes plain;
            for (std::size_t at = 0; at < text.size(); at += piece)
                decryptor.Update(AsBytes(std::string_view(text).substr(at, piece)), plain);
            decryptor.Finish(plain);
            return std::string(AsText(plain));
        });
        fuzz::Check(whole == pieces, "the sealed reader differs in pieces");
    }
    const std::string sealed = SealString(input, key);
    fuzz::Check(Outcome([&] { return UnsealString(sealed, key); }) ==
                    "ok:" + (sealed.empty() ? std::string() : std::string(input)),
                "a sealed text did not come back");
    return 0;
}
