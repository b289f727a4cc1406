// SPDX-License-Identifier: MIT
// The key store where a rotation or a retire stops half-way, and where its files
// are not what it made: a failed or killed step leaves a store that reads, with no
// id twice and no key of zeros; links are followed or refused before anything
// changes; settings and keys that others control are refused. POSIX alone: modes,
// owners, symbolic links and signals.
#include "process.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavo {
namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::optional<std::string>>;

using test::Trimmed;

// One row of key list, cut by column: the id is the first 16 characters and the state begins at
// character 40.
struct TListedKey {
    std::string id;
    std::string state; // "current (…)", "kept", "kept, old-format key"
};

// Public, unlike a usual fixture, because the checks in kFaults are plain lambdas that work on the
// fixture through a reference.
class KeyStoreFaults : public testing::Test {
  public:
    test::TempFolder folder;
    // The format is sealed unless a check changes it, so encrypt without --format makes sealed
    // texts. Built from folder, which therefore has to be declared first.
    Environment environment{{"TAVOCRYPT_TEXTKEY", std::nullopt},
                            {"TAVOCRYPT_KEY_FILE", std::nullopt},
                            {"TAVOCRYPT_CODEPAGE", std::nullopt},
                            {"TAVOCRYPT_FORMAT", "sealed"},
                            {test::kConfigHomeVariable, folder.Path().string()}};

    fs::path Store() const { return folder.Path() / "tavocrypt"; }
    fs::path Keys() const { return Store() / "keys"; }

    test::ProcessResult Cli(const std::vector<std::string>& arguments,
                            const std::string& input = {}) {
        return test::RunProcess(TAVOCRYPT_CLI_PATH, arguments, input, environment,
                                folder.Path().string());
    }
    // The command line under a file size limit of 0: its first write to a file fails
    // (SIGXFSZ), as on a full disk.
    test::ProcessResult CliOnAFullDisk(const std::vector<std::string>& arguments) {
        // The limit is set by prlimit for the command it starts, so this process and later calls
        // of Cli write as usual. Pipes are not files under this limit, so the command can still
        // report its failure.
        std::vector<std::string> all = {"--fsize=0", TAVOCRYPT_CLI_PATH};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return test::RunProcess("/usr/bin/prlimit", all, {}, environment, folder.Path().string());
    }
    std::string Encrypt(const std::string& plain, const char* format) {
        const auto made = Cli({"encrypt", "--format", format}, plain + "\n");
        EXPECT_EQ(made.exitStatus, 0) << made.err;
        return Trimmed(made.out);
    }
    void ExpectDecrypts(const std::string& cipher, const std::string& plain) {
        const auto read = Cli({"decrypt"}, cipher + "\n");
        EXPECT_EQ(read.exitStatus, 0) << read.err;
        EXPECT_EQ(read.out, plain + "\n");
    }
    // key list, which must succeed with no id twice.
    std::vector<TListedKey> Listed() {
        const auto listed = Cli({"key", "list"});
        EXPECT_EQ(listed.exitStatus, 0) << listed.err;
        std::vector<TListedKey> keys;
        std::istringstream rows(listed.out);
        std::string row;
        std::getline(rows, row); // the heading
        std::set<std::string> ids;
        // Stops at the first row too short to have a state, which also keeps substr(40) within the
        // row.
        while (std::getline(rows, row) && row.size() > 40) {
            keys.push_back({row.substr(0, 16), row.substr(40)});
            // insert gives false in second when the id is already in the set, which is how a key
            // listed under two names is caught.
            EXPECT_TRUE(ids.insert(keys.back().id).second) << "an id twice:\n" << listed.out;
        }
        return keys;
    }
    void Rotate() {
        const auto rotated = Cli({"key", "rotate"});
        ASSERT_EQ(rotated.exitStatus, 0) << rotated.err;
    }
    // What a kill may leave at any moment: no kept key that is the key file's file,
    // none of zeros or cut short. Whether temporaries were left, for the count.
    bool ExpectWholeKeptKeys() {
        // Device and inode of the key file, to be compared with those of each kept key. Both are
        // needed, as inode numbers are unique within one device only.
        struct stat current {};
        EXPECT_EQ(::stat((Store() / "textkey").c_str(), &current), 0);
        bool leftovers = false;
        for (const auto& entry : fs::directory_iterator(Keys())) {
            const std::string name = entry.path().filename().string();
            // A temporary is noted and not failed, since a kill may leave one. It has no .key
            // extension, so the checks of content below pass over it.
            leftovers = leftovers || name.starts_with(".");
            if (entry.path().extension() != ".key")
                continue;
            struct stat status {};
            EXPECT_EQ(::stat(entry.path().c_str(), &status), 0);
            EXPECT_FALSE(status.st_ino == current.st_ino && status.st_dev == current.st_dev)
                << name << " is the key file's own file";
            std::ifstream file(entry.path(), std::ios::binary);
            const std::string content{std::istreambuf_iterator<char>(file), {}};
            // The length finds a file cut short and the search for a zero byte finds one wiped in
            // whole or part. Neither is enough alone: a wiped file can still have its full 33
            // bytes.
            EXPECT_EQ(content.size(), 33u) << name;
            EXPECT_EQ(content.find('\0'), std::string::npos) << name;
        }
        // The temporary for the key file lies beside it in the store, not in the keys folder, so
        // both places are searched.
        for (const auto& entry : fs::directory_iterator(Store()))
            leftovers = leftovers || entry.path().filename().string().starts_with(".textkey-");
        return leftovers;
    }
    // Every file in the store, kept keys and key file, holds a key, and no two names
    // share a file.
    // Retires each of keys listed as "kept" (not the old-format key), as sealed-only allows.
    void RetireKept(const std::vector<TListedKey>& keys) {
        // The caller's list may be older than the store, but its ids still hold as long as no key
        // was retired in between. The format goes back to sealed at the end, which is reached even
        // if a retire fails, because the check inside the loop is not fatal.
        environment["TAVOCRYPT_FORMAT"] = "sealed-only";
        for (const TListedKey& key : keys) {
            if (key.state == "kept") {
                EXPECT_EQ(Cli({"key", "retire", key.id}).exitStatus, 0);
            }
        }
        environment["TAVOCRYPT_FORMAT"] = "sealed";
    }
    void ExpectNoSharedOrZeroKey() {
        std::vector<fs::path> files = {Store() / "textkey"};
        // A store that was never rotated may have no keys folder, and iterating over a missing one
        // would throw.
        if (fs::is_directory(Keys()))
            for (const auto& entry : fs::directory_iterator(Keys()))
                if (entry.path().extension() == ".key")
                    files.push_back(entry.path());
        for (const fs::path& file : files) {
            // stat follows a symbolic link, so where textkey is a link the numbers are those of
            // the real key file, not of the link.
            struct stat status {};
            ASSERT_EQ(::stat(file.c_str(), &status), 0) << file;
            // A link count of 1 rules out a second hard link anywhere, including names that are
            // not in this list.
            EXPECT_EQ(status.st_nlink, 1u) << file << " shares its file with another name";
            EXPECT_EQ(status.st_size, 33) << file;
        }
    }
};

// A row of the table: check gets the fixture with a fresh store of one new key, spoils it in its
// own way and tests what follows. Rows with needsRoot are skipped for other users, since they
// change the owner of files.
struct TFault {
    const char* what;
    bool needsRoot;
    std::function<void(KeyStoreFaults&)> check;
};

// A command that fails ends this function alone; the check that called it goes on with the failure
// recorded.
void Shell(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Quoted for the shell, so that spaces in the path do not split it into several arguments.
std::string Q(const fs::path& path) {
    return "'" + path.string() + "'";
}

// One row a fault: each fails where the store loses or shares a key, or takes what
// others control.
const TFault kFaults[] = {
    {"a rotation that stops before the new key is written (a full disk) leaves no second name "
     "of the key file, and the next ones no id twice",
     false,
     [](KeyStoreFaults& t) {
         // Both texts are made under the first key before the failure, so they show at the end
         // whether the failed rotation or the ones after it lost that key.
         const std::string legacy = t.Encrypt("old", "legacy");
         const std::string sealed = t.Encrypt("sealed", "sealed");
         const auto failed = t.CliOnAFullDisk({"key", "rotate"});
         EXPECT_NE(failed.exitStatus, 0);
         t.Rotate();
         t.Rotate();
         const auto keys = t.Listed();
         // The first key and two full rotations make 3; the failed rotation must add none.
         EXPECT_EQ(keys.size(), 3u);
         t.ExpectNoSharedOrZeroKey();
         // Of the three keys the first is the old-format key and the third is current, so only the
         // second is retired and 2 remain. Both texts are under the first and must still decrypt.
         t.RetireKept(keys);
         t.ExpectDecrypts(legacy, "old");
         t.ExpectDecrypts(sealed, "sealed");
         EXPECT_EQ(t.Listed().size(), 2u);
     }},
    {"a kept key left as a second name of the key file (a rotation killed before it replaced "
     "the key) is no second id, and is no longer shared after the next rotation",
     false,
     [](KeyStoreFaults& t) {
         const std::string legacy = t.Encrypt("old", "legacy");
         // Builds by hand what the kill would leave. The folder is given to the owner alone,
         // because one that others may enter would be refused for its mode before the link
         // mattered.
         fs::create_directory(t.Keys());
         fs::permissions(t.Keys(), fs::perms::owner_all);
         fs::create_hard_link(t.Store() / "textkey", t.Keys() / "old-format.key");
         // Two names for one file are one key, so the list must show a single id.
         EXPECT_EQ(t.Listed().size(), 1u);
         t.Rotate();
         t.Rotate();
         const auto keys = t.Listed();
         // The key that had two names counts once, and each rotation adds one: 1 + 2 = 3.
         EXPECT_EQ(keys.size(), 3u);
         t.ExpectNoSharedOrZeroKey();
         t.RetireKept(keys);
         t.ExpectDecrypts(legacy, "old");
     }},
    {"a retire killed while it wipes leaves no kept key of zeros, and the store reads", false,
     [](KeyStoreFaults& t) {
         t.Rotate();
         t.Rotate();
         const std::string sealed = t.Encrypt("sealed", "sealed");
         // What a retire leaves when killed between taking the name away and removing
         // the file: the file under a temporary name, part wiped; and a rotation's
         // temporary copy.
         std::ofstream(t.Keys() / ".retired-a1b2c3", std::ios::binary) << std::string(33, '\0');
         std::ofstream(t.Keys() / ".kept-d4e5f6", std::ios::binary) << "";
         // Still the first key and two rotations: neither temporary may be listed or make the
         // store unreadable.
         EXPECT_EQ(t.Listed().size(), 3u);
         t.ExpectDecrypts(sealed, "sealed");
         // A full rotation clears what earlier commands left behind, and adds one key, which
         // brings the 3 to 4.
         t.Rotate();
         EXPECT_FALSE(fs::exists(t.Keys() / ".retired-a1b2c3"));
         EXPECT_FALSE(fs::exists(t.Keys() / ".kept-d4e5f6"));
         EXPECT_EQ(t.Listed().size(), 4u);
     }},
    {"textkey as a relative symbolic link is followed: the rotation succeeds and keeps the "
     "key's bytes",
     false,
     [](KeyStoreFaults& t) {
         fs::create_directories(t.folder.Path() / "safe");
         fs::rename(t.Store() / "textkey", t.folder.Path() / "safe" / "real.key");
         // A relative target counts from the folder that holds the link, so this leads from
         // tavocrypt to safe beside it. Taken from the working folder of the command, which is one
         // level higher, it would lead elsewhere.
         fs::create_symlink("../safe/real.key", t.Store() / "textkey");
         const std::string sealed = t.Encrypt("through the link", "sealed");
         const std::string legacy = t.Encrypt("old", "legacy");
         t.Rotate();
         t.Rotate();
         // Putting a new file in place of textkey would leave a plain file here and the old key in
         // safe. The link must survive, with the new key written where it points.
         EXPECT_TRUE(fs::is_symlink(t.Store() / "textkey"));
         EXPECT_EQ(t.Listed().size(), 3u);
         t.ExpectNoSharedOrZeroKey();
         t.ExpectDecrypts(sealed, "through the link");
         t.ExpectDecrypts(legacy, "old");
     }},
    {"textkey as an absolute symbolic link is followed as well", false,
     [](KeyStoreFaults& t) {
         fs::create_directories(t.folder.Path() / "safe");
         fs::rename(t.Store() / "textkey", t.folder.Path() / "safe" / "real.key");
         fs::create_symlink(t.folder.Path() / "safe" / "real.key", t.Store() / "textkey");
         const std::string sealed = t.Encrypt("through the link", "sealed");
         t.Rotate();
         EXPECT_TRUE(fs::is_symlink(t.Store() / "textkey"));
         // One rotation here, so the list has the current key and one kept key.
         EXPECT_EQ(t.Listed().size(), 2u);
         t.ExpectNoSharedOrZeroKey();
         t.ExpectDecrypts(sealed, "through the link");
     }},
    {"keys/ as a symbolic link is refused before anything is made in it", false,
     [](KeyStoreFaults& t) {
         fs::create_directories(t.folder.Path() / "elsewhere");
         // With the mode a keys folder should have, the link itself is the one thing left to
         // refuse.
         fs::permissions(t.folder.Path() / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(t.folder.Path() / "elsewhere", t.Keys());
         const auto refused = t.Cli({"key", "rotate"});
         EXPECT_EQ(refused.exitStatus, 3);
         EXPECT_NE(refused.err.find("symbolic link"), std::string::npos) << refused.err;
         // Not even a lock file may have been made through the link: the refusal has to come
         // before the first write.
         EXPECT_TRUE(fs::is_empty(t.folder.Path() / "elsewhere"));
     }},
    {"tavocrypt.conf that others may write is refused, naming the file, its mode and the fix",
     false,
     [](KeyStoreFaults& t) {
         const fs::path conf = t.Store() / "tavocrypt.conf";
         std::ofstream(conf) << "Format=sealed-only\n";
         ::chmod(conf.c_str(), 0666);
         // The fixture sets a format in the environment; without it, the format has to come from
         // the file under test.
         t.environment["TAVOCRYPT_FORMAT"] = std::nullopt;
         const auto refused = t.Cli({"encrypt"}, "x\n");
         EXPECT_NE(refused.exitStatus, 0);
         EXPECT_NE(refused.err.find(conf.string()), std::string::npos) << refused.err;
         EXPECT_NE(refused.err.find("has mode 0666"), std::string::npos) << refused.err;
         EXPECT_NE(refused.err.find("chmod 600 '" + conf.string() + "'"), std::string::npos)
             << refused.err;
         ::chmod(conf.c_str(), 0644);
         // Others may read the settings but not write them, so 0644 is accepted where 0666 was
         // not. The file is otherwise unchanged, which shows that the mode alone was the reason.
         EXPECT_EQ(t.Cli({"encrypt"}, "x\n").exitStatus, 0);
     }},
    {"a settings folder that others may write is refused, naming the folder and the fix", false,
     [](KeyStoreFaults& t) {
         ::chmod(t.Store().c_str(), 0777);
         // Both formats are tried, since the folder has to be checked whichever kind of text is
         // made.
         for (const char* format : {"sealed", "legacy"}) {
             const auto refused = t.Cli({"encrypt", "--format", format}, "x\n");
             EXPECT_NE(refused.exitStatus, 0);
             EXPECT_NE(refused.err.find("has mode 0777"), std::string::npos) << refused.err;
             EXPECT_NE(refused.err.find("chmod 700 '" + t.Store().string() + "'"),
                       std::string::npos)
                 << refused.err;
         }
         ::chmod(t.Store().c_str(), 0700);
         EXPECT_EQ(t.Cli({"encrypt"}, "x\n").exitStatus, 0);
     }},
    {"a key file that another user owns is refused, root's process included", true,
     [](KeyStoreFaults& t) {
         // Root can read the file whoever owns it, so a refusal here can only come from a check of
         // the owner.
         Shell("chown nobody " + Q(t.Store() / "textkey"));
         const auto refused = t.Cli({"encrypt"}, "x\n");
         EXPECT_EQ(refused.exitStatus, 3);
         EXPECT_NE(refused.err.find("belongs to another user"), std::string::npos) << refused.err;
         EXPECT_NE(refused.err.find((t.Store() / "textkey").string()), std::string::npos);
         // The row runs as root alone, so user 0 is the user of this process. With the owner put
         // back the same command must work.
         Shell("chown 0 " + Q(t.Store() / "textkey"));
         EXPECT_EQ(t.Cli({"encrypt"}, "x\n").exitStatus, 0);
     }},
    {"tavocrypt.conf that another user owns is refused", true,
     [](KeyStoreFaults& t) {
         const fs::path conf = t.Store() / "tavocrypt.conf";
         std::ofstream(conf) << "Format=sealed\n";
         Shell("chown nobody " + Q(conf));
         // The environment gives the format here, yet the file is refused all the same: its owner
         // is checked even when its setting is not needed.
         const auto refused = t.Cli({"encrypt"}, "x\n");
         EXPECT_NE(refused.exitStatus, 0);
         EXPECT_NE(refused.err.find("belongs to another user"), std::string::npos) << refused.err;
     }},
};

TEST_F(KeyStoreFaults, EachFaultLeavesAWholeStoreOrIsRefused) {
    for (const TFault& fault : kFaults) {
        SCOPED_TRACE(fault.what);
        // Skipped with a message, so that a run without root does not look as if it had covered
        // these rows.
        if (fault.needsRoot && ::geteuid() != 0) {
            std::printf("skipped (needs root): %s\n", fault.what);
            continue;
        }
        // Each row starts from an empty store and the default format, because rows change both and
        // may stop early on a failure.
        fs::remove_all(Store());
        environment["TAVOCRYPT_FORMAT"] = "sealed";
        ASSERT_EQ(Cli({"key", "new"}).exitStatus, 0);
        fault.check(*this);
        fs::remove_all(folder.Path() / "safe");
        fs::remove_all(folder.Path() / "elsewhere");
        // is_symlink looks at the link itself, so it also finds one whose target was removed just
        // above; remove then takes the link away and not what it points to.
        if (fs::is_symlink(Keys()))
            fs::remove(Keys());
    }
}

// kill -9 at random moments of key rotate and key retire: after each, the store
// reads with no id twice, and every text made before still decrypts. The seed is
// printed (TAVOCRYPT_TEST_SEED gives it back).
TEST_F(KeyStoreFaults, KilledRotationsAndRetiresLoseNothing) {
    ASSERT_EQ(Cli({"key", "new"}).exitStatus, 0);
    std::map<std::string, std::string> texts; // cipher → plain
    texts[Encrypt("legacy", "legacy")] = "legacy";
    texts[Encrypt("sealed first", "sealed")] = "sealed first";
    Rotate();
    texts[Encrypt("sealed second", "sealed")] = "sealed second";
    std::set<std::string> needed; // the ids texts are under: never retired
    // Holds two ids at this point: the first key, which is also the old-format key, and the
    // second, which is current.
    for (const TListedKey& key : Listed())
        needed.insert(key.id);
    // Given to retire as the file to search: it has no values, so no key is found in use and
    // nothing but the kill stops the command.
    const fs::path empty = folder.Path() / "empty.txt";
    std::ofstream(empty) << "";

    // How long an uninterrupted rotation takes (the fastest of a few), to kill within it.
    long long took = 1000000;
    // These rotations also give the kills something to retire. With seven keys in the store, the
    // seventh is current and the first two are needed, which leaves four that can go.
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        Rotate();
        // The fastest run, so that the delays below mostly fall inside a command; a slow one would
        // stretch the range and let more kills come too late.
        took = std::min<long long>(took, std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count());
    }
    std::mt19937_64& random = test::Random();
    std::printf("kills within %lld us (TAVOCRYPT_TEST_SEED gives the run back)\n",
                static_cast<long long>(took));
    constexpr int kKills = 300;
    int landed = 0, leftBehind = 0;
    for (int round = 0; round < kKills; ++round) {
        std::vector<std::string> arguments = {"key", "rotate"};
        std::vector<std::string> retirable;
        // Listing first also checks what the round before left behind. The loop stops at the first
        // failure, which keeps the store as that kill left it and avoids hundreds of repeats.
        const auto keys = Listed();
        if (HasFailure())
            break;
        // A needed key is passed over even when it is kept, as retiring it would lose texts by
        // right and not through a kill.
        for (const TListedKey& key : keys)
            if (key.state.starts_with("kept") && !needed.contains(key.id))
                retirable.push_back(key.id);
        // About one round in three is a retire, if there is anything to retire. The test for an
        // empty list comes first because the index below is taken modulo its size.
        if (!retirable.empty() && random() % 3 == 0)
            arguments = {"key", "retire", retirable[random() % retirable.size()], empty.string()};
        test::RunningProcess process =
            test::StartProcess(TAVOCRYPT_CLI_PATH, arguments, environment, folder.Path().string());
        // From 0 up to and including took microseconds: a kill may come before the command has
        // done anything, in the middle of it or after it has ended.
        std::this_thread::sleep_for(
            std::chrono::microseconds(random() % static_cast<std::uint64_t>(took + 1)));
        ::kill(process.pid, SIGKILL);
        // A process ended by the signal is reported as 128 + 9 = 137. Any other status means the
        // command was over before the kill, so the round is not counted as landed.
        if (test::WaitForProcess(process) == 128 + SIGKILL)
            ++landed;
        // Checked straight after the kill and before any other command runs, since the next
        // rotation would clear the temporaries.
        if (ExpectWholeKeptKeys())
            ++leftBehind;
        // Rounds 49, 99 and so on up to 299, so six more texts are made under whichever key the
        // kills left current.
        if (round % 50 == 49) {
            const std::string plain = "made in round " + std::to_string(round);
            texts[Encrypt(plain, "sealed")] = plain;
            // The current key is listed first, and it is the one the new text was made under. It
            // has to be in needed before the next round, or a later retire could take it once it
            // is kept.
            needed.insert(Listed().front().id);
        }
    }
    std::printf("%d of %d kills landed before the command ended; after %d rounds the store held "
                "a temporary file (removed by the next rotation)\n",
                landed, kKills, leftBehind);
    const auto keys = Listed();
    EXPECT_FALSE(keys.empty());
    // Read before the last rotation as well as after it, so that a text lost by the kills is not
    // put down to the steps that follow.
    for (const auto& [cipher, plain] : texts)
        ExpectDecrypts(cipher, plain);
    // And the store goes on: a rotation and a retire finish, and leave no temporary.
    Rotate();
    for (const TListedKey& key : Listed())
        if (key.state.starts_with("kept") && !needed.contains(key.id)) {
            const auto retired = Cli({"key", "retire", key.id, empty.string()});
            EXPECT_EQ(retired.exitStatus, 0) << retired.err;
        }
    // The rotation above clears temporaries and the retires must leave none of their own, so kept
    // keys and the lock are all that may be here.
    for (const auto& entry : fs::directory_iterator(Keys()))
        EXPECT_TRUE(entry.path().extension() == ".key" || entry.path().filename() == "lock")
            << entry.path();
    ExpectNoSharedOrZeroKey();
    for (const auto& [cipher, plain] : texts)
        ExpectDecrypts(cipher, plain);
}

} // namespace
} // namespace tavo
