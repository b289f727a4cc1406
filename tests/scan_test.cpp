// SPDX-License-Identifier: MIT
// scan and key retire as users run them: every text a file holds is found, whatever
// the file's name, syntax, line ends or encoding, and a key is retired only when no
// text under it is left in the paths named.
#include "process.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace tavo {
namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::optional<std::string>>;

using test::Trimmed;

using test::Utf16;

// A store rotated twice: a sealed text under the kept key K1, an old-format text
// under the old-format key, the current key K2.
class Scan : public testing::Test {
  protected:
    // Serves as the first config home, as the working directory of each run and as the root for
    // Write, so a relative argument such as "tree" names what Write made there.
    test::TempFolder folder;
    // Handed to each child process by Cli. MakeStore replaces the config home and some tests set
    // the format rule, so later runs in the same test see the change.
    Environment environment{{"TAVOCRYPT_TEXTKEY", std::nullopt},
                            {"TAVOCRYPT_KEY_FILE", std::nullopt},
                            {"TAVOCRYPT_CODEPAGE", std::nullopt},
                            {"TAVOCRYPT_FORMAT", std::nullopt},
                            {test::kConfigHomeVariable, folder.Path().string()}};
    // Filled by MakeStore and replaced as a set: texts and ids belong to the store made last, and
    // a copy taken before another MakeStore no longer fits it.
    std::string sealed, legacy, current, kept, legacyKeyId;
    std::string legacyNotText; // bytes that are no text in the code page, made with --binary

    test::ProcessResult Cli(const std::vector<std::string>& arguments,
                            const std::string& input = {}) {
        return test::RunProcess(TAVOCRYPT_CLI_PATH, arguments, input, environment,
                                folder.Path().string());
    }
    // Checks with EXPECT because a GoogleTest ASSERT can't be used in a function that returns a
    // value. After a failure the caller goes on with whatever was printed.
    std::string Encrypt(const std::string& plain, const char* format) {
        const auto made = Cli({"encrypt", "--format", format}, plain + "\n");
        EXPECT_EQ(made.exitStatus, 0) << made.err;
        return Trimmed(made.out);
    }
    void SetUp() override { MakeStore(folder.Path()); }
    // A store of its own in home.
    void MakeStore(const fs::path& home) {
        // Set before the first command, so that the key commands and encryptions below all work on
        // the store in this folder.
        environment[test::kConfigHomeVariable] = home.string();
        // Ids left from an earlier store would let the check at the end pass even if the new
        // listing lacked them.
        kept.clear();
        legacyKeyId.clear();
        ASSERT_EQ(Cli({"key", "new"}).exitStatus, 0);
        // The order of encryptions and rotations decides which key each text is under: the
        // old-format texts come before the first rotation, the sealed text between the two, and
        // nothing is encrypted under the last key here.
        legacy = Encrypt("under the old-format key", "legacy");
        // The form feed is the byte that makes this no text. Cli is called directly because
        // Encrypt would add a line end to the input and has no --binary.
        const auto binary = Cli({"encrypt", "--binary", "--format", "legacy"}, "page 1\fpage 2");
        ASSERT_EQ(binary.exitStatus, 0) << binary.err;
        legacyNotText = Trimmed(binary.out);
        ASSERT_EQ(Cli({"key", "rotate"}).exitStatus, 0);
        sealed = Encrypt("under-K1", "sealed");
        ASSERT_EQ(Cli({"key", "rotate"}).exitStatus, 0);
        const auto listed = Cli({"key", "list"});
        ASSERT_EQ(listed.exitStatus, 0) << listed.err;
        std::istringstream rows(listed.out);
        std::string row;
        // The first line of the listing is dropped and the second is taken as the current key, so
        // this depends on the order in which "key list" prints its rows.
        std::getline(rows, row);
        std::getline(rows, row);
        current = row.substr(0, 16);
        // The conditional picks the string to assign to: a row that mentions "old-format" fills
        // legacyKeyId, any other row fills kept. An id is the first 16 characters of its row.
        while (std::getline(rows, row))
            (row.find("old-format") != std::string::npos ? legacyKeyId : kept) = row.substr(0, 16);
        // An empty id must stop the test here, because StillKept would find an empty string in any
        // output and its checks would mean nothing.
        ASSERT_FALSE(kept.empty() || legacyKeyId.empty()) << listed.out;
    }
    // Binary mode keeps CR and LF as given on Windows too, which the byte offsets in these tests
    // rely on. The stream is a temporary, closed at the end of its statement, so the file is
    // complete when the path is returned.
    fs::path Write(const fs::path& name, const std::string& bytes) {
        const fs::path path = folder.Path() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Asks the program for a fresh listing, so the answer shows what is in the store after the
    // command before it and not what this fixture remembers.
    bool StillKept(const std::string& id) {
        return Cli({"key", "list"}).out.find(id) != std::string::npos;
    }
};

// Each way a retire once passed while a file still held a text under the key.
TEST_F(Scan, RetireRefusesWhileAnyFileHoldsATextUnderTheKey) {
    struct TRow {
        const char* what;
        const char* file;
        // A function and not a string, because the rows are built before MakeStore replaces sealed
        // and legacy for each of them. It has to be called after the row's store is made.
        std::function<std::string()> bytes;
        // Chooses both the id to retire and the text decrypted at the end of the row.
        bool legacyKey;
        // A part of the refusal message. Where the syntax is understood it includes the setting's
        // name, elsewhere the line alone.
        const char* place;
    };
    const std::vector<TRow> rows = {
        {"an INI section in a file whose name no syntax claims", "app.conf",
         [this] { return "[db]\nPassword=" + sealed + "\n"; }, false, "line 2"},
        {"CR-only line ends", "app.ini", [this] { return "[db]\rPassword=" + sealed + "\r"; },
         false, "line 2"},
        {"a YAML block scalar", "app.yaml",
         [this] { return "db:\n  password: >\n    " + sealed + "\n"; }, false,
         "line 2 ($.db.password)"},
        {"a text in prose", "notes.txt",
         [this] { return "the old password was " + sealed + " until May\n"; }, false, "line 1"},
        {"the old-format key under sealed-only, an old-format value and no --name", "app.ini",
         [this] { return "[db]\nPassword = " + legacy + "\n"; }, true, "line 2 (db.Password)"},
        {"an old-format text of bytes that are no text in the code page", "report.txt",
         [this] { return "form feeds: " + legacyNotText + "\n"; }, true, "line 1"},
        // The key id cannot be read where JSON escapes a character of it.
        {"a sealed text whose key id is escaped", "app.json",
         [this] {
             char escaped[8];
             std::snprintf(escaped, sizeof escaped, "\\u%04x",
                           static_cast<unsigned char>(sealed[7]));
             return "{\"password\": \"{tavo2}" + std::string(escaped) + sealed.substr(8) + "\"}\n";
         },
         false, "line 1"},
    };
    for (std::size_t at = 0; at < rows.size(); ++at) {
        const TRow& row = rows[at];
        SCOPED_TRACE(row.what);
        // The row before left "sealed" here. The store is made with no format rule from the
        // environment, since it needs texts in both formats.
        environment["TAVOCRYPT_FORMAT"] = std::nullopt;
        // A store for each row, so a retire that wrongly passed in one row can't take away the key
        // another row needs.
        MakeStore(folder.Path() / ("store-" + std::to_string(at)));
        // Under this rule old-format texts are refused for decryption, yet retire must still find
        // them in the file and keep their key.
        environment["TAVOCRYPT_FORMAT"] = "sealed-only";
        const fs::path file = Write(row.file, row.bytes());
        const std::string& id = row.legacyKey ? legacyKeyId : kept;
        // Names the file itself first. The exit status alone wouldn't show that the right text was
        // found, so the place and the outcome are looked for in the message as well.
        const auto refused = Cli({"key", "retire", id, file.string()});
        EXPECT_EQ(refused.exitStatus, 1) << refused.err;
        EXPECT_NE(refused.err.find(row.place), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("the key is not retired"), std::string::npos) << refused.err;
        EXPECT_TRUE(StillKept(id));
        // And in a folder that holds the file.
        const auto inFolder = Cli({"key", "retire", id, folder.Path().string()});
        EXPECT_EQ(inFolder.exitStatus, 1) << inFolder.err;
        EXPECT_TRUE(StillKept(id));
        // Removed so that a refusal for the folder in the next row comes from that row's own file.
        fs::remove(file);
        // Back from sealed-only, because the decryption below has to read an old-format text in
        // some rows.
        environment["TAVOCRYPT_FORMAT"] = "sealed";
        // Decrypting shows that the key still works after two refused retires, which its id in the
        // listing alone would not.
        EXPECT_EQ(Trimmed(Cli({"decrypt"}, row.legacyKey ? legacy : sealed).out),
                  row.legacyKey ? "under the old-format key" : "under-K1");
    }
}

TEST_F(Scan, RetirePassesWhenNoTextIsUnderTheKeyAndRefusesWhatItCannotRead) {
    // A sealed text under the current key. It must not stand in the way of retiring the kept one,
    // so retire has to compare key ids and not just look for cipher texts.
    Write("tree/a.ini", "[db]\nPassword=" + Encrypt("current", "sealed") + "\n");
    Write("tree/b.txt", "nothing here\n");
    // The refusal is tried first, because the successful retire below removes the key for good. A
    // path that can't be read counts as a place where a text may be left.
    const auto missing = Cli({"key", "retire", kept, (folder.Path() / "no-such").string()});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
    EXPECT_TRUE(StillKept(kept));
    const auto retired = Cli({"key", "retire", kept, (folder.Path() / "tree").string()});
    EXPECT_EQ(retired.exitStatus, 0) << retired.err;
    EXPECT_FALSE(StillKept(kept));
    // Without a path, as before: the key goes, and the message says nothing was looked in.
    environment["TAVOCRYPT_FORMAT"] = "sealed-only";
    const auto unnamed = Cli({"key", "retire", legacyKeyId});
    EXPECT_EQ(unnamed.exitStatus, 0) << unnamed.err;
    EXPECT_NE(unnamed.out.find("no file was named to look in"), std::string::npos) << unnamed.out;
}

TEST_F(Scan, TableTotalsAndPlaces) {
    // One text of each format in a file with CRLF line ends, for the byte offset checked under
    // --verbose.
    Write("tree/app.ini", "[db]\r\nPassword = " + legacy + "\r\nToken = " + sealed + "\r\n");
    Write("tree/sub/notes.txt", "see " + sealed + " and " + sealed + "\n");
    Write("tree/empty.txt", "");
    const auto scanned = Cli({"scan", "tree"});
    ASSERT_EQ(scanned.exitStatus, 0) << scanned.err;
    const std::string& out = scanned.out;
    EXPECT_NE(out.find("FILE"), std::string::npos) << out;
    // Built with fs::path so that the expected name has the separator of the platform, as the
    // table prints it.
    const std::string ini = (fs::path("tree") / "app.ini").string();
    const std::string notes = (fs::path("tree") / "sub" / "notes.txt").string();
    // The spaces are part of the check. The longest name, tree/sub/notes.txt, has 18 characters
    // and tree/app.ini has 12, so six spaces of padding and two between columns make eight.
    EXPECT_NE(out.find(ini + "        ini     legacy (needs the old-format key): 1; sealed " +
                       kept + " (needs a kept key): 1"),
              std::string::npos)
        << out;
    // The same text twice in one line counts twice, and "-" stands where no syntax was recognised.
    EXPECT_NE(out.find(notes + "  -       sealed " + kept + " (needs a kept key): 2"),
              std::string::npos)
        << out;
    // The empty file is counted as scanned, although it adds nothing to the two totals below.
    EXPECT_NE(out.find("3 files scanned"), std::string::npos) << out;
    EXPECT_NE(out.find("2 files hold cipher texts\n4 cipher texts: "), std::string::npos) << out;
    // Places belong to --verbose; the plain table must stay free of them.
    EXPECT_EQ(out.find("line 2"), std::string::npos) << out;
    const auto verbose = Cli({"scan", "--verbose", "tree"});
    // Offsets count from zero: "[db]" with CRLF is 6 bytes and "Password = " is 11, so the text
    // starts at byte 17.
    EXPECT_NE(verbose.out.find("line 2 (byte 17): legacy (needs the old-format key)"),
              std::string::npos)
        << verbose.out;
    EXPECT_NE(verbose.out.find("line 3 (byte "), std::string::npos) << verbose.out;
}

TEST_F(Scan, JsonHasItsDocumentedShape) {
    // Plain LF here, so the first text starts at 5 + 11 = 16, one byte earlier than in the CRLF
    // file of the table test.
    Write("tree/app.ini", "[db]\nPassword = " + legacy + "\nToken = " + sealed + "\n");
    // A name with quotes, which JSON escapes; Windows takes none in a file name.
#ifdef _WIN32
    const std::string weird = "weird 'name'.txt";
    const std::string weirdInJson = "weird 'name'.txt\", \"syntax\": null";
#else
    // The expected part runs on past the closing quote into the next member, which proves that the
    // escaped quotes didn't end the string early.
    const std::string weird = "weird \"name\".txt";
    const std::string weirdInJson = "weird \\\"name\\\".txt\", \"syntax\": null";
#endif
    Write("tree/" + weird, sealed + "\n");
    const auto json = Cli({"scan", "--json", "--verbose", "tree"});
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    // As JSON writes it: "tree\\app.ini" on Windows.
    std::string ini;
    // Doubles each backslash as JSON does. Where the separator is "/" the path passes through
    // unchanged.
    for (const char character : (fs::path("tree") / "app.ini").string())
        ini += character == '\\' ? std::string("\\\\") : std::string(1, character);
    // Each part is searched for by itself, so the order of the larger pieces is left open, but
    // spacing and member order inside a part are fixed. The totals add one sealed text from each
    // file to reach 2.
    for (const std::string& part : {
             std::string("\"version\": 1"),
             "{\"path\": \"" + ini + "\", \"syntax\": \"ini\", \"texts\": 2,",
             std::string("{\"format\": \"legacy\", \"key_id\": null, \"needs\": \"old-format\", "
                         "\"count\": 1}"),
             "{\"format\": \"sealed\", \"key_id\": \"" + kept +
                 "\", \"needs\": \"kept\", \"count\": 1}",
             weirdInJson,
             std::string("{\"line\": 2, \"offset\": 16, \"format\": \"legacy\", \"key_id\": null, "
                         "\"encoding\": \"bytes\"}"),
             std::string("\"unreadable\": []"),
             std::string("\"totals\": {\"files\": 2, \"files_with_texts\": 2, \"unreadable\": 0, "
                         "\"legacy\": 1, \"sealed\": 2, \"malformed\": 0, \"by_key\": "),
         })
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
}

TEST_F(Scan, FailOnGivesItsOwnExitStatus) {
    Write("tree/app.ini", "[db]\nPassword = " + legacy + "\nToken = " + sealed + "\n");
    // Has the right tag and characters of the Base64 alphabet, but is under no key of the store.
    // It must count as unknown and not as malformed, which the "malformed" row below relies on.
    Write("tree/unknown.txt", "{tavo2}AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n");
    struct TRow {
        std::vector<std::string> options;
        int status;
    };
    // Status 4 means a condition was met, 0 that none was, and 2 that the option itself was not
    // understood. With two conditions one match is enough: the current key has no text here, but
    // legacy does, so that row gives 4.
    const std::vector<TRow> rows = {
        {{}, 0},
        {{"--fail-on", "legacy"}, 4},
        {{"--fail-on", "sealed"}, 4},
        {{"--fail-on", "unknown"}, 4},
        {{"--fail-on", "key:" + kept}, 4},
        {{"--fail-on", "key:" + legacyKeyId}, 4}, // the old-format text is under it
        {{"--fail-on", "key:" + current}, 0},
        {{"--fail-on", "malformed"}, 0},
        {{"--fail-on", "key:" + current, "--fail-on", "legacy"}, 4},
        {{"--fail-on", "nothing"}, 2},
        {{"--fail-on", "key:XYZ"}, 2},
    };
    for (const TRow& row : rows) {
        std::vector<std::string> arguments = {"scan", "tree"};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const auto result = Cli(arguments);
        EXPECT_EQ(result.exitStatus, row.status)
            << testing::PrintToString(row.options) << result.err;
    }
    // Only the unknown file: sealed texts under no key of the store.
    const auto unknown = Cli({"scan", "--fail-on", "unknown", "tree/app.ini"});
    // Both texts in app.ini are under keys the store holds, so leaving out unknown.txt turns the 4
    // of the table above into 0.
    EXPECT_EQ(unknown.exitStatus, 0) << unknown.err;
}

TEST_F(Scan, ExcludedAndVersionControlFoldersArePassedOver) {
    // A sealed text in each folder, so that entering even one of them would raise the totals
    // checked below.
    for (const char* name : {".git", ".hg", ".svn", ".bzr", "_darcs", "CVS"})
        Write(fs::path("tree") / name / "stored", sealed + "\n");
    Write("tree/build/out.log", sealed + "\n");
    Write("tree/keep.txt", sealed + "\n");
    // Its name begins like a passed-over folder but it is an ordinary file, so it has to be
    // scanned.
    Write("tree/.gitignore", "nothing\n");
    const auto scanned = Cli({"scan", "--exclude", "*.log", "tree"});
    ASSERT_EQ(scanned.exitStatus, 0) << scanned.err;
    EXPECT_NE(scanned.out.find("keep.txt"), std::string::npos) << scanned.out;
    // These two are keep.txt and .gitignore. The pattern without a slash took out.log away inside
    // a subfolder.
    EXPECT_NE(scanned.out.find("2 files scanned"), std::string::npos) << scanned.out;
    EXPECT_NE(scanned.out.find("1 file holds cipher texts\n1 cipher text: "), std::string::npos)
        << scanned.out;
    // A version-control folder named itself is scanned.
    const auto named = Cli({"scan", "tree/.git"});
    EXPECT_NE(named.out.find("1 cipher text: "), std::string::npos) << named.out;
    // The same file is left out another way, by the path of its folder, so the count of two must
    // come out again.
    const auto excludedPath = Cli({"scan", "--exclude", "tree/build", "tree"});
    EXPECT_NE(excludedPath.out.find("2 files scanned"), std::string::npos) << excludedPath.out;
    EXPECT_EQ(excludedPath.out.find("out.log"), std::string::npos) << excludedPath.out;
}

TEST_F(Scan, EveryEncodingAndBinaryFiles) {
    struct TRow {
        const char* file;
        std::string bytes;
        const char* place;
    };
    // The first text starts at character 15: 6 for the section line with CRLF and 9 for
    // "Password=". The places below follow from that.
    const std::string body = "[db]\r\nPassword=" + legacy + "\r\nToken=" + sealed + "\r\n";
    // Places count bytes of the file and not characters: UTF-16 doubles 15 to 30, its byte order
    // mark adds 2 for 32, and the UTF-8 mark adds 3 for 18. The binary row gives its strings a
    // length because they begin with a zero byte, and its first text starts after 5 bytes.
    const std::vector<TRow> rows = {
        {"utf16le.ini", "\xff\xfe" + Utf16(body, false), "line 2 (byte 32): legacy"},
        {"utf16be.ini", "\xfe\xff" + Utf16(body, true), "line 3 (byte "},
        {"bare16le.txt", Utf16(body, false), "line 2 (byte 30): legacy"},
        {"bare16be.txt", Utf16(body, true), "line 2 (byte 30): legacy"},
        {"utf8bom.ini", "\xef\xbb\xbf" + body, "line 2 (byte 18): legacy"},
        {"data.bin",
         std::string("\x00\x01\x02\xff\xfe", 5) + legacy + '\0' + sealed +
             std::string("\x00\x89PNG", 5),
         "line 1 (byte 5): legacy"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.file);
        const fs::path file = Write(row.file, row.bytes);
        const auto scanned = Cli({"scan", "--verbose", file.string()});
        ASSERT_EQ(scanned.exitStatus, 0) << scanned.err;
        // Both texts must be found in each file, so one encoding that loses the second text would
        // fail here even if the first place is right.
        EXPECT_NE(scanned.out.find("1 file holds cipher texts\n2 cipher texts: "),
                  std::string::npos)
            << scanned.out;
        EXPECT_NE(scanned.out.find(row.place), std::string::npos) << scanned.out;
    }
}

TEST_F(Scan, APathItCannotReadIsToldAndFails) {
    Write("tree/a.txt", sealed + "\n");
    // One good path and one missing: the scan goes on and reports what it found, but the exit
    // status tells that the result is incomplete.
    const auto missing = Cli({"scan", "tree", "no-such-file"});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.out.find("1 cipher text: "), std::string::npos) << missing.out;
    EXPECT_NE(missing.err.find("cannot read " + test::Named("no-such-file")), std::string::npos)
        << missing.err;
    const auto json = Cli({"scan", "--json", "tree", "no-such-file"});
    EXPECT_EQ(json.exitStatus, 1);
    // JSON output carries the failure as data too, so a program reading it needn't parse the error
    // stream.
    EXPECT_NE(json.out.find("\"unreadable\": [{\"path\": \"no-such-file\", \"reason\": "),
              std::string::npos)
        << json.out;
    // No path at all is a mistake in the command, told apart by status 2 from a path that failed
    // to read.
    EXPECT_EQ(Cli({"scan"}).exitStatus, 2);
}

#ifndef _WIN32
// A file or folder without read permission, and symbolic links (POSIX alone).
TEST_F(Scan, UnreadableFilesAndSymbolicLinks) {
    // The three files each hold a sealed text. outside lies beyond tree and can be reached from it
    // through links alone.
    Write("tree/a.txt", sealed + "\n");
    const fs::path locked = Write("tree/locked/b.txt", sealed + "\n");
    Write("outside/c.txt", sealed + "\n");
    fs::create_directory_symlink(folder.Path() / "outside", folder.Path() / "tree" / "link");
    fs::create_symlink(folder.Path() / "outside" / "c.txt", folder.Path() / "tree" / "c-link.txt");
    // Has to be turned away by its kind before any reading starts, or the scan would not end.
    fs::create_symlink("/dev/zero", folder.Path() / "tree" / "zeros"); // read for ever
    const auto scanned = Cli({"scan", "tree"});
    EXPECT_EQ(scanned.exitStatus, 0) << scanned.err;
    // Counted are a.txt, locked/b.txt and c-link.txt: a link to a regular file is followed, while
    // the linked folder and the device are passed over with a note and leave the exit status at 0.
    EXPECT_NE(scanned.out.find("3 files scanned"), std::string::npos) << scanned.out;
    EXPECT_NE(scanned.err.find("a symbolic link to a folder"), std::string::npos) << scanned.err;
    EXPECT_NE(scanned.err.find("zeros': it is not a regular file"), std::string::npos)
        << scanned.err;
    // What the walk does not enter may hold a text under the key: retire refuses it.
    fs::create_directories(folder.Path() / "quiet");
    // The link is all that quiet holds, so the refusal can come from nothing else.
    fs::create_directory_symlink(folder.Path() / "outside", folder.Path() / "quiet" / "link");
    const auto passedOver = Cli({"key", "retire", kept, "quiet"});
    EXPECT_EQ(passedOver.exitStatus, 1);
    EXPECT_NE(passedOver.err.find("link' (a symbolic link to a folder"), std::string::npos)
        << passedOver.err;
    EXPECT_TRUE(StillKept(kept));
    // Placed after the checks that don't depend on permissions, so those run for root as well.
    // GTEST_SKIP returns from the test at once.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    // Permissions are given back right after the run and before any check, so the temporary folder
    // can be removed whatever the outcome.
    fs::permissions(locked.parent_path(), fs::perms::none);
    const auto refused = Cli({"scan", "tree"});
    fs::permissions(locked.parent_path(), fs::perms::owner_all);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("locked': Permission denied"), std::string::npos) << refused.err;
    // This time the file is closed and its folder open, so the failure comes on opening the file
    // and not on listing the folder.
    fs::permissions(locked, fs::perms::none);
    const auto retire = Cli({"key", "retire", kept, "tree/locked"});
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(retire.exitStatus, 1);
    EXPECT_NE(retire.err.find("b.txt' (Permission denied)"), std::string::npos) << retire.err;
    EXPECT_TRUE(StillKept(kept));
}
#endif

} // namespace
} // namespace tavo
