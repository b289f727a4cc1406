// SPDX-License-Identifier: MIT
// Plain texts and keys kept from the programs the tool starts, from editors' own
// files, from a killed edit's leftovers, and from a terminal resumed after Ctrl-Z.
#include "write_faults.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavo {
namespace {

namespace fs = std::filesystem;
using namespace test;
using namespace std::chrono_literals;

#ifndef _WIN32 // sh as the program and the editor
// "hello" in the old format under the fixture's key.
constexpr const char* kHelloCipher = "FhnYBUxv4o8=";

// Goes by the name prefix alone, so a link or a plain file named that way counts too. The callers
// use the number of names, whose order the directory iterator leaves open.
std::vector<std::string> EditFoldersIn(const fs::path& runtime) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(runtime))
        if (entry.path().filename().string().starts_with("tavocrypt-edit-"))
            names.push_back(entry.path().filename().string());
    return names;
}

// Polls up to 500 times, 20 ms apart, so it gives up after about 10 seconds. It returns false
// instead of failing the test, which lets the caller set up its cleanup before it asserts.
bool WaitForFile(const fs::path& path) {
    for (int tries = 0; tries < 500; ++tries) {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Both exec and edit are made to run env as their child, which writes the environment it was given
// to seen.env for Check to search.
TEST_F(WriteFaults, ChildrenGetNoKeyNorTheNameOfAKeyFile) {
    const fs::path env = folder.Path() / "app.env";
    WriteWhole(env, std::string("A=") + kHelloCipher + "\n");
    const fs::path keyFile = folder.Path() / "other.key";
    WriteWhole(keyFile, "0F0E0D0C0B0A09080706050403020100\n");
    environment["TAVOCRYPT_KEY_FILE"] = keyFile.string();
    environment["TAVOCRYPT_CODEPAGE"] = "GB18030";
    const fs::path seen = folder.Path() / "seen.env";
    // Searches for the values as well as the variable names, since a key passed on under some
    // other name would be just as exposed.
    const auto Check = [&](const std::string& what) {
        SCOPED_TRACE(what);
        const std::string shown = ReadWhole(seen);
        EXPECT_EQ(shown.find("TAVOCRYPT_TEXTKEY"), std::string::npos) << shown;
        EXPECT_EQ(shown.find(kWriteFaultsKey), std::string::npos) << shown;
        EXPECT_EQ(shown.find("TAVOCRYPT_KEY_FILE"), std::string::npos) << shown;
        EXPECT_EQ(shown.find(keyFile.string()), std::string::npos) << shown;
        // The code page must still arrive: this shows that variables are not dropped for their
        // TAVOCRYPT_ prefix alone, and it fails if the child wrote nothing, when the checks above
        // would pass on an empty text.
        EXPECT_NE(shown.find("TAVOCRYPT_CODEPAGE=GB18030"), std::string::npos) << shown;
        // Without this, the check after edit could read what the child of exec left behind.
        fs::remove(seen);
    };

    // With sh -c the argument after the script becomes $0, here the path of seen.env. Echoing A
    // proves that the child did get the decrypted value while the key was held back.
    const auto exec = Run({"exec", "--name", "A", env.string(), "--", "sh", "-c",
                           "env > \"$0\"; echo \"$A\"", seen.string()});
    EXPECT_EQ(exec.exitStatus, 0) << exec.err;
    EXPECT_EQ(exec.out, "hello\n");
    Check("exec");

    // The path of the copy is appended to the editor command, so the closing true takes it as an
    // ignored argument; directly after env it would be taken for a program to run.
    environment["EDITOR"] = "env > '" + seen.string() + "'; true";
    const auto edit = Run({"edit", "--name", "A", env.string()});
    EXPECT_EQ(edit.exitStatus, 0) << edit.err;
    Check("edit");
    // The editor left the copy as it was, so the stored cipher text must stay the same, byte for
    // byte, and not be encrypted anew.
    EXPECT_EQ(ReadWhole(env), std::string("A=") + kHelloCipher + "\n");
}

// The editor waits until told (go), after it has said it runs (opened, its pid).
std::string WaitingEditor(const fs::path& home) {
    const std::string at = home.string();
    // The pid is written before opened is touched, so whoever sees opened can read a complete pid.
    // The last true swallows the path of the copy that is appended to the command.
    return "echo $$ > '" + at + "/editor.pid'; touch '" + at + "/opened'; while [ ! -e '" + at +
           "/go' ]; do sleep 0.05; done; true";
}

// Each round kills an edit together with its editor, then runs a different command (values, edit,
// set) and expects that command to clear the folder left in runtime.
TEST_F(WriteFaults, AKilledEditsCopyGoesWithTheNextRunAndALiveOneStays) {
    const fs::path env = folder.Path() / "app.env";
    const fs::path runtime = folder.Path() / "runtime";
    WriteWhole(env, std::string("A=") + kHelloCipher + "\n");
    environment["EDITOR"] = WaitingEditor(folder.Path());
    for (const char* then : {"values", "edit", "set"}) {
        SCOPED_TRACE(then);
        // Markers of an earlier round would make WaitForFile return at once, and the pid read then
        // could be that of the editor already killed.
        fs::remove(folder.Path() / "opened");
        fs::remove(folder.Path() / "go");
        RunningProcess editing = StartProcess(TAVOCRYPT_CLI_PATH, {"edit", env.string()},
                                              environment, folder.Path().string());
        const bool opened = WaitForFile(folder.Path() / "opened");
        // When the editor never reported, its pid file may be missing, so -1 stands for no editor
        // and the destructor below skips it.
        const int editor = opened ? std::stoi(ReadWhole(folder.Path() / "editor.pid")) : -1;
        // Both go whatever fails below: the editor would wait for ever.
        struct TKilled {
            RunningProcess& editing;
            int editor;
            ~TKilled() {
                // The test for a positive pid matters: kill with -1 signals every process the user
                // may signal, not one child.
                if (editor > 0)
                    ::kill(editor, SIGKILL);
                if (editing.pid > 0) {
                    ::kill(editing.pid, SIGKILL);
                    WaitForProcess(editing);
                }
            }
        } killed{editing, editor};
        // Asserted only now that killed exists, because a failing ASSERT returns from the test and
        // the started processes still have to be ended.
        ASSERT_TRUE(opened);
        ASSERT_EQ(EditFoldersIn(runtime).size(), 1u);

        // A live edit keeps its copy, whoever runs meanwhile.
        EXPECT_EQ(Run({"values", env.string()}).exitStatus, 0);
        ASSERT_EQ(EditFoldersIn(runtime).size(), 1u);

        ::kill(editing.pid, SIGKILL);
        ::kill(editor, SIGKILL);
        // The destructor must not signal this number again, as the system may have given it to
        // another process by then.
        killed.editor = -1;
        EXPECT_EQ(WaitForProcess(editing), 128 + SIGKILL);
        // The guard holds a reference to editing, so this also tells its destructor that the
        // process has been waited for and needs no second kill or wait.
        editing.pid = -1;
        // SIGKILL cannot be caught, so the edit had no chance to remove its folder; this confirms
        // there is something for the next command to sweep.
        ASSERT_EQ(EditFoldersIn(runtime).size(), 1u);
        std::this_thread::sleep_for(2100ms); // a lock younger than that may be a starting edit

        // The comparison goes through std::string because then is a char pointer, and == on two
        // pointers would compare addresses, not text.
        if (then == std::string("values")) {
            EXPECT_EQ(Run({"values", env.string()}).exitStatus, 0);
        } else if (then == std::string("edit")) {
            // An editor that ends at once lets this edit finish by itself; the waiting one is put
            // back afterwards for the round with set.
            environment["EDITOR"] = "true";
            EXPECT_EQ(Run({"edit", env.string()}).exitStatus, 0);
            environment["EDITOR"] = WaitingEditor(folder.Path());
        } else {
            EXPECT_EQ(Run({"set", env.string(), "B"}, "new\n").exitStatus, 0);
        }
        // In the edit round this covers two folders: the one left by the killed edit and the one
        // the new edit made for itself.
        EXPECT_TRUE(EditFoldersIn(runtime).empty());
    }
}

// What a sweep leaves alone and what it takes of folders that hold no lock.
TEST_F(WriteFaults, LeftoverEditFoldersGoWhenOldAndOnlyThose) {
    const fs::path env = folder.Path() / "app.env";
    const fs::path runtime = folder.Path() / "runtime";
    WriteWhole(env, std::string("A=") + kHelloCipher + "\n");
    // The target of the link case: if the sweep followed the link, the file keep would be lost,
    // which the last check would notice.
    const fs::path elsewhere = folder.Path() / "elsewhere";
    fs::create_directory(elsewhere);
    WriteWhole(elsewhere / "keep", "mine");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Names count as well as age: Old001 has six characters after the prefix and goes, while
    // toolong has seven and stays although it is just as old. A fresh folder without a lock stays
    // too, since it may belong to an edit that is starting.
    const struct {
        const char* name;
        bool isOld;
        bool isLink;
        bool stays;
    } cases[] = {
        {"tavocrypt-edit-Old001", true, false, false},
        {"tavocrypt-edit-New001", false, false, true},
        {"tavocrypt-edit-Lnk001", true, true, true},
        {"tavocrypt-edit-toolong", true, false, true},
        {"other-edit-Old002", true, false, true},
    };
    for (const auto& leftover : cases) {
        const fs::path path = runtime / leftover.name;
        if (leftover.isLink) {
            fs::create_directory_symlink(elsewhere, path);
            continue;
        }
        fs::create_directory(path);
        WriteWhole(path / "app.env", "A=ENCRYPT[hello]\n");
        if (leftover.isOld) {
            // Times are set back after the write, because creating app.env renews the folder's own
            // modification time. Both the file and the folder become an hour old.
            fs::last_write_time(path / "app.env", old);
            fs::last_write_time(path, old);
        }
    }
    // A command that merely reads the settings is enough to start the sweep.
    EXPECT_EQ(Run({"values", env.string()}).exitStatus, 0);
    for (const auto& leftover : cases) {
        SCOPED_TRACE(leftover.name);
        // symlink_status looks at the entry itself; plain exists would follow the link and report
        // on elsewhere instead.
        EXPECT_EQ(fs::exists(fs::symlink_status(runtime / leftover.name)), leftover.stays);
    }
    EXPECT_EQ(ReadWhole(elsewhere / "keep"), "mine");
}

bool HasVim() {
    return ::access("/usr/bin/vim", X_OK) == 0;
}

TEST_F(WriteFaults, VimKeepsNoHistoryOfTheCopy) {
    if (!HasVim())
        GTEST_SKIP() << "vim is not installed";
    // vim under a name of no editor's, found on PATH: known by the file its links
    // lead to.
    const fs::path bin = folder.Path() / "bin";
    fs::create_directory(bin);
    fs::create_symlink("/usr/bin/vim", bin / "ed1t");
    const char* path = std::getenv("PATH");
    // The new folder goes in front of the existing PATH, not in its place, so that vim and the
    // shell's tools are still found.
    environment["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
    environment["TERM"] = "xterm";
    const fs::path env = folder.Path() / "app.env";
    const fs::path script = folder.Path() / "edit.vim";
    // Puts both plain texts where a viminfo would pick them up: the new value through the
    // substitution, the old one through register a. The doubled backslashes reach vim as single
    // ones, making the brackets literal.
    WriteWhole(script, "%s/ENCRYPT\\[hello\\]/ENCRYPT[s3cr3tNew]/\nlet @a = 'hello'\nwq\n");
    for (const char* program : {"vim", "ed1t"}) {
        SCOPED_TRACE(program);
        WriteWhole(env, std::string("A=") + kHelloCipher + "\n");
        environment["VISUAL"] = std::string(program) + " -S '" + script.string() + "'";
        const auto edit = RunOnTerminal(TAVOCRYPT_CLI_PATH, {"edit", "--name", "A", env.string()},
                                        {}, {environment.begin(), environment.end()});
        ASSERT_EQ(edit.exitStatus, 0) << edit.out;
        // Proves that vim really ran the script and saved; otherwise a missing history would show
        // nothing.
        EXPECT_EQ(Run({"get", env.string(), "A"}).out, "s3cr3tNew\n");
        for (const char* kept : {".viminfo", ".vim/viminfo", ".local/state/vim/viminfo"}) {
            SCOPED_TRACE(kept);
            const std::string history = ReadWhole(folder.Path() / kept);
            EXPECT_EQ(history.find("hello"), std::string::npos) << history;
            EXPECT_EQ(history.find("s3cr3tNew"), std::string::npos) << history;
            // Clears the way for the second program name. Removing a file that does not exist is
            // no error here.
            fs::remove(folder.Path() / kept);
        }
        EXPECT_TRUE(EditFoldersIn(folder.Path() / "runtime").empty());
    }
}

TEST_F(WriteFaults, NanoKeepsNoHistoryOfTheCopy) {
    if (::access("/usr/bin/nano", X_OK) != 0)
        GTEST_SKIP() << "nano is not installed";
    // The user's nanorc asks for the history, which nano keeps where its folder is.
    WriteWhole(folder.Path() / ".nanorc", "set historylog\nset positionlog\n");
    const fs::path kept = folder.Path() / ".local" / "share" / "nano";
    fs::create_directories(kept);
    environment["XDG_DATA_HOME"] = (folder.Path() / ".local" / "share").string();
    environment["EDITOR"] = "nano";
    environment["TERM"] = "xterm";
    const fs::path env = folder.Path() / "app.env";
    WriteWhole(env, std::string("A=") + kHelloCipher + "\n");
    TerminalProcess editing =
        StartOnTerminal(TAVOCRYPT_CLI_PATH, {"edit", "--name", "A", env.string()}, environment);
    // Exit stands in the key help that nano draws at the bottom, so seeing it means nano is up and
    // ready for keys.
    ASSERT_TRUE(WaitForShown(editing, "Exit"));
    // Ctrl-W, the word and Enter make a search that nano's history would record. Ctrl-X then
    // leaves without a question, as the text was not changed.
    Type(editing, "\x17hello\r\x18"); // search for the plain text, then leave
    EXPECT_EQ(FinishOnTerminal(editing), 0) << editing.shown;
    for (const auto& entry : fs::directory_iterator(kept)) {
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(ReadWhole(entry.path()).find("hello"), std::string::npos);
    }
    EXPECT_TRUE(EditFoldersIn(folder.Path() / "runtime").empty());
}

// Ctrl-Z at the prompt, the shell's own terminal settings meanwhile, then fg.
TEST_F(WriteFaults, TheHiddenPromptStaysHiddenAfterAStopAndAResume) {
    TerminalProcess running = StartOnTerminal(TAVOCRYPT_CLI_PATH, {"encrypt"}, environment);
    ASSERT_TRUE(WaitForShown(running, "Text to encrypt: "));
    Type(running, "sec");
    ASSERT_TRUE(WaitForEcho(running, false));
    ::kill(running.pid, SIGTSTP);
    // Gives the process time to stop, so that it does not switch echo off again after the line
    // below has turned it on.
    std::this_thread::sleep_for(200ms);
    SetEcho(running, true); // as a shell does when it takes the terminal back
    ::kill(running.pid, SIGCONT);
    EXPECT_TRUE(WaitForEcho(running, false));
    // Marks where the output after the resume begins; the search at the end looks from here on.
    const std::size_t resumed = running.shown.size();
    // Completes the "sec" typed before the stop to "secret-typed". The second entry must match it,
    // so exit status 0 also shows that the first part survived the stop.
    Type(running, "ret-typed\n");
    ASSERT_TRUE(WaitForShown(running, "(again): "));
    Type(running, "secret-typed\n");
    const int status = FinishOnTerminal(running);
    EXPECT_EQ(status, 0) << running.shown;
    EXPECT_EQ(running.shown.find("typed", resumed), std::string::npos) << running.shown;
}

TEST_F(WriteFaults, ExecRefusesNamesTheEnvironmentCannotCarry) {
    const struct {
        const char* line;  // in a .properties file
        const char* shown; // the entry as the message names it
    } cases[] = {
        {"a\\u0000b=1", "line 1 (a"}, {"a\\nb=1", "line 1 (a"},    {"=1", "line 1 ()"},
        {"a\\u0007b=1", "line 1 (a"}, {"a\\=b=1", "line 1 (a=b)"}, {"a\\tb=1", "line 1 (a"},
    };
    for (const auto& name : cases) {
        SCOPED_TRACE(name.line);
        const fs::path properties = folder.Path() / "app.properties";
        // The second line is a valid entry, so the test shows that one bad name stops the whole
        // command and is not just left out.
        WriteWhole(properties, std::string(name.line) + "\nb=2\n");
        const fs::path ran = folder.Path() / "ran";
        const auto result = Run({"exec", properties.string(), "--", "touch", ran.string()});
        EXPECT_EQ(result.exitStatus, 1) << result.err;
        EXPECT_NE(result.err.find(name.shown), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("cannot go into the environment"), std::string::npos)
            << result.err;
        // The child would have created this file, so its absence shows that the refusal came
        // before the program was started.
        EXPECT_FALSE(fs::exists(ran));
    }
    const fs::path fine = folder.Path() / "fine.properties";
    WriteWhole(fine, "a.b-c_d=1\n");
    // Dots and dashes are not allowed in shell variable names, but the environment can carry them.
    // printenv looks the name up directly, with no shell in between.
    EXPECT_EQ(Run({"exec", fine.string(), "--", "printenv", "a.b-c_d"}).out, "1\n");
}
#endif

} // namespace
} // namespace tavo
