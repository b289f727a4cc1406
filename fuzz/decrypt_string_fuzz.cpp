// SPDX-License-Identifier: MIT
// DecryptString on any bytes: a result, or one of the system's two failures.
#include "crypt/exceptions.h"
#include "crypt/string_transform.h"
#include "fuzz_support.h"

#include <cstring>

// Decrypts the input under one fixed key, built on the first call and kept for later ones. A
// result must keep to a length bound; a failure must carry the exact message for its type.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavo;
    static const TCipherKey key = test::SequentialKey();
    try {
        const std::string plain = DecryptString(fuzz::AsText(data, size), key);
        // With empty input this leaves only an empty result.
        fuzz::Check(plain.size() <= size, "a result longer than its cipher text");
    } catch (const ECipherException& failure) {
        fuzz::Check(std::strcmp(failure.what(), kInvalidFileFormat) == 0, "framing message");
    } catch (const Exception& failure) {
        fuzz::Check(std::strcmp(failure.what(), kInvalidBase64Character) == 0, "Base64 message");
    }
    return 0;
}
