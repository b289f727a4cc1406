// SPDX-License-Identifier: MIT
#pragma once
// Shared by the fuzz targets: a failure that stops the fuzzer, and what the tests
// share with them (tests/coder_support.h).
#include "tests/coder_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tavo::fuzz {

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
