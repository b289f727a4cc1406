// SPDX-License-Identifier: MIT
#pragma once
// Shared by the fuzz targets: the fixed key, and a failure that stops the fuzzer.
#include "crypt/block_cipher.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tavo::fuzz {

inline TCipherKey FuzzKey() {
    TCipherKey key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i);
    return key;
}

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void Check(bool condition, const char* what) {
    if (!condition)
        Fail(what);
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace tavo::fuzz
