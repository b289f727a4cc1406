// SPDX-License-Identifier: MIT
// Programs that run across a change of the key store: a program on the C interface
// (here this one) and the command line's edit seal under the key that is current
// when they seal, also when another process has rotated and retired the key they
// started with; and the programs that hold secrets write no core file.
#include "process.h"
#include "temp_folder.h"
#include "test_support.h"

#include "seal/sealed_format.h"
#include "tavocrypt/untTavoDecrypt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "platform/system.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::optional<std::string>>;

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

#ifndef _WIN32
using test::Trimmed;
#endif

std::string KeyIdOf(const std::string& text) {
    const std::optional<TSealKeyId> keyId = KeyIdOfSealedText(text);
    return keyId ? KeyIdText(*keyId) : "(no sealed text: " + text + ")";
}

class FollowingTheStore : public testing::Test {
  protected:
    test::TempFolder folder;
    // The session's private folder (edit's copy, the window's), in the test's own.
    std::string RuntimeFolder() const {
        const fs::path runtime = folder.Path() / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        return runtime.string();
    }
    Environment environment{{"TAVOCRYPT_TEXTKEY", std::nullopt},
                            {"TAVOCRYPT_KEY_FILE", std::nullopt},
                            {"TAVOCRYPT_CODEPAGE", std::nullopt},
                            {"TAVOCRYPT_FORMAT", "sealed"},
                            {test::kConfigHomeVariable, folder.Path().string()},
                            {"XDG_RUNTIME_DIR", RuntimeFolder()}};
    // This process's own library reads the same store.
    test::ScopedEnvironment home{test::kConfigHomeVariable, folder.Path().string().c_str()};
    test::ScopedEnvironment noKey{"TAVOCRYPT_TEXTKEY", nullptr};
    test::ScopedEnvironment noKeyFile{"TAVOCRYPT_KEY_FILE", nullptr};
    test::ScopedEnvironment sealed{"TAVOCRYPT_FORMAT", "sealed"};

    test::ProcessResult Cli(const std::vector<std::string>& arguments,
                            const std::string& input = {}) {
        return test::RunProcess(TAVOCRYPT_CLI_PATH, arguments, input, environment,
                                folder.Path().string());
    }
    void Rotate() {
        const auto rotated = Cli({"key", "rotate"});
        ASSERT_EQ(rotated.exitStatus, 0) << rotated.err;
    }
    // The id of the store's current key, as key list shows it first.
    std::string CurrentKeyId() {
        const auto listed = Cli({"key", "list"});
        EXPECT_EQ(listed.exitStatus, 0) << listed.err;
        std::istringstream rows(listed.out);
        std::string row;
        std::getline(rows, row); // the heading
        std::getline(rows, row);
        return row.substr(0, 16);
    }
    std::string Encrypted(const std::string& plain) {
        const char* text = plain.c_str();
        EXPECT_TRUE(EncryptText(&text)) << LastErrorText();
        return text;
    }
};

// A program started under one key goes on after key rotate and key retire of that
// key: what it seals then reads in every face, the program itself after a restart
// included (the command line stands for it: a process that reads the store afresh).
TEST_F(FollowingTheStore, EncryptTextSealsUnderTheCurrentKeyAfterARotationAndARetire) {
    ASSERT_EQ(Cli({"key", "new"}).exitStatus, 0);
    Rotate(); // the first key is the old-format key from now on, which stays
    const std::string first = CurrentKeyId();
    EXPECT_EQ(KeyIdOf(Encrypted("made before")), first);

    Rotate();
    const std::string second = CurrentKeyId();
    ASSERT_NE(second, first);
    const fs::path nothing = folder.Write("nothing.txt", "");
    const auto retired = Cli({"key", "retire", first, nothing.string()});
    ASSERT_EQ(retired.exitStatus, 0) << retired.err;

    const std::string after = Encrypted("made after");
    EXPECT_EQ(KeyIdOf(after), second);
    const auto decrypted = Cli({"decrypt"}, after + "\n");
    EXPECT_EQ(decrypted.exitStatus, 0) << decrypted.err;
    EXPECT_EQ(decrypted.out, "made after\n");
    const char* text = after.c_str();
    ASSERT_TRUE(DecryptText(&text)) << LastErrorText();
    EXPECT_EQ(std::string(text), "made after");
}

// A text under a key id that no key has fails the same way each time, and reads
// once the key is put back among the kept ones (from a copy of a retired key).
TEST_F(FollowingTheStore, ATextUnderAKeyPutBackAmongTheKeptOnesReads) {
    ASSERT_EQ(Cli({"key", "new"}).exitStatus, 0);
    Rotate();
    const fs::path other = folder.Path() / "other.key";
    ASSERT_EQ(Cli({"key", "new", "--key-file", other.string()}).exitStatus, 0);
    const auto made = Cli({"encrypt", "--key-file", other.string()}, "put back\n");
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const std::string sealedText = made.out.substr(0, made.out.find('\n'));

    std::string reasons[2];
    for (std::string& reason : reasons) {
        const char* text = sealedText.c_str();
        EXPECT_FALSE(DecryptText(&text));
        EXPECT_EQ(text, sealedText.c_str());
        reason = LastErrorText();
    }
    EXPECT_NE(reasons[0].find("made under another key"), std::string::npos) << reasons[0];
    EXPECT_EQ(reasons[1], reasons[0]);

    folder.Write("tavocrypt/keys/put-back.key", ReadFile(other));
    const char* text = sealedText.c_str();
    ASSERT_TRUE(DecryptText(&text)) << LastErrorText();
    EXPECT_EQ(std::string(text), "put back");
}

// Threads seal and read while another process rotates: every text reads back, and
// once the rotation is over, what they seal is under its key (worth a run under
// ThreadSanitizer, as tools/hardening builds it).
TEST_F(FollowingTheStore, ThreadsEncryptWhileAnotherProcessRotates) {
    ASSERT_EQ(Cli({"key", "new"}).exitStatus, 0);
    Encrypted("warm");
    std::atomic<int> failures = 0;
    std::atomic<bool> rotated = false;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread)
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 300 || !rotated; ++round) {
                const std::string plain =
                    "thread " + std::to_string(thread) + " round " + std::to_string(round);
                const char* text = plain.c_str();
                if (!EncryptText(&text) || !DecryptText(&text) || plain != text)
                    ++failures;
            }
        });
    Rotate();
    Rotate();
    rotated = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(KeyIdOf(Encrypted("after both")), CurrentKeyId());
}

#ifndef _WIN32 // an sh editor
// edit seals a changed value under the key current when the editor has ended, not
// under the one it started with.
TEST_F(FollowingTheStore, EditSealsUnderTheKeyCurrentWhenTheEditorEnds) {
    ASSERT_EQ(Cli({"key", "new"}).exitStatus, 0);
    Rotate();
    const std::string before = CurrentKeyId();
    const fs::path ini = folder.Write("app.ini", "[db]\nHost=db\n");
    const fs::path script = folder.Path() / "editor.sh";
    std::ofstream(script) << "#!/bin/sh\n\"$TEST_CLI\" key rotate >/dev/null || exit 1\n"
                             "sed -i 's/^Host=db$/Host=ENCRYPT[secret]/' \"$1\"\n";
    fs::permissions(script, fs::perms::owner_all);
    environment["EDITOR"] = script.string();
    environment["VISUAL"] = std::nullopt;
    environment["TEST_CLI"] = TAVOCRYPT_CLI_PATH;
    const auto edited = Cli({"edit", ini.string()});
    ASSERT_EQ(edited.exitStatus, 0) << edited.err;
    const std::string after = CurrentKeyId();
    ASSERT_NE(after, before);
    const std::string content = ReadFile(ini);
    const std::size_t value = content.find("Host=");
    ASSERT_NE(value, std::string::npos) << content;
    EXPECT_EQ(KeyIdOf(Trimmed(content.substr(value + 5))), after) << content;
    EXPECT_EQ(Cli({"get", ini.string(), "Host"}).out, "secret\n");
}
#endif

#ifdef __linux__
// The platform's call: the process cannot be dumped and writes no core file.
TEST(NoCoreDumps, KeepOutOfCoreDumpsMakesTheProcessUndumpable) {
    platform::KeepOutOfCoreDumps();
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 0);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, 0u);
}

// The core file size that the kernel allows pid (its soft limit).
std::string CoreFileLimitOf(int pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);)
        if (line.rfind("Max core file size", 0) == 0) {
            std::istringstream words(line.substr(18));
            std::string soft;
            words >> soft;
            return soft;
        }
    return "(none)";
}

struct TWaitingProgram {
    const char* what;
    std::string program;
    std::vector<std::string> arguments;
};

// Each program with secrets, waiting (for its input, in its event loop), ends by
// SIGQUIT, which dumps core by default: its limit is 0 once it has started, and no
// core file is left in its folder (where the kernel writes it there).
TEST_F(FollowingTheStore, ProgramsWithSecretsWriteNoCoreFile) {
    ASSERT_EQ(Cli({"key", "new"}).exitStatus, 0);
    const bool coreInFolder = Trimmed(ReadFile("/proc/sys/kernel/core_pattern")) == "core";
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    rlimit saved{};
    ::getrlimit(RLIMIT_CORE, &saved);
    if (::setrlimit(RLIMIT_CORE, &unlimited) != 0)
        unlimited.rlim_cur = unlimited.rlim_max = saved.rlim_max;
    ::setrlimit(RLIMIT_CORE, &unlimited); // what the children start with
    const TWaitingProgram programs[] = {
        {"the command line reading its input", TAVOCRYPT_CLI_PATH, {"encrypt"}},
        {"the window", TAVOCRYPT_WINDOW_PATH, {}},
    };
    environment["QT_QPA_PLATFORM"] = "offscreen";
    for (const TWaitingProgram& waiting : programs) {
        SCOPED_TRACE(waiting.what);
        const fs::path room = folder.Path() / "room";
        fs::create_directories(room);
        test::RunningProcess process =
            test::StartProcess(waiting.program, waiting.arguments, environment, room.string());
        const std::string limited = "0";
        std::string limit;
        // Until the program has started (a failure waits out the whole time).
        for (int tries = 0; tries < 200 && (limit = CoreFileLimitOf(process.pid)) != limited;
             ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_EQ(limit, limited);
        ::kill(process.pid, SIGQUIT);
        EXPECT_EQ(test::WaitForProcess(process), 128 + SIGQUIT);
        if (coreInFolder) {
            EXPECT_TRUE(fs::is_empty(room)) << fs::directory_iterator(room)->path();
        }
        fs::remove_all(room);
    }
    ::setrlimit(RLIMIT_CORE, &saved);
}
#endif

} // namespace
} // namespace tavo
