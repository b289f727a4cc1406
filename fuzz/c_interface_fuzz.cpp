// SPDX-License-Identifier: MIT
// The C interface on any zero-terminated texts, several calls in a row, and the NULL
// cases its header promises. An input that begins with the byte 01 is also run
// from several threads at once: each thread's outcomes must be one thread's.
//
// The key store is a temporary folder of the target's own (XDG_CONFIG_HOME): the
// key 00..0F and a kept key 30..66 ("0123456789abcdef"), so that sealed texts under
// either decrypt. The library reads its Format setting once a process: the target
// writes TAVOCRYPT_FUZZ_FORMAT (legacy, sealed or sealed-only; legacy when unset)
// into the folder's tavocrypt.conf, and tools/hardening runs it once for each.
#include "fuzz_support.h"
#include "tavocrypt/untTavoDecrypt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

using tavo::fuzz::Check;
namespace fs = std::filesystem;

constexpr std::size_t kThreads = 4;

fs::path& StoreFolder() {
    static fs::path folder;
    return folder;
}

void RemoveStore() {
    std::error_code ignored;
    fs::remove_all(StoreFolder(), ignored);
}

void WritePrivateFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    Check(::chmod(path.c_str(), 0600) == 0, "the fuzz key store is private");
}

std::string FormatSetting() {
    const char* format = std::getenv("TAVOCRYPT_FUZZ_FORMAT");
    return format && *format ? format : "legacy";
}

bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char character) { return static_cast<unsigned char>(character) <= 32; });
}

// What one call came to: its flag, its result or its reason.
struct TOutcome {
    bool ok = false;
    std::string text;
    bool operator==(const TOutcome&) const = default;
};

template <class Call> TOutcome Called(Call call, const std::string& input) {
    const char* pointer = input.c_str();
    if (call(&pointer)) {
        Check(pointer != nullptr && std::strlen(LastErrorText()) == 0, "success");
        return {true, pointer};
    }
    Check(pointer == input.c_str() && std::strlen(LastErrorText()) > 0, "failure");
    return {false, LastErrorText()};
}

// The NULL cases: no address fails with a reason, a NULL text is blank.
void CheckNull() {
    Check(!EncryptText(nullptr) && std::strlen(LastErrorText()) > 0, "encrypt without an address");
    Check(!DecryptText(nullptr) && std::strlen(LastErrorText()) > 0, "decrypt without an address");
    const char* text = nullptr;
    Check(EncryptText(&text) && text != nullptr && *text == '\0',
          "encrypting NULL gives the empty text");
    text = nullptr;
    Check(DecryptText(&text) && text != nullptr && *text == '\0',
          "decrypting NULL gives the empty text");
}

// Each text decrypted, then encrypted and decrypted back: the outcomes in order,
// the cipher texts left out where they are made anew each time (sealed texts).
std::vector<TOutcome> RunTexts(const std::vector<std::string>& texts, bool sameCipherTexts) {
    CheckNull();
    std::vector<TOutcome> outcomes;
    for (const std::string& text : texts) {
        outcomes.push_back(Called(DecryptText, text));
        const TOutcome encrypted = Called(EncryptText, text);
        Check(encrypted.ok, "encrypting a text never fails");
        const TOutcome back = Called(DecryptText, encrypted.text);
        Check(back.ok, "decrypting an encrypted text never fails");
        Check(IsBlank(text) ? back.text.empty() : text == back.text, "round trip");
        Check(IsBlank(text) == encrypted.text.empty(), "only a blank text has no cipher text");
        outcomes.push_back(sameCipherTexts ? encrypted : TOutcome{true, ""});
        outcomes.push_back(back);
    }
    return outcomes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "tavocrypt-fuzz-XXXXXX").string();
    Check(::mkdtemp(pattern.data()) != nullptr, "a folder for the fuzz key store");
    StoreFolder() = pattern;
    std::atexit(RemoveStore);
    const fs::path settings = StoreFolder() / "tavocrypt";
    fs::create_directories(settings / "keys");
    fs::permissions(settings, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(settings / "keys", fs::perms::owner_all, fs::perm_options::replace);
    WritePrivateFile(settings / "textkey", "000102030405060708090A0B0C0D0E0F\n");
    WritePrivateFile(settings / "keys" / "kept-000001.key", "30313233343536373839616263646566\n");
    WritePrivateFile(settings / "tavocrypt.conf", "Format=" + FormatSetting() + "\n");
    ::setenv("XDG_CONFIG_HOME", StoreFolder().c_str(), 1);
    // Nothing of the caller's: only the folder above names the key and the format.
    ::unsetenv("TAVOCRYPT_TEXTKEY");
    ::unsetenv("TAVOCRYPT_KEY_FILE");
    ::unsetenv("TAVOCRYPT_FORMAT");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    const bool threads = !input.empty() && input.front() == '\x01';
    if (threads)
        input.erase(0, 1);
    // Each zero byte ends one text and starts the next.
    std::vector<std::string> texts;
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        texts.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    const bool sameCipherTexts = FormatSetting() == "legacy";
    const std::vector<TOutcome> alone = RunTexts(texts, sameCipherTexts);
    if (!threads)
        return 0;
    std::vector<std::vector<TOutcome>> each(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> running;
    for (std::size_t thread = 0; thread < kThreads; ++thread)
        running.emplace_back([&, thread] {
            start.arrive_and_wait();
            each[thread] = RunTexts(texts, sameCipherTexts);
        });
    for (std::thread& thread : running)
        thread.join();
    for (const std::vector<TOutcome>& outcomes : each)
        Check(outcomes == alone, "each thread's outcomes are one thread's");
    return 0;
}
