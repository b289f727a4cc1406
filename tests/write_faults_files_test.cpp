// SPDX-License-Identifier: MIT
// Rewrites of a settings file that race with other writers, meet links swapped in,
// make a new file or find the temporary files of a killed writer.
#include "write_faults.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdlib>

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test::WriteFaults;

#ifndef _WIN32

// The shell runs what a script would, with tavocrypt-cli as "$0".
test::ProcessResult RunShell(const std::string& script, const test::Environment& environment,
                             const fs::path& folder) {
    return test::RunProcess("/bin/sh", {"-c", script, TAVOCRYPT_CLI_PATH}, {}, environment,
                            folder.string());
}

bool HasEntry(const std::string& content, const std::string& name) {
    return ("\n" + content).find("\n" + name + "=") != std::string::npos;
}

TEST_F(WriteFaults, TwoSetsAtOnceBothLand) {
    const fs::path file = folder.Path() / "app.env";
    for (int round = 0; round < 30; ++round) {
        test::WriteWhole(file, "X=1\n");
        const auto result = RunShell("echo a | \"$0\" set app.env A & first=$!; "
                                     "echo b | \"$0\" set app.env B & second=$!; "
                                     "wait $first || exit 1; wait $second || exit 2",
                                     environment, folder.Path());
        ASSERT_EQ(result.exitStatus, 0) << "round " << round << ": " << result.err;
        const std::string content = test::ReadWhole(file);
        ASSERT_TRUE(HasEntry(content, "X") && HasEntry(content, "A") && HasEntry(content, "B"))
            << "round " << round << " lost an update:\n"
            << content;
    }
}

// The editor runs a set of its own on the file it is editing a copy of, then
// changes the copy: the edit must not write its copy over the set.
TEST_F(WriteFaults, SetWhileEditIsOpenIsNotOverwritten) {
    // The key in the store, not in the environment: children get no key.
    environment["TAVOCRYPT_TEXTKEY"] = std::nullopt;
    ASSERT_EQ(Run({"key", "new"}).exitStatus, 0);
    const fs::path file = folder.Path() / "app.env";
    test::WriteWhole(file, "X=1\n");
    const fs::path editor = folder.Path() / "editor.sh";
    test::WriteWhole(editor,
                     "#!/bin/sh\n"
                     "echo b | \"$WRITE_FAULTS_CLI\" set \"$WRITE_FAULTS_FILE\" B || exit 9\n"
                     "echo '# a note' >> \"$1\"\n");
    fs::permissions(editor, fs::perms::owner_all);
    environment["EDITOR"] = editor.string();
    environment["WRITE_FAULTS_CLI"] = TAVOCRYPT_CLI_PATH;
    environment["WRITE_FAULTS_FILE"] = file.string();
    const auto edit = Run({"edit", "app.env"});
    EXPECT_NE(edit.exitStatus, 0);
    EXPECT_NE(edit.err.find("'app.env' was changed by another program while it was being "
                            "edited; nothing was written: run edit again"),
              std::string::npos)
        << edit.err;
    const std::string content = test::ReadWhole(file);
    EXPECT_TRUE(HasEntry(content, "B")) << content;
    EXPECT_EQ(content.find("# a note"), std::string::npos) << content;
}

// A set that waits for its value to be typed holds no lock meanwhile: a script's
// set of the same file goes ahead, and the typed value lands beside it.
TEST_F(WriteFaults, ASetAtItsPromptKeepsNoOtherWriterWaiting) {
    const fs::path file = folder.Path() / "app.env";
    test::WriteWhole(file, "X=1\n");
    test::TerminalProcess typing =
        test::StartOnTerminal(TAVOCRYPT_CLI_PATH, {"set", file.string(), "A"}, environment);
    ASSERT_TRUE(test::WaitForShown(typing, "Value of A: "));
    const auto script =
        RunShell("echo b | timeout 20 \"$0\" set app.env B", environment, folder.Path());
    EXPECT_EQ(script.exitStatus, 0) << script.err;
    test::Type(typing, "a\n");
    ASSERT_TRUE(test::WaitForShown(typing, "(again): "));
    test::Type(typing, "a\n");
    EXPECT_EQ(test::FinishOnTerminal(typing), 0) << typing.shown;
    const std::string content = test::ReadWhole(file);
    EXPECT_TRUE(HasEntry(content, "X") && HasEntry(content, "A") && HasEntry(content, "B"))
        << content;
}

constexpr uid_t kNobody = 65534;

// A folder under /tmp that the unprivileged user owns and may reach.
class UsersFolder {
  public:
    UsersFolder() {
        std::string pattern = "/tmp/tavocrypt-users-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        fs::permissions(path_, fs::perms::owner_all | fs::perms::group_exec |
                                   fs::perms::others_exec | fs::perms::group_read |
                                   fs::perms::others_read);
        if (::chown(path_.c_str(), kNobody, kNobody) != 0)
            throw std::runtime_error("chown failed");
    }
    ~UsersFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// A symbolic link that another user owns is not followed, as the kernel's
// protected_symlinks refuses it; the user's own are (cli_test).
TEST_F(WriteFaults, RootRefusesALinkOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs as root";
    const UsersFolder users;
    const fs::path rootFile = folder.Path() / "root.env";
    test::WriteWhole(rootFile, "SECRET=root\n");
    const std::string before = test::ReadWhole(rootFile);
    const fs::path link = users.Path() / "app.env";
    fs::create_symlink(rootFile, link);
    ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
    const auto set = Run({"set", link.string(), "A"}, "a\n");
    EXPECT_NE(set.exitStatus, 0);
    EXPECT_NE(set.err.find("is a symbolic link owned by another user"), std::string::npos)
        << set.err;
    const auto encrypt = Run({"encrypt", "-o", link.string()}, "a\n");
    EXPECT_NE(encrypt.exitStatus, 0);
    EXPECT_EQ(test::ReadWhole(rootFile), before);
}

// The user swaps a link to root's file in and out of the name while root runs set
// on it again and again: root's file is never written.
TEST_F(WriteFaults, RootNeverFollowsALinkSwappedIn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs as root";
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs setpriv";
    const UsersFolder users;
    const fs::path rootFile = folder.Path() / "root.env";
    test::WriteWhole(rootFile, "SECRET=root\n");
    const std::string before = test::ReadWhole(rootFile);
    const fs::path file = users.Path() / "app.env";
    const std::string swapper = "cd \"$1\" || exit 1; "
                                "while [ ! -e stop ]; do "
                                "printf 'A=1\\n' > regular.tmp; mv -f regular.tmp app.env; "
                                "ln -sfn \"$2\" link.tmp; mv -Tf link.tmp app.env; "
                                "done";
    auto swapping =
        test::StartProcess("/usr/bin/setpriv",
                           {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                            swapper, "sh", users.Path().string(), rootFile.string()},
                           {}, "/");
    int written = 0;
    for (int run = 0; run < 150; ++run) {
        const auto set = Run({"set", file.string(), "A"}, "new\n");
        written += set.exitStatus == 0;
        // No ASSERT: the swapper must be stopped below whatever happens.
        if (test::ReadWhole(rootFile) != before) {
            ADD_FAILURE() << "run " << run << " wrote root's file: " << set.err;
            break;
        }
    }
    {
        const int stop = ::open((users.Path() / "stop").c_str(), O_CREAT | O_WRONLY, 0644);
        ::close(stop);
    }
    test::WaitForProcess(swapping);
    EXPECT_EQ(test::ReadWhole(rootFile), before);
    RecordProperty("written", written);
}

// A new output of a settings file is as private as the file it comes from,
// whatever the umask.
TEST_F(WriteFaults, NewOutputTakesTheSourcesMode) {
    const fs::path file = folder.Path() / "app.env";
    test::WriteWhole(file, "X=1\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    const auto result = RunShell("umask 000; echo a | exec \"$0\" set -o new.env app.env A",
                                 environment, folder.Path());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    struct stat made {};
    ASSERT_EQ(::stat((folder.Path() / "new.env").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0600u);
}

// Temporary files beside a target that a killed writer left are removed by the next
// write to that target; a live writer's, another target's and links are not.
TEST_F(WriteFaults, StaleTemporariesBesideTheTargetAreRemoved) {
    const fs::path file = folder.Path() / "app.env";
    test::WriteWhole(file, "X=1\n");
    const fs::path stale = folder.Path() / ".app.env.tavocrypt-Ab3xQz";
    const fs::path live = folder.Path() / ".app.env.tavocrypt-L1veQz";
    const fs::path others = folder.Path() / ".other.env.tavocrypt-Ab3xQz";
    const fs::path link = folder.Path() / ".app.env.tavocrypt-L1nkQz";
    for (const fs::path& path : {stale, live, others})
        test::WriteWhole(path, "stale\n");
    fs::create_symlink(others, link);
    // A writer still at work holds a lock on its temporary file.
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto set = Run({"set", "app.env", "A"}, "a\n");
    ::close(held);
    ASSERT_EQ(set.exitStatus, 0) << set.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(live)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(others)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(link)));
}

// kill -9 of a writer mid-way leaves its temporary file; the next write removes it.
TEST_F(WriteFaults, TemporaryOfAKilledWriterIsRemovedLater) {
    const fs::path output = folder.Path() / "out.enc";
    auto writer = test::StartProcess(TAVOCRYPT_CLI_PATH, {"encrypt", "--binary", "-o", "out.enc"},
                                     environment, folder.Path().string());
    const std::string piece(1 << 16, 'x');
    ASSERT_EQ(::write(writer.input, piece.data(), piece.size()),
              static_cast<ssize_t>(piece.size()));
    const auto temporaries = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            count += entry.path().filename().string().starts_with(".out.enc.tavocrypt-");
        return count;
    };
    for (int wait = 0; wait < 500 && temporaries() == 0; ++wait)
        ::usleep(10000);
    ASSERT_EQ(temporaries(), 1);
    ::kill(writer.pid, SIGKILL);
    EXPECT_EQ(test::WaitForProcess(writer), 128 + SIGKILL);
    ASSERT_EQ(temporaries(), 1);
    ASSERT_EQ(Run({"encrypt", "-o", "out.enc"}, "a\n").exitStatus, 0);
    EXPECT_EQ(temporaries(), 0);
}

#endif

} // namespace
} // namespace tavo
