// SPDX-License-Identifier: MIT
// A test program's start, before any test runs: its language, English unless ctest
// names another (LANGUAGE), from this build's catalogues; and a home and configuration
// folder of its own, so that no test reads the user's settings or keys (a test that
// needs a setting sets it). The processes a test starts inherit both.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// The catalogues stand beside the programs, and LANGUAGE comes from ctest.
const bool kLanguageChosen = true;

void SetVariable(const char* name, const std::string& value) {
    ::_putenv_s(name, value.c_str());
}
void UnsetVariable(const char* name) {
    ::_putenv_s(name, "");
}
int ProcessId() {
    return ::_getpid();
}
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

void SetVariable(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}
void UnsetVariable(const char* name) {
    ::unsetenv(name);
}
int ProcessId() {
    return static_cast<int>(::getpid());
}
#endif

// An empty folder in the build tree for this run, removed when it ends; the settings
// the environment names are taken away.
class THomeOfItsOwn {
  public:
    THomeOfItsOwn()
        : path_(std::filesystem::path(TAVOCRYPT_TEST_HOMES) /
                ("run-" + std::to_string(ProcessId()))) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        std::filesystem::create_directories(path_, ignored);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        SetVariable("HOME", path_.string());
#ifdef _WIN32
        SetVariable("USERPROFILE", path_.string());
#endif
        // The platform's configuration home and the settings' variables, as the build
        // names them for every test.
        SetVariable(TAVOCRYPT_TEST_CONFIG_HOME_VARIABLE, (path_ / "config").string());
        for (const char* name : {TAVOCRYPT_TEST_SETTING_VARIABLES})
            UnsetVariable(name);
    }
    ~THomeOfItsOwn() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    THomeOfItsOwn(const THomeOfItsOwn&) = delete;
    THomeOfItsOwn& operator=(const THomeOfItsOwn&) = delete;

  private:
    std::filesystem::path path_;
};

const THomeOfItsOwn kHome;

} // namespace

bool TestLanguageChosen() {
    return kLanguageChosen;
}
