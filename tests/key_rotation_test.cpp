// SPDX-License-Identifier: MIT
// Key rotation as users and programs meet it: every text that decrypted before a
// rotation decrypts after it, through the C interface (a long-running program,
// here this one) and the command line; rotations at the same moment lose no key;
// a damaged store is refused, naming the file; a kept key is retired only when no
// named file uses it.
#include "process.h"
#include "temp_folder.h"
#include "test_support.h"

#include "tavocrypt/untTavoDecrypt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tavo {
namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::optional<std::string>>;

// Binary mode keeps line ends as they are on disk, so files can be compared byte for byte. A file
// that does not open gives an empty string rather than an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

using test::Trimmed;

class KeyRotation : public testing::Test {
  protected:
    // Must stay declared before environment, whose initializer calls folder.Path(): members are
    // built in the order of declaration.
    test::TempFolder folder;
    Environment environment{{"TAVOCRYPT_TEXTKEY", std::nullopt},
                            {"TAVOCRYPT_KEY_FILE", std::nullopt},
                            {"TAVOCRYPT_CODEPAGE", std::nullopt},
                            {"TAVOCRYPT_FORMAT", std::nullopt},
                            {test::kConfigHomeVariable, folder.Path().string()}};

    fs::path Store() const { return folder.Path() / "tavocrypt"; }

    // The map is passed afresh on each call, so a test that changes an entry of environment
    // changes the commands it runs afterwards and nothing else.
    test::ProcessResult Cli(const std::vector<std::string>& arguments,
                            const std::string& input = {}) {
        return test::RunProcess(TAVOCRYPT_CLI_PATH, arguments, input, environment,
                                folder.Path().string());
    }
    // A failed command is recorded but does not end the test, and whatever it printed is returned.
    // A sealed text is made under the key that is current at the time of the call, so where the
    // call stands among the rotations matters.
    std::string CliEncrypt(const std::string& plain, const char* format) {
        const auto made = Cli({"encrypt", "--format", format}, plain + "\n");
        EXPECT_EQ(made.exitStatus, 0) << made.err;
        return Trimmed(made.out);
    }
    // ASSERT leaves this helper alone: after a failed rotation the test that called it goes on,
    // with the failure recorded.
    void Rotate() {
        const auto rotated = Cli({"key", "rotate"});
        ASSERT_EQ(rotated.exitStatus, 0) << rotated.err;
    }
};

struct TMadeText {
    std::string plain;
    std::string cipher;
    int rotationsBefore;
};

// The C interface reads its keys once and again when a sealed text names a key it
// has not seen: texts made by the command line after each rotation decrypt in this
// process too.
TEST_F(KeyRotation, EveryTextDecryptsAfterEachRotationThroughEveryFace) {
    // The environment map reaches child processes only. EncryptText and DecryptText run in this
    // process, so its own variables have to point at the same store and be free of keys and
    // formats set outside the test.
    const test::ScopedEnvironment home(test::kConfigHomeVariable, folder.Path().string().c_str());
    const test::ScopedEnvironment noKey("TAVOCRYPT_TEXTKEY", nullptr);
    const test::ScopedEnvironment noKeyFile("TAVOCRYPT_KEY_FILE", nullptr);
    const test::ScopedEnvironment noFormat("TAVOCRYPT_FORMAT", nullptr);
    ASSERT_EQ(Cli({"key", "new"}).exitStatus, 0);

    std::vector<TMadeText> made;
    // Adds three texts a call, so four calls leave twelve in made. The order counts: made[0] is
    // the old-format text from before any rotation, which is made again further down.
    const auto makeTexts = [&](int rotations) {
        for (const char* format : {"legacy", "sealed"}) {
            const std::string plain = std::string(format) + " after " + std::to_string(rotations);
            made.push_back({plain, CliEncrypt(plain, format), rotations});
        }
        // And one through the C interface, in the format the setting gives (legacy).
        const std::string plain = "library after " + std::to_string(rotations);
        // EncryptText points text at its result, so push_back below reads the cipher from the same
        // pointer that held the plain text. The string plain is left alone and is still there to
        // store.
        const char* text = plain.c_str();
        ASSERT_TRUE(EncryptText(&text)) << LastErrorText();
        made.push_back({plain, text, rotations});
    };
    makeTexts(0);
    for (int rotations = 1; rotations <= 3; ++rotations) {
        Rotate();
        makeTexts(rotations);
        // Goes over all texts so far, not just the new ones: 6 after the first rotation, then 9,
        // then 12. A key lost by a later rotation therefore shows on the texts made before it.
        for (const TMadeText& text : made) {
            SCOPED_TRACE(text.plain + " read after rotation " + std::to_string(rotations));
            // A separate pointer, because DecryptText moves it to the plain text. The cipher in
            // made stays as it was for the command line below and for later rounds.
            const char* through = text.cipher.c_str();
            ASSERT_TRUE(DecryptText(&through)) << LastErrorText();
            EXPECT_EQ(std::string(through), text.plain);
            const auto decrypted = Cli({"decrypt"}, text.cipher + "\n");
            EXPECT_EQ(decrypted.exitStatus, 0) << decrypted.err;
            EXPECT_EQ(decrypted.out, text.plain + "\n");
        }
    }
    // Old-format texts are made under one key throughout: the old-format key.
    EXPECT_EQ(CliEncrypt("legacy after 0", "legacy"), made[0].cipher);

    // recrypt moves every text to the current key without --from-key-file.
    std::string lines;
    // One cipher a line in the order of made, so that line n of the result can be checked against
    // made[n].
    for (const TMadeText& text : made)
        lines += text.cipher + "\n";
    const fs::path stored = folder.Path() / "stored.txt";
    // The stream is a temporary, closed at the end of this statement, so the lines are on disk
    // before recrypt opens the file.
    std::ofstream(stored) << lines;
    // Input and output are the same path: the file is rewritten in place, and a text that went
    // missing on the way would show in the count below.
    const auto moved = Cli({"recrypt", "-o", stored.string(), stored.string()});
    ASSERT_EQ(moved.exitStatus, 0) << moved.err;
    std::istringstream movedLines(ReadFile(stored));
    std::size_t count = 0;
    for (std::string line; std::getline(movedLines, line); ++count) {
        const auto values = Cli({"decrypt"}, line + "\n");
        EXPECT_EQ(values.out, made[count].plain + "\n");
        // rfind from position 0 can match at the start alone, so this is a prefix test: old-format
        // lines too must have come out sealed.
        EXPECT_EQ(line.rfind("{tavo2}", 0), 0u) << line;
    }
    EXPECT_EQ(count, made.size());
    // The list shows ids, the current key first, and never a key.
    const auto listed = Cli({"key", "list"});
    ASSERT_EQ(listed.exitStatus, 0);
    EXPECT_NE(listed.out.find("old-format key"), std::string::npos) << listed.out;
    // One heading, the current key and three kept ones, as there was one new key and three
    // rotations: 1 + 1 + 3 = 5 lines.
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 5) << listed.out;
    // The key is trimmed of its line end before the search, so that it would also be found in the
    // middle of a row.
    EXPECT_EQ(listed.out.find(Trimmed(ReadFile(Store() / "textkey"))), std::string::npos);
}

TEST_F(KeyRotation, RotationsAtTheSameMomentLoseNoKey) {
    ASSERT_EQ(Cli({"key", "new"}).exitStatus, 0);
    const std::string before = CliEncrypt("made first", "sealed");
    constexpr int kRacers = 6;
    std::vector<test::RunningProcess> racing;
    // All racers are started before the first is waited for, so that they overlap. Each must still
    // exit with 0 below: a rotation that finds another one under way has to get its turn, not give
    // up.
    for (int racer = 0; racer < kRacers; ++racer)
        racing.push_back(test::StartProcess(TAVOCRYPT_CLI_PATH, {"key", "rotate"}, environment,
                                            folder.Path().string()));
    for (test::RunningProcess& process : racing)
        EXPECT_EQ(test::WaitForProcess(process), 0);
    const auto listed = Cli({"key", "list"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    // A set, so that two rows with the same id count once. The first key and six rotations must
    // give 7 different ids; a rotation that overwrote another's key would leave fewer.
    std::set<std::string> ids;
    std::istringstream rows(listed.out);
    std::string row;
    std::getline(rows, row); // the heading
    while (std::getline(rows, row))
        ids.insert(row.substr(0, 16));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kRacers + 1)) << listed.out;
    EXPECT_EQ(Cli({"decrypt"}, before + "\n").out, "made first\n");
}

// The library's key cache from many threads while another process rotates the
// store: every text decrypts, also those under keys made meanwhile (run under
// ThreadSanitizer by tools/hardening).
TEST_F(KeyRotation, ThreadsDecryptWhileAnotherProcessRotates) {
    const test::ScopedEnvironment home(test::kConfigHomeVariable, folder.Path().string().c_str());
    const test::ScopedEnvironment noKey("TAVOCRYPT_TEXTKEY", nullptr);
    const test::ScopedEnvironment noKeyFile("TAVOCRYPT_KEY_FILE", nullptr);
    ASSERT_EQ(Cli({"key", "new"}).exitStatus, 0);
    // Both texts are under the first key, one in each format, and are made before any rotation.
    std::vector<std::string> texts = {CliEncrypt("first", "sealed"), CliEncrypt("old", "legacy")};
    // Decrypting once here makes the library read its keys before the rotations below. The keys
    // behind madeLater are then new to it, and the threads meet them at the same time.
    const char* warm = texts[0].c_str();
    ASSERT_TRUE(DecryptText(&warm)) << LastErrorText();
    std::vector<std::string> madeLater;
    for (int rotation = 0; rotation < 3; ++rotation) {
        Rotate();
        madeLater.push_back(CliEncrypt("later " + std::to_string(rotation), "sealed"));
    }
    // The threads only count failures; the count is checked after they have been joined.
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing it. The rest is
    // captured by reference and outlives the threads, which are joined before the test ends.
    for (int thread = 0; thread < 4; ++thread)
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 200; ++round) {
                // Every third round reads a text under a later key. With round a multiple of 3 the
                // index comes to thread % 3, so threads 0 and 3 read madeLater[0], thread 1 reads
                // madeLater[1] and thread 2 madeLater[2]. The other rounds switch between the
                // sealed and the old-format text of the first key.
                const std::string& cipher =
                    round % 3 == 0 ? madeLater[static_cast<std::size_t>(round + thread) % 3]
                                   : texts[static_cast<std::size_t>(round) % 2];
                const char* text = cipher.c_str();
                if (!DecryptText(&text))
                    ++failures;
            }
        });
    // A failure in here returns from Rotate alone, so the joins below are still reached;
    // destroying a thread that was not joined would end the program.
    Rotate(); // while they read
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// One way to spoil the store: damage gets the folder of kept keys and changes it in place, and the
// test puts the folder back afterwards.
struct TDamage {
    const char* what;
    std::function<void(const fs::path& keys)> damage;
    const char* named; // what the message must name
};

TEST_F(KeyRotation, ADamagedStoreIsRefusedNamingTheFileAndTheFix) {
    ASSERT_EQ(Cli({"key", "new"}).exitStatus, 0);
    Rotate();
    Rotate();
    // Made under the current key, which is not in the keys folder. That decrypt is refused all the
    // same shows that the whole store is checked, not just the key a text needs.
    const std::string sealed = CliEncrypt("hello", "sealed");
    const TDamage damages[] = {
#ifndef _WIN32 // modes; wine keeps no access lists to open instead
        {"a kept key others may read",
         [](const fs::path& keys) { ::chmod((keys / "old-format.key").c_str(), 0644); },
         "chmod 600"},
        {"a folder others may enter", [](const fs::path& keys) { ::chmod(keys.c_str(), 0755); },
         "chmod 700"},
#endif
        {"a kept key that is malformed",
         [](const fs::path& keys) { std::ofstream(keys / "old-format.key") << "not a key\n"; },
         "old-format.key"},
        {"a stray file", [](const fs::path& keys) { std::ofstream(keys / "notes.txt") << "x"; },
         "notes.txt"},
    };
    for (const TDamage& damage : damages) {
        SCOPED_TRACE(damage.what);
        const fs::path saved = folder.Path() / "saved";
        // Copied before the damage is done, as this copy is what goes back into the store at the
        // end of the round.
        fs::copy(Store() / "keys", saved, fs::copy_options::recursive);
        damage.damage(Store() / "keys");
        // Reading, listing and rotating must all refuse with status 3. The rotation matters most,
        // since it would otherwise write to a store it cannot account for.
        for (const auto& arguments : std::vector<std::vector<std::string>>{
                 {"decrypt"}, {"key", "list"}, {"key", "rotate"}}) {
            const auto refused = Cli(arguments, sealed + "\n");
            EXPECT_EQ(refused.exitStatus, 3) << refused.err;
            EXPECT_NE(refused.err.find(damage.named), std::string::npos) << refused.err;
        }
        // The damaged folder has to go first: rename does not replace a folder that has files in
        // it.
        fs::remove_all(Store() / "keys");
        fs::rename(saved, Store() / "keys");
        // ASSERT, so that a store that was not properly restored stops the loop instead of failing
        // the next damage for the wrong reason.
        ASSERT_EQ(Cli({"decrypt"}, sealed + "\n").out, "hello\n");
    }
}

// values names the key each value needs: an old-format value made before a
// rotation is read under the old-format key, which is no longer the current one.
TEST_F(KeyRotation, ValuesNamesTheOldFormatKeyOfAnOldFormatValueAfterARotation) {
    ASSERT_EQ(Cli({"key", "new"}).exitStatus, 0);
    const std::string legacy = CliEncrypt("old", "legacy");
    const fs::path ini = folder.Path() / "app.ini";
    std::ofstream(ini, std::ios::binary) << "[db]\r\nPassword = " << legacy << "\r\n";
    // Before any rotation the old-format key and the current key are the same one, so the
    // old-format value is listed under "this key".
    const auto before = Cli({"values", "--name", "Password", ini.string()});
    EXPECT_NE(before.out.find("legacy  this key\n"), std::string::npos) << before.out;
    Rotate();
    std::ofstream(ini, std::ios::binary | std::ios::app)
        << "Token = " << CliEncrypt("new", "sealed") << "\r\n";
    const auto after = Cli({"values", "--name", "Password", "--name", "Token", ini.string()});
    ASSERT_EQ(after.exitStatus, 0) << after.err;
    EXPECT_NE(after.out.find("db.Password legacy  the old-format key\n"), std::string::npos)
        << after.out;
    // Names are padded to the longest: db.Password has 11 characters and db.Token 8, hence the
    // four spaces after db.Token.
    EXPECT_NE(after.out.find("db.Token    sealed  this key\n"), std::string::npos) << after.out;
}

TEST_F(KeyRotation, AKeptKeyIsRetiredOnlyWhenNoNamedFileUsesIt) {
    // Builds a store of three keys: the first, kept as the old-format key and used by Password;
    // the second, kept and used by Token; and the third, which is current and used by neither.
    ASSERT_EQ(Cli({"key", "new"}).exitStatus, 0);
    const std::string legacy = CliEncrypt("old", "legacy");
    Rotate();
    const std::string sealed = CliEncrypt("sealed under the second", "sealed");
    Rotate();
    const fs::path ini = folder.Path() / "app.ini";
    std::ofstream(ini, std::ios::binary)
        << "[db]\r\nPassword = " << legacy << "\r\nToken = " << sealed << "\r\n";
    const auto listed = Cli({"key", "list"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    std::istringstream rows(listed.out);
    std::string row, current, second, legacyKeyId;
    std::getline(rows, row);
    std::getline(rows, row);
    current = row.substr(0, 16);
    // The heading and the current key have been read, so two rows remain. The one marked
    // old-format gives legacyKeyId and the other gives second; the assertion below fails if either
    // was missing.
    while (std::getline(rows, row))
        (row.find("old-format") != std::string::npos ? legacyKeyId : second) = row.substr(0, 16);
    ASSERT_FALSE(second.empty() || legacyKeyId.empty()) << listed.out;

    const auto retireCurrent = Cli({"key", "retire", current, ini.string()});
    EXPECT_EQ(retireCurrent.exitStatus, 2);
    const auto inUse = Cli({"key", "retire", second, ini.string()});
    EXPECT_EQ(inUse.exitStatus, 1);
    EXPECT_NE(inUse.err.find("line 3 (db.Token)"), std::string::npos) << inUse.err;
    // While old-format texts may still be made their key is needed, so this is refused with 2 and
    // the setting to change, not with 1 and the place of use.
    const auto formatOpen = Cli({"key", "retire", legacyKeyId, ini.string()});
    EXPECT_EQ(formatOpen.exitStatus, 2);
    EXPECT_NE(formatOpen.err.find("Format=sealed-only"), std::string::npos) << formatOpen.err;
    // Holds for all commands from here on. With old formats ruled out, the same retire gets as far
    // as looking for uses and finds Password.
    environment["TAVOCRYPT_FORMAT"] = "sealed-only";
    const auto oldInUse = Cli({"key", "retire", legacyKeyId, "--name", "Password", ini.string()});
    EXPECT_EQ(oldInUse.exitStatus, 1);
    EXPECT_NE(oldInUse.err.find("line 2 (db.Password)"), std::string::npos) << oldInUse.err;

    // Afterwards neither value needs a kept key. Token is moved along with Password although it is
    // not named, or retiring second below would still be refused.
    ASSERT_EQ(Cli({"recrypt", "--format", "sealed", "--name", "Password", ini.string()}).exitStatus,
              0);
    // Taken after recrypt and compared at the end, to show that retire reads the named file
    // without changing it.
    const std::string keptFile = ReadFile(ini);
    for (const std::string& id : {second, legacyKeyId}) {
        const auto retired = Cli({"key", "retire", id, "--name", "Password", ini.string()});
        EXPECT_EQ(retired.exitStatus, 0) << retired.err;
    }
    EXPECT_EQ(Cli({"get", ini.string(), "Password"}).out, "old\n");
    EXPECT_EQ(Cli({"get", ini.string(), "Token"}).out, "sealed under the second\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(Store() / "keys"), fs::directory_iterator()),
              1); // the lock alone
    EXPECT_EQ(ReadFile(ini), keptFile);
}

} // namespace
} // namespace tavo
