// SPDX-License-Identifier: MIT
// The settings-file commands as a user runs them, on fixtures written the way
// people write such files: values, get, set, recrypt, edit, exec, and what a
// failure leaves (nothing changed).
#include "cli_fixture.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test::Environment;
using test::ReadWhole;
using test::WriteWhole;

constexpr const char* kSequentialKey = test::kSequentialKeyHex;
// The key of the fixtures' values "under the old key".
constexpr const char* kOtherKey = "30313233343536373839616263646566";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    lines.push_back(text.substr(at));
    return lines;
}

// The numbers (from 1) of the lines that differ, for texts of as many lines.
std::vector<std::size_t> ChangedLines(const std::string& before, const std::string& after) {
    const auto a = Lines(before), b = Lines(after);
    EXPECT_EQ(a.size(), b.size());
    std::vector<std::size_t> changed;
    for (std::size_t at = 0; at < std::min(a.size(), b.size()); ++at)
        if (a[at] != b[at])
            changed.push_back(at + 1);
    return changed;
}

class SettingsFiles : public test::CliFixture {
  protected:
    SettingsFiles() { environment["VISUAL"] = std::nullopt; }

    void SetUp() override {
        PrivateFolder("runtime", "XDG_RUNTIME_DIR");
        WriteWhole(folder.Path() / "old.key", std::string(kOtherKey) + "\n");
        fs::permissions(folder.Path() / "old.key", fs::perms::owner_read | fs::perms::owner_write);
    }

    fs::path Copy(const std::string& fixture) {
        const fs::path to = folder.Path() / fixture;
        fs::copy_file(std::string(TAVOCRYPT_TEST_DATA_DIR) + "/settings/" + fixture, to,
                      fs::copy_options::overwrite_existing);
        return to;
    }

    bool RuntimeFolderIsEmpty() { return fs::is_empty(folder.Path() / "runtime"); }
};

struct TFixture {
    const char* file;
    std::vector<std::string> names;          // --name, for the old-format values
    std::vector<std::string> values;         // what values lists, in order
    std::vector<std::size_t> movedLines;     // where recrypt to the old key's texts changes
    std::pair<const char*, const char*> get; // one entry and its plain text
};

const std::vector<TFixture>& Fixtures() {
    static const std::vector<TFixture> fixtures = {
        {"app.ini",
         {"*Password"},
         {"9 database.Password legacy this key", "11 database.ReplicaPassword legacy this key",
          "14 api.Token sealed this key"},
         {9, 11},
         {"ReplicaPassword", "12345678"}},
        {"windows-utf16.ini",
         {"*Password"},
         {"9 database.Password legacy"},
         {9, 11},
         {"Token", "hello"}},
        {"app.properties",
         {"db.*"},
         {"5 db.password legacy this key", "6 api.token sealed this key"},
         {5},
         {"welcome.text", nullptr}},
        {"gbk.properties",
         {"db.password"},
         {"2 db.password legacy this key"},
         {2},
         {"db.password", "中文"}},
        {"app.env",
         {"DB_PASSWORD", "PUBLIC_ID"},
         {"3 DB_PASSWORD legacy this key", "4 API_TOKEN sealed this key",
          "5 OTHER_TOKEN sealed key 1b6a81421483b18b"},
         {3, 5},
         {"OTHER_TOKEN", nullptr}},
        {"app.json",
         {"$.database.password", "$.services.*.token"},
         {"5 $.database.password legacy", "9 $.services.mail.token sealed",
          "11 $.services.search.token legacy", "14 $.ids[1] sealed key 1b6a81421483b18b"},
         {5, 11, 14},
         {"$.services.search.token", "中文"}},
        {"app.yaml",
         {"$.database.password", "$.services.*.token"},
         {"4 $.database.password legacy", "8 $.services.mail.token sealed",
          "10 $.services.search.token legacy", "14 $.ids[1] sealed key 1b6a81421483b18b"},
         {4, 10, 14},
         {"$.services.mail.token", "hello"}},
    };
    return fixtures;
}

std::string Squeezed(const std::string& text) {
    std::string out;
    for (char character : text)
        if (character != ' ' || (!out.empty() && out.back() != ' '))
            out += character;
    return out;
}

TEST_F(SettingsFiles, ValuesAndGetFindWhatEachFixtureHolds) {
    for (const TFixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.file);
        const fs::path file = Copy(fixture.file);
        std::vector<std::string> arguments = {"values", file.string()};
        for (const std::string& name : fixture.names)
            arguments.insert(arguments.end(), {"--name", name});
        const auto listed = Run(arguments);
        ASSERT_EQ(listed.exitStatus, 0) << listed.err;
        for (const std::string& row : fixture.values)
            EXPECT_NE(Squeezed(listed.out).find(row), std::string::npos) << listed.out;
        // Never a plain value, and the old-format values only under a name.
        EXPECT_EQ(listed.out.find("hello"), std::string::npos);
        const auto unnamed = Run({"values", file.string()});
        EXPECT_EQ(unnamed.out.find("legacy"), std::string::npos) << unnamed.out;

        const auto [name, plain] = fixture.get;
        const auto got = Run({"get", file.string(), name});
        if (plain) {
            EXPECT_EQ(got.exitStatus, 0) << got.err;
            EXPECT_EQ(got.out, std::string(plain) + "\n");
        } else {
            EXPECT_EQ(got.exitStatus, 1); // a plain value, or a sealed one under another key
            EXPECT_NE(got.err.find(name), std::string::npos) << got.err;
        }
    }
}

// A file whose name no syntax claims is read as its content plainly is, and says
// so; a name that takes no entry gets the one meant; old-format look-alikes are
// named, never their values.
struct THintCase {
    const char* file;
    const char* content;                // "@" stands for an old-format cipher text of "secret"
    std::vector<std::string> arguments; // after the file's path where "@" is
    int exitStatus;
    std::vector<std::string> out, err; // each found
    std::vector<std::string> notErr;   // none found
};

TEST_F(SettingsFiles, ContentTellsTheSyntaxAndNamesGetTheOneMeant) {
    const auto encrypted = Run({"encrypt"}, "secret");
    ASSERT_EQ(encrypted.exitStatus, 0) << encrypted.err;
    const std::string cipher = encrypted.out.substr(0, encrypted.out.find('\n'));
    const std::vector<THintCase> cases = {
        {"settings.cfg",
         "[db]\nuser=me\npassword=@\n",
         {"values", "@"},
         0,
         {"db.password", "looks like an old-format cipher text: take it with --name"},
         {"is read as ini, as its content looks", "--name 'db.password'"},
         {"Named by --name"}},
        {"settings.cfg", "[db]\npassword=@\n", {"get", "@", "db.password"}, 0, {"secret"}, {}, {}},
        {"settings.cfg",
         "[db]\npassword=@\n",
         {"get", "@", "db.pasword"},
         1,
         {},
         {"did you mean 'db.password'?"},
         {}},
        {"app.cfg",
         "{\"ConnectionStrings\": {\"Legacy\": \"@\"}}\n",
         {"get", "@", "ConnectionStrings.Legacy"},
         1,
         {},
         {"is read as json", "did you mean '$.ConnectionStrings.Legacy'?"},
         {}},
        {"app.conf",
         "db:\n  password: @\n",
         {"values", "--name", "$.db.password", "@"},
         0,
         {"$.db.password legacy"},
         {"is read as yaml"},
         {}},
        {"stored.dat",
         "@\n@\n",
         {"values", "@"},
         0,
         {"1 1 legacy", "2 2 legacy"},
         {"is read as lines"},
         {}},
        {"stored.dat",
         "@\nnot one\n",
         {"values", "@"},
         2,
         {},
         {"give --syntax (ini, properties, env, json, yaml or lines)"},
         {}},
        {"stored.dat",
         "@\nnot one\n",
         {"values", "--syntax", "lines", "@"},
         0,
         {"Not taken:", "not a cipher text"},
         {},
         {"is read as", "Named by --name"}},
        {"app.properties",
         "spring.redis.password=@\n",
         {"get", "@", "spring.redis.pasword"},
         1,
         {},
         {"did you mean 'spring.redis.password'?"},
         {}},
        {"app.properties",
         "spring.redis.password=@\n",
         {"values", "--name", "spring.redis.pasword", "@"},
         0,
         {},
         {"takes no entry", "did you mean 'spring.redis.password'?"},
         {}},
        {"app.properties",
         "a=@\nb=@\n",
         {"values", "--name", "a", "@"},
         0,
         {"a legacy", "b looks like an old-format cipher text"},
         {"--name 'b'"},
         {cipher}},
    };
    for (const THintCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.content);
        const fs::path file = folder.Path() / c.file;
        std::string content = c.content;
        for (std::size_t at; (at = content.find('@')) != std::string::npos;)
            content.replace(at, 1, cipher);
        WriteWhole(file, content);
        std::vector<std::string> arguments = c.arguments;
        std::replace(arguments.begin(), arguments.end(), std::string("@"), file.string());
        const auto result = Run(arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
        for (const std::string& out : c.out)
            EXPECT_NE(Squeezed(result.out).find(out), std::string::npos) << result.out;
        for (const std::string& err : c.err)
            EXPECT_NE(result.err.find(err), std::string::npos) << result.err;
        for (const std::string& err : c.notErr)
            EXPECT_EQ((result.err + result.out).find(err), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(cipher), std::string::npos) << result.err;
    }
}

TEST_F(SettingsFiles, RecryptMovesOnlyTheValuesLinesAndKeepsTheFile) {
    for (const TFixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.file);
        const fs::path file = Copy(fixture.file);
#ifdef _WIN32 // no symbolic links or modes to keep
        const fs::path link = file;
#else
        const fs::path link = folder.Path() / (std::string("link-") + fixture.file);
        fs::create_symlink(file.filename(), link);
        const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
        fs::permissions(file, mode);
#endif
        const std::string before = ReadWhole(file);
        std::vector<std::string> arguments = {"recrypt", link.string()};
        for (const std::string& name : fixture.names)
            arguments.insert(arguments.end(), {"--name", name});
        // The fixtures hold texts under two keys: first those of the old one, then
        // the old-format texts under the current one.
        std::vector<std::string> fromOldKey = arguments;
        fromOldKey.insert(fromOldKey.end(), {"--from-key-file", "old.key"});
        const auto first = Run(fromOldKey);
        ASSERT_EQ(first.exitStatus, 0) << first.err;
        const auto second = Run(arguments);
        ASSERT_EQ(second.exitStatus, 0) << second.err;
        if (fixture.file != std::string("windows-utf16.ini")) {
            EXPECT_EQ(ChangedLines(before, ReadWhole(file)), fixture.movedLines);
        }
#ifndef _WIN32
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::status(file).permissions(), mode);
#endif
        // Nothing is left to move, and an unchanged file is not written.
        const auto again = Run(arguments);
        EXPECT_NE(again.err.find("unchanged"), std::string::npos) << again.err;
        const auto listed = Run({"values", file.string(), "--name", "*"});
        EXPECT_EQ(listed.out.find("legacy"), std::string::npos) << listed.out;
        EXPECT_EQ(listed.out.find("key 1b6a"), std::string::npos) << listed.out;
        if (fixture.get.second) {
            EXPECT_EQ(Run({"get", file.string(), fixture.get.first}).out,
                      std::string(fixture.get.second) + "\n");
        }
    }
}

TEST_F(SettingsFiles, SetWritesAnExistingOrANewEntryInItsPlace) {
    const fs::path ini = Copy("app.ini");
    const std::string before = ReadWhole(ini);
    ASSERT_EQ(Run({"set", "--format", "sealed", ini.string(), "database.Password"}, "s3cret\n")
                  .exitStatus,
              0);
    EXPECT_EQ(ChangedLines(before, ReadWhole(ini)), std::vector<std::size_t>{9});
    EXPECT_EQ(Run({"get", ini.string(), "database.Password"}).out, "s3cret\n");
    const auto added = Run({"set", ini.string(), "database.Token"}, "t0ken\n");
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    EXPECT_NE(ReadWhole(ini).find("ReplicaPassword=\"T06HXRZZ1bJ+fLRpI2/iig==\"\r\nToken="),
              std::string::npos);
    EXPECT_EQ(Run({"get", ini.string(), "database.Token"}).out, "t0ken\n");

    const fs::path yaml = Copy("app.yaml");
    ASSERT_EQ(
        Run({"set", "--format", "sealed", yaml.string(), "$.database.user"}, "u\n").exitStatus, 0);
    EXPECT_NE(ReadWhole(yaml).find("  port: 5432\n  user: \"{tavo2}"), std::string::npos);
    const fs::path json = Copy("app.json");
    EXPECT_EQ(Run({"set", json.string(), "$.nowhere.key"}, "v\n").exitStatus, 1);
    EXPECT_EQ(Run({"set", json.string(), "token"}, "v\n").exitStatus, 2); // two entries
    EXPECT_EQ(ReadWhole(json),
              ReadWhole(std::string(TAVOCRYPT_TEST_DATA_DIR) + "/settings/app.json"));
}

struct TEditCase {
    const char* what;
    const char* editor; // a shell command run on the copy ("$1")
    int exitStatus;
    std::vector<std::size_t> changedLines; // of app.ini
    const char* value;                     // then the plain text of ReplicaPassword
};

#ifndef _WIN32 // sh editors and commands, a terminal, signals, owners of Linux
TEST_F(SettingsFiles, EditStoresWhatChangedAndKeepsTheRestByteForByte) {
    const TEditCase cases[] = {
        {"unchanged", "true", 0, {}, "12345678"},
        {"one value changed",
         "sed -i 's/ENCRYPT\\[12345678\\]/ENCRYPT[changed]/' \"$1\"",
         0,
         {11},
         "changed"},
        {"one marked new",
         "sed -i 's/^Host=db.internal/Host=ENCRYPT[new]/' \"$1\"",
         0,
         {7},
         "12345678"},
        {"a comment added", "printf '; bye\\r\\n' >> \"$1\"", 0, {}, "12345678"},
        {"the editor fails", "exit 1", 1, {}, "12345678"},
        {"Ctrl-C ends the editor", "kill -INT $$", 1, {}, "12345678"},
        {"a mark removed", "sed -i 's/ENCRYPT\\[12345678\\]/plain/' \"$1\"", 1, {}, "12345678"},
    };
    for (const TEditCase& edit : cases) {
        SCOPED_TRACE(edit.what);
        const fs::path ini = Copy("app.ini");
        const std::string before = ReadWhole(ini);
        const fs::path script = folder.Path() / "editor.sh";
        WriteWhole(script, std::string("#!/bin/sh\n") + edit.editor + "\n");
        fs::permissions(script, fs::perms::owner_all);
        environment["EDITOR"] = script.string();
        const auto result = Run({"edit", "--name", "*Password", ini.string()});
        EXPECT_EQ(result.exitStatus, edit.exitStatus) << result.err;
        const std::string after = ReadWhole(ini);
        if (edit.what == std::string("a comment added")) {
            EXPECT_EQ(after, before + "; bye\r\n");
        } else {
            EXPECT_EQ(ChangedLines(before, after), edit.changedLines);
        }
        EXPECT_EQ(after.find("ENCRYPT["), std::string::npos); // no plain text stored
        EXPECT_EQ(Run({"get", ini.string(), "ReplicaPassword"}).out,
                  std::string(edit.value) + "\n");
        EXPECT_TRUE(RuntimeFolderIsEmpty());
    }
}
#endif

#ifdef _WIN32
// Windows' editors read a file without a byte-order mark in the ANSI code page (936
// here): the copy of a UTF-8 file carries the mark, and is taken back with it or
// without it, as an editor may drop it; the file keeps its own encoding.
TEST_F(SettingsFiles, EditGivesWindowsEditorsUtf8WithItsMark) {
    const std::string plain = "\xE6\x96\xB0\xE7\x9A\x84\xE7\xA7\x98\xE5\xAF\x86"; // 新的秘密
    const auto made = Run({"encrypt"}, plain + " one\n");
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const fs::path seen = folder.Path() / "seen";
    environment["EDITOR"] = TAVOCRYPT_TEST_EDITOR_PATH;
    environment["TAVOCRYPT_TEST_EDITOR_SEEN"] = seen.string();
    environment["TAVOCRYPT_TEST_EDITOR_FROM"] = " one]";
    for (const bool dropsMark : {false, true}) {
        const fs::path env = folder.Path() / "app.env";
        WriteWhole(env, "DB_PASSWORD=" + made.out);
        environment["TAVOCRYPT_TEST_EDITOR_TO"] = dropsMark ? " three]" : " two]";
        environment["TAVOCRYPT_TEST_EDITOR_DROP_MARK"] =
            dropsMark ? std::optional<std::string>("1") : std::nullopt;
        const auto edited = Run({"edit", "--name", "DB_PASSWORD", env.string()});
        ASSERT_EQ(edited.exitStatus, 0) << edited.err;
        EXPECT_EQ(ReadWhole(seen), "\xEF\xBB\xBF"
                                   "DB_PASSWORD=\"ENCRYPT[" +
                                       plain + " one]\"\n");
        EXPECT_EQ(Run({"get", env.string(), "DB_PASSWORD"}).out,
                  plain + (dropsMark ? " three\n" : " two\n"));
        EXPECT_EQ(ReadWhole(env).rfind("DB_PASSWORD=", 0), 0u) << "no mark in the file itself";
    }
}
#endif

#ifndef _WIN32 // sh editors and commands, a terminal, signals, owners of Linux
// A changed value keeps the quoting the file gave it, and a value under another
// key stays as it is; on a terminal, set asks without echo and edit offers a copy
// that does not read back for editing again.
TEST_F(SettingsFiles, EditKeepsTheFilesWayAndATerminalIsAskedAgain) {
    const fs::path yaml = Copy("app.yaml");
    const std::string before = ReadWhole(yaml);
    const fs::path script = folder.Path() / "editor.sh";
    WriteWhole(script, "#!/bin/sh\nsed -i '4s/hello/s3cret/' \"$1\"\n");
    fs::permissions(script, fs::perms::owner_all);
    environment["EDITOR"] = script.string();
    const auto edited = Run({"edit", "--name", "$.database.password", yaml.string()});
    ASSERT_EQ(edited.exitStatus, 0) << edited.err;
    EXPECT_NE(edited.err.find("$.ids[1]) was sealed under another key"), std::string::npos);
    const std::string after = ReadWhole(yaml);
    EXPECT_EQ(ChangedLines(before, after), std::vector<std::size_t>{4});
    EXPECT_EQ(Lines(after)[3].find('"'), std::string::npos) << Lines(after)[3];
    EXPECT_EQ(Run({"get", yaml.string(), "$.database.password"}).out, "s3cret\n");

    const fs::path ini = Copy("app.ini");
    const auto set =
        test::RunOnTerminal(TAVOCRYPT_CLI_PATH, {"set", ini.string(), "database.Password"},
                            {{"Value of database.Password: ", "pass-word"},
                             {"Value of database.Password (again): ", "pass-word"}},
                            environment);
    EXPECT_EQ(set.exitStatus, 0) << set.out;
    EXPECT_EQ(set.out.find("pass-word"), std::string::npos) << "echoed: " << set.out;
    EXPECT_EQ(Run({"get", ini.string(), "database.Password"}).out, "pass-word\n");

    // The first save breaks the JSON, the second mends it and changes a value.
    const fs::path json = Copy("app.json");
    const fs::path once = folder.Path() / "once";
    WriteWhole(script, "#!/bin/sh\nif [ -e '" + once.string() +
                           "' ]; then sed -i 's/\"name\" \"orders\"/\"name\": \"orders\"/; "
                           "s/ENCRYPT\\[hello\\]/ENCRYPT[again]/' \"$1\"; else touch '" +
                           once.string() +
                           "'; sed -i 's/\"name\": \"orders\"/\"name\" \"orders\"/' \"$1\"; fi\n");
    const auto again = test::RunOnTerminal(TAVOCRYPT_CLI_PATH,
                                           {"edit", "--name", "$.database.password", json.string()},
                                           {{"Edit it again? [Y/n] ", "y"}}, environment);
    EXPECT_EQ(again.exitStatus, 0) << again.out;
    EXPECT_NE(again.out.find("line 2, column"), std::string::npos) << again.out;
    EXPECT_EQ(Run({"get", json.string(), "$.database.password"}).out, "again\n");
    EXPECT_TRUE(RuntimeFolderIsEmpty());
}

// A .properties file that is not UTF-8 is Latin-1, as Java reads it: the edited
// copy comes back in it too, and the rest of the file stays byte for byte.
TEST_F(SettingsFiles, EditOfALatin1PropertiesFileKeepsItsLetters) {
    const fs::path file = folder.Path() / "app.properties";
    WriteWhole(file, "name=M\xFCller\nmode=a\n");
    const fs::path script = folder.Path() / "editor.sh";
    WriteWhole(script, "#!/bin/sh\nsed -i 's/^mode=a$/mode=b/' \"$1\"\n");
    fs::permissions(script, fs::perms::owner_all);
    environment["EDITOR"] = script.string();
    const auto edited = Run({"edit", file.string()});
    ASSERT_EQ(edited.exitStatus, 0) << edited.err;
    EXPECT_EQ(ReadWhole(file), "name=M\xFCller\nmode=b\n");
}
#endif

#ifndef _WIN32 // sh editors and commands, a terminal, signals, owners of Linux
TEST_F(SettingsFiles, EditEndedByASignalWipesAndRemovesTheCopy) {
    const fs::path ini = Copy("app.ini");
    const std::string before = ReadWhole(ini);
    for (int signalNumber : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        environment["EDITOR"] = "sleep 30; true";
        test::RunningProcess running =
            test::StartProcess(TAVOCRYPT_CLI_PATH, {"edit", "--name", "*Password", ini.string()},
                               environment, folder.Path().string());
        for (int tries = 0; tries < 200 && RuntimeFolderIsEmpty(); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_FALSE(RuntimeFolderIsEmpty());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(running.pid, signalNumber);
        EXPECT_EQ(test::WaitForProcess(running), 128 + signalNumber);
        EXPECT_TRUE(RuntimeFolderIsEmpty());
        EXPECT_EQ(ReadWhole(ini), before);
    }
}
#endif

#ifndef _WIN32 // sh editors and commands, a terminal, signals, owners of Linux
TEST_F(SettingsFiles, ExecRunsTheCommandWithTheEntriesDecrypted) {
    const fs::path env = Copy("app.env");
    WriteWhole(env, ReadWhole(env).replace(ReadWhole(env).find("OTHER_TOKEN"), 11, "#THER_TOKEN"));
    const auto result = Run({"exec", "--name", "DB_PASSWORD", env.string(), "sh", "-c",
                             "echo \"$DB_HOST|$DB_PASSWORD|$API_TOKEN|$GREETING\"; exit 7"});
    EXPECT_EQ(result.exitStatus, 7) << result.err;
    EXPECT_EQ(result.out, "db.internal|hello|hello|Hello\nworld\n");
    EXPECT_EQ(Run({"exec", env.string(), "--", "no-such-command"}).exitStatus, 127);
    EXPECT_EQ(Run({"exec", Copy("app.json").string(), "--", "true"}).exitStatus, 2);
    // An old-format value passed on as it stands is named, its value not shown.
    const auto unnamed = Run({"exec", env.string(), "--", "true"});
    EXPECT_EQ(unnamed.exitStatus, 0) << unnamed.err;
    EXPECT_NE(unnamed.err.find("(DB_PASSWORD) looks like an old-format cipher text and goes to "
                               "the program as it stands"),
              std::string::npos)
        << unnamed.err;
}
#endif

#ifndef _WIN32
// A .properties file as java.util.Properties reads it: one that is not UTF-8 in
// ISO-8859-1 (unless --code-page names another), a surrogate pair of escapes as one
// character, a short \u refused where it is; a rewrite keeps the file's encoding.
TEST_F(SettingsFiles, PropertiesFilesAreReadAsJavaReadsThem) {
    const fs::path latin = folder.Path() / "latin.properties";
    const std::string before = "name=M\xFC"
                               "ller\nemoji=\\ud83d\\ude00\npassword=FhnYBUxv4o8=\n";
    WriteWhole(latin, before);
    const fs::path bad = folder.Path() / "bad.properties";
    WriteWhole(bad, "a=1\nb=x\\u12\n");
    const std::string print = "printf '%s|%s|%s' \"$name\" \"$emoji\" \"$password\"";
    const struct {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string out, err;
    } cases[] = {
        {{"exec", "--name", "password", latin.string(), "--", "sh", "-c", print},
         0,
         "Müller|\xF0\x9F\x98\x80|hello",
         ""},
        {{"exec", "--code-page", "CP936", latin.string(), "--", "sh", "-c", print},
         0,
         "M黮ler|\xF0\x9F\x98\x80|FhnYBUxv4o8=",
         "tavocrypt-cli: warning: '" + latin.string() +
             "' line 3 (password) looks like an old-format cipher text and goes to the program "
             "as it stands: old-format values are decrypted only under the names --name gives "
             "(--name 'password')\n"},
        {{"get", latin.string(), "password"}, 0, "hello\n", ""},
        {{"get", bad.string(), "a"},
         1,
         "",
         "tavocrypt-cli: '" + bad.string() +
             "' (properties): line 2, column 4: a \\u escape needs four hex digits (\\uXXXX), "
             "as Java reads it\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const auto result = Run(c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    // A new entry beyond ISO-8859-1 in its escapes; every other byte as it was.
    const auto set = Run({"set", latin.string(), "名"}, "typed\n");
    ASSERT_EQ(set.exitStatus, 0) << set.err;
    const std::string after = ReadWhole(latin);
    ASSERT_TRUE(after.starts_with(before + "\\u540D=")) << after;
    EXPECT_EQ(Run({"get", latin.string(), "名"}).out, "typed\n");
}

// In an .env file exec expands references as docker compose does through
// python-dotenv: ${NAME} and ${NAME:-default} only, in any quoting, to the entries
// before them, else to the environment (never to the key's variables); a decrypted
// plain text is handed on as it is, "$" and all.
TEST_F(SettingsFiles, ExecExpandsEnvReferencesAsComposeDoes) {
    const fs::path env = folder.Path() / "app.env";
    environment["FROM_OUTSIDE"] = "out";
    environment["TAVOCRYPT_KEY_FILE"] = std::nullopt;
    const struct {
        std::string text, echo;
        int exitStatus;
        std::string out, err;
    } cases[] = {
        {"B=c\nA=${B}-$B-$$B\n", "$A", 0, "c-$B-$$B\n", ""},
        {"A=${B}\nB=c\n", "[$A]", 0, "[]\n", ""},
        {"A=${FROM_OUTSIDE}\nFROM_OUTSIDE=in\nB=${FROM_OUTSIDE}\n", "$A|$B", 0, "out|in\n", ""},
        {"A=${NONE:-d}|${NONE-d}|${EMPTY:-d}\nEMPTY=\nC=${EMPTY:-d}|${EMPTY-d}\n", "$A/$C", 0,
         "d||d/|\n", ""},
        {"A='${FROM_OUTSIDE}'\nB=\"${FROM_OUTSIDE}\\$A\"\n", "$A|$B", 0, "out|out\\$A\n", ""},
        {"P=FhnYBUxv4o8=\nURL=db://u:${P}@h\n", "$URL", 0, "db://u:hello@h\n", ""},
        {"FROM_OUTSIDE\nA=${FROM_OUTSIDE}\n", "$FROM_OUTSIDE|$A", 0, "out|\n", ""},
        {"A=${TAVOCRYPT_TEXTKEY}x\n", "$A", 0, "x\n", ""},
        {"A=1\nB=${NONE:?set it}\n", "$B", 0, "${NONE:?set it}\n", ""},
        {"A=${NONE\n", "$A", 0, "${NONE\n", ""},
        {"B=b\nA=${NONE:-${B}}|${}|${B:x}|${B:-}|${B }\n", "$A", 0, "${B}||${B:x}|b|\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteWhole(env, c.text);
        std::vector<std::string> arguments = {
            "exec", env.string(), "--", "sh", "-c", "printf '%s\\n' \"" + c.echo + "\""};
        if (c.text.starts_with("P=")) // the one old-format value
            arguments.insert(arguments.begin() + 1, {"--name", "P"});
        const auto result = Run(arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    // A plain text with "$" in it is a secret's value, not a reference.
    WriteWhole(env, "A=b\n");
    ASSERT_EQ(Run({"set", env.string(), "S"}, "p$A${A}\n").exitStatus, 0);
    const auto plain =
        Run({"exec", "--name", "S", env.string(), "--", "sh", "-c", "printf '%s\\n' \"$S\""});
    EXPECT_EQ(plain.out, "p$A${A}\n") << plain.err;
}
#endif

#ifndef _WIN32 // sh commands
// Of a name that repeats, the entry the file's owner reads: Windows the first of
// an INI file (ignoring case, in the first section of a name), python-dotenv the
// last of a .env file. get, set and exec act on it; values notes the others.
TEST_F(SettingsFiles, CommandsActOnTheEntryTheOwnerReads) {
    std::string one = Run({"encrypt"}, "one\n").out, two = Run({"encrypt"}, "two\n").out;
    one.pop_back();
    two.pop_back();
    const fs::path ini = folder.Path() / "twins.ini";
    WriteWhole(ini, "[s]\nK=" + one + "\nk=" + two + "\n[S]\nj=" + two + "\n");
    for (const char* name : {"s.k", "S.K", "k"}) {
        const auto got = Run({"get", ini.string(), name});
        EXPECT_EQ(got.exitStatus, 0) << name << got.err;
        EXPECT_EQ(got.out, "one\n") << name;
    }
    const auto unread = Run({"get", ini.string(), "s.j"});
    EXPECT_EQ(unread.exitStatus, 2);
    EXPECT_NE(unread.err.find("line 5 (S.j) is never read"), std::string::npos) << unread.err;
    const auto listed = Run({"values", "--name", "*", ini.string()});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_NE(listed.err.find("line 3 (s.k) is not read by the program that owns the file, "
                              "which reads '" +
                              ini.string() + "' line 2 (s.K) instead"),
              std::string::npos)
        << listed.err;
    // A shell would leave out names with a dot.
    const auto exec = Run({"exec", "--name", "*", ini.string(), "/usr/bin/env"});
    EXPECT_NE(("\n" + exec.out).find("\ns.K=one\n"), std::string::npos) << exec.err;
    EXPECT_EQ(exec.out.find("s.k="), std::string::npos);
    ASSERT_EQ(Run({"set", ini.string(), "s.k"}, "three\n").exitStatus, 0);
    const std::string written = ReadWhole(ini);
    EXPECT_EQ(written.substr(written.find("k=")), "k=" + two + "\n[S]\nj=" + two + "\n");
    EXPECT_EQ(Run({"get", ini.string(), "s.k"}).out, "three\n");

    const fs::path env = folder.Path() / "twins.env";
    WriteWhole(env, "A=" + one + "\nA=" + two + "\n");
    EXPECT_EQ(Run({"exec", "--name", "A", env.string(), "sh", "-c", "env | grep '^A='"}).out,
              "A=two\n");
    EXPECT_EQ(Run({"get", env.string(), "A"}).out, "two\n");
}
#endif

#ifndef _WIN32
// Names a shell script can read, on request: the entries keep their names by default.
TEST_F(SettingsFiles, ExecGivesShellNamesOnRequestAndRefusesTwoEntriesInOne) {
    const fs::path ini = folder.Path() / "app.ini";
    WriteWhole(ini, "[Database]\nPassword=FhnYBUxv4o8=\nuser-name=admin\n");
    const fs::path properties = folder.Path() / "app.properties";
    WriteWhole(properties, "spring.datasource.password=FhnYBUxv4o8=\nlist[0]=a\n");
    const fs::path twins = folder.Path() / "twins.properties";
    WriteWhole(twins, "log-level=debug\nloglevel=info\n");
    const struct {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string out, err;
    } cases[] = {
        {{"exec", "--name", "*Password", ini.string(), "--", "printenv", "Database.Password"},
         0,
         "hello\n",
         ""},
        {{"exec", "--env-names", "upper", "--name", "*Password", ini.string(), "--", "sh", "-c",
          "echo \"$DATABASE_PASSWORD|$DATABASE_USERNAME\""},
         0,
         "hello|admin\n",
         ""},
        {{"exec", "--env-names=upper", "--name", "*password", properties.string(), "--", "sh", "-c",
          "echo \"$SPRING_DATASOURCE_PASSWORD|$LIST_0_\""},
         0,
         "hello|a\n",
         ""},
        {{"exec", "--env-names", "upper", twins.string(), "--", "true"},
         2,
         "",
         "tavocrypt-cli: '" + twins.string() + "' line 2 (loglevel) and '" + twins.string() +
             "' line 1 (log-level) would both be the variable LOGLEVEL under "
             "--env-names upper; leave the option out, or rename one of them\n"},
        {{"exec", "--env-names", "lower", ini.string(), "--", "true"},
         2,
         "",
         "tavocrypt-cli: unknown rule 'lower' for --env-names: it must be as-written or upper\n"
         "Try 'tavocrypt-cli --help' for more information.\n"},
    };
    for (const auto& c : cases) {
        const auto result = Run(c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}
#endif

TEST_F(SettingsFiles, FailuresChangeNothingAndNameTheEntry) {
    const fs::path ini = Copy("app.ini");
    const std::string before = ReadWhole(ini);
    // A named old-format text that does not decrypt as text: a wrong key, or a plain
    // token that passes for a cipher text.
    environment["TAVOCRYPT_TEXTKEY"] = kOtherKey;
    const auto wrongKey = Run({"recrypt", "--name", "*Password", "--name", "Token", ini.string()});
    EXPECT_NE(wrongKey.exitStatus, 0);
    environment["TAVOCRYPT_TEXTKEY"] = kSequentialKey;
    EXPECT_EQ(ReadWhole(ini), before);

    const fs::path json = folder.Path() / "broken.json";
    WriteWhole(json, "{\n  \"a\": \"FhnYBUxv4o8=\",\n  \"b\": }\n");
    const auto broken = Run({"recrypt", json.string()});
    EXPECT_EQ(broken.exitStatus, 1);
    EXPECT_NE(broken.err.find("line 3, column 8"), std::string::npos) << broken.err;

    // A file of lines stays what recrypt always read: today's files.
    const fs::path lines = Copy("stored.txt");
    const auto moved = Run({"recrypt", lines.string()});
    EXPECT_EQ(moved.exitStatus, 0) << moved.err;
    EXPECT_EQ(Lines(moved.out).size(), 4u);
}

#ifndef _WIN32 // sh editors and commands, a terminal, signals, owners of Linux
TEST_F(SettingsFiles, ReplacingAFileKeepsItsOwnerAndRefusesOneThatMayNotBeChanged) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    const fs::path ini = Copy("app.ini");
    ASSERT_EQ(::chown(ini.c_str(), 65534, 65534), 0);
    ASSERT_EQ(Run({"recrypt", "--name", "*Password", ini.string()}).exitStatus, 0);
    struct stat status {};
    ASSERT_EQ(::stat(ini.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    // The same for -o of encrypt.
    const fs::path out = folder.Path() / "out.txt";
    WriteWhole(out, "x\n");
    ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    ASSERT_EQ(Run({"encrypt", "-o", out.string()}, "hello\n").exitStatus, 0);
    ASSERT_EQ(::stat(out.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(ReadWhole(out), "FhnYBUxv4o8=\n");

    // Another user may write in the folder but not the file: the file is not
    // replaced, as cp does not replace it.
    const fs::path shared =
        fs::temp_directory_path() / ("tavocrypt-shared-" + std::to_string(::getpid()));
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all);
    const fs::path theirs = shared / "root.txt";
    WriteWhole(theirs, "x\n");
    fs::permissions(theirs, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    Environment asNobody = environment;
    asNobody["XDG_CONFIG_HOME"] = shared.string();
    const auto refused = test::RunProcess("/usr/bin/setpriv",
                                          {"--reuid=65534", "--regid=65534", "--clear-groups",
                                           TAVOCRYPT_CLI_PATH, "encrypt", "-o", theirs.string()},
                                          "hello\n", asNobody, shared.string());
    EXPECT_EQ(refused.exitStatus, 1) << refused.err;
    EXPECT_NE(refused.err.find("Permission denied"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadWhole(theirs), "x\n");
    fs::remove_all(shared);
}
#endif

} // namespace
} // namespace tavo
