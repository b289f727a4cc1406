// SPDX-License-Identifier: MIT
// The streaming path of the command line against EncryptString and DecryptString.
#include "crypt/exceptions.h"
#include "crypt/string_transform.h"
#include "formats/legacy_stream.h"
#include "fuzz_support.h"

namespace {

using tavo::test::Outcome;

// Each call builds its own coder under the key, so no state passes from one run to the next.
template <class Coder>
std::string InPieces(std::string_view input, std::size_t piece, const tavo::TCipherKey& key) {
    return tavo::test::CodeInPieces(Coder(key), tavo::test::PiecesOf(input, piece));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavo;
    if (size == 0)
        return 0;
    static const TCipherKey key = test::SequentialKey();
    // A first byte of 33 gives pieces of 2; the range is 1 to 32.
    const std::size_t piece = data[0] % 32 + 1;
    const std::string_view input = fuzz::AsText(data + 1, size - 1);
    // Outcome turns a failure into text as well, so both paths must also fail alike.
    fuzz::Check(Outcome([&] { return InPieces<TLegacyEncryptor>(input, piece, key); }) ==
                    Outcome([&] { return EncryptString(input, key); }),
                "streamed encryption differs");
    // The same input now stands as cipher text, valid or not, so refusals are compared too.
    fuzz::Check(Outcome([&] { return InPieces<TLegacyDecryptor>(input, piece, key); }) ==
                    Outcome([&] { return DecryptString(input, key); }),
                "streamed decryption differs");
    return 0;
}
