// SPDX-License-Identifier: MIT
// A test program's language, before any test runs: English unless ctest names
// another (LANGUAGE), from this build's catalogues; the processes a test starts
// inherit both.
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

#ifdef _WIN32
// The catalogues stand beside the programs, and LANGUAGE comes from ctest.
const bool kLanguageChosen = true;
#else
const bool kLanguageChosen = [] {
    ::setenv("TAVOCRYPT_LOCALEDIR", TAVOCRYPT_TEST_CATALOGUES, 0);
    const char* language = std::getenv("LANGUAGE");
    if (language == nullptr || *language == '\0')
        ::setenv("LANGUAGE", "en", 1);
    else if (std::strcmp(language, "en") != 0)
        ::setenv("LC_ALL", "C.UTF-8", 1); // glibc takes LANGUAGE only in a locale other than "C"
    // As the programs themselves do.
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
    return true;
}();
#endif

} // namespace

bool TestLanguageChosen() {
    return kLanguageChosen;
}
