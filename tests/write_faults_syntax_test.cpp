// SPDX-License-Identifier: MIT
// Settings files that programs read one way and a rewrite once read another: lines
// ended by a lone CR, values of control characters, a .properties key alone.
#include "write_faults.h"

#include <map>
#include <sstream>
#include <utility>
#include <vector>

namespace tavo {
namespace {

using test::ReadWhole;
using test::WriteFaults;
using test::WriteWhole;

struct TBareCrCase {
    const char* file;
    const char* before;    // "{cipher}" stands for an old-format text of "hello"
    const char* first;     // the entry set
    const char* last;      // the entry read
    const char* added;     // a new entry
    const char* addedLine; // how the new entry's line begins
};

std::string WithCipher(std::string text, const std::string& cipher) {
    const std::string mark = "{cipher}";
    const std::size_t at = text.find(mark);
    return at == std::string::npos ? text : text.replace(at, mark.size(), cipher);
}

// Java, python-dotenv and Windows end a line at a lone CR as at LF or CR LF.
TEST_F(WriteFaults, BareCrLineEndsKeepEveryOtherEntry) {
    const TBareCrCase cases[] = {
        {"app.env", "A=1\rB=2\rC={cipher}\r", "A", "C", "D", "D="},
        {"app.env", "A=1\rB=\"2\" # two\rC='{cipher}'\r", "A", "C", "D", "D="},
        {"app.properties", "a=1\rb=2\rc={cipher}\r", "a", "c", "d", "d="},
        {"app.properties", "a=1\rb=x\\\r  y\rc={cipher}\r", "a", "c", "d", "d="},
        {"app.ini", "[s]\rA=1\rB=2\rC={cipher}\r", "s.A", "s.C", "s.D", "D="},
    };
    const auto encrypted = Run({"encrypt"}, "hello");
    ASSERT_EQ(encrypted.exitStatus, 0) << encrypted.err;
    const std::string cipher = encrypted.out.substr(0, encrypted.out.find('\n'));
    for (const TBareCrCase& row : cases) {
        SCOPED_TRACE(row.file);
        const std::filesystem::path file = folder.Path() / row.file;
        const std::string before = WithCipher(row.before, cipher);
        WriteWhole(file, before);
        const auto set = Run({"set", file.string(), row.first}, "new\n");
        ASSERT_EQ(set.exitStatus, 0) << set.err;
        // Only the first line's value changed: every byte from its line end on is kept.
        const std::string after = ReadWhole(file);
        const std::string rest = before.substr(before.find("\r", before.find('=')));
        ASSERT_GE(after.size(), rest.size());
        EXPECT_EQ(after.substr(after.size() - rest.size()), rest);
        EXPECT_EQ(after.find('\r', after.find('=')), after.size() - rest.size());
        EXPECT_EQ(Run({"get", file.string(), row.first}).out, "new\n");
        const auto last = Run({"get", file.string(), row.last});
        EXPECT_EQ(last.exitStatus, 0) << last.err;
        EXPECT_EQ(last.out, "hello\n");
        // A new entry ends its line as the others do.
        ASSERT_EQ(Run({"set", file.string(), row.added}, "added\n").exitStatus, 0);
        const std::string grown = ReadWhole(file);
        ASSERT_TRUE(grown.starts_with(after)) << grown;
        const std::string line = grown.substr(after.size());
        EXPECT_TRUE(line.starts_with(row.addedLine)) << line;
        EXPECT_TRUE(line.ends_with("\r")) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(Run({"get", file.string(), row.added}).out, "added\n");
    }
}

struct TBlankValueCase {
    const char* file;
    const char* content;
    const char* name;
};

// The blank rule gives the empty text for a blank cipher text without decrypting
// anything: such a value is no cipher text to the settings commands.
TEST_F(WriteFaults, ControlCharacterValuesAreNoCipherTexts) {
    const TBlankValueCase cases[] = {
        {"app.json", "{\"a\": \"\\u0001\\u0002\"}\n", "a"},
        {"app.env", "A=\"\\t\"\nB=\x01\x02\n", "A"},
        {"app.env", "A=\"\\t\"\nB=\x01\x02\n", "B"},
    };
    for (const TBlankValueCase& row : cases) {
        SCOPED_TRACE(std::string(row.file) + " " + row.name);
        const std::filesystem::path file = folder.Path() / row.file;
        WriteWhole(file, row.content);
        const auto recrypt = Run({"recrypt", "--name", row.name, file.string()});
        EXPECT_EQ(recrypt.err.find("moved 1 value"), std::string::npos) << recrypt.err;
        EXPECT_NE(recrypt.err.find("holds no old-format text"), std::string::npos) << recrypt.err;
        EXPECT_EQ(ReadWhole(file), row.content);
        const auto listed = Run({"values", "--name", row.name, file.string()});
        EXPECT_EQ(listed.exitStatus, 0) << listed.err;
        EXPECT_NE(listed.out.find("not a cipher text"), std::string::npos) << listed.out;
        EXPECT_EQ(listed.out.find("legacy"), std::string::npos) << listed.out;
        const auto got = Run({"get", file.string(), row.name});
        EXPECT_NE(got.exitStatus, 0);
        EXPECT_EQ(got.out, "");
        EXPECT_NE(got.err.find("holds no cipher text"), std::string::npos) << got.err;
    }
}

struct TKeyAloneCase {
    const char* content; // db.password with an empty value, then other=1
    const char* written; // how the set line begins
};

// Java reads a key alone, or a key and its separator, as an empty value.
TEST_F(WriteFaults, KeyAlonePropertiesEntryCanBeSet) {
    const TKeyAloneCase cases[] = {
        {"db.password\nother=1\n", "db.password="},
        {"other=1\ndb.password", "db.password="},
        {"db.password \t\nother=1\n", "db.password \t"},
        {"db.password:\nother=1\n", "db.password:"},
        {"db.password=\nother=1\n", "db.password="},
        {"  db.password\r\nother=1\r\n", "  db.password="},
    };
    for (const TKeyAloneCase& row : cases) {
        SCOPED_TRACE(row.content);
        const std::filesystem::path file = folder.Path() / "app.properties";
        WriteWhole(file, row.content);
        const auto set = Run({"set", file.string(), "db.password"}, "s3cret\n");
        ASSERT_EQ(set.exitStatus, 0) << set.err;
        const std::string after = ReadWhole(file);
        EXPECT_NE(after.find(row.written), std::string::npos) << after;
        EXPECT_NE(after.find("other=1"), std::string::npos) << after;
        EXPECT_EQ(Run({"get", file.string(), "db.password"}).out, "s3cret\n");
        EXPECT_EQ(Run({"get", file.string(), "other"}).exitStatus, 1);
    }
}

// A file in a code page is read as such because some byte of it is not UTF-8; a
// rewrite that takes the last such byte away would have the next read take the
// rest as UTF-8 ("\xC2\xBE" is GBK's 戮 and UTF-8's ¾).
TEST_F(WriteFaults, RewriteThatWouldReadAsUtf8IsRefused) {
    environment["TAVOCRYPT_CODEPAGE"] = "CP936";
    const std::filesystem::path file = folder.Path() / "app.env";
    const std::string before = "A=\xD6\xD0\nB=\xC2\xBE\n";
    WriteWhole(file, before);
    const auto set = Run({"set", file.string(), "A"}, "new\n");
    EXPECT_NE(set.exitStatus, 0);
    EXPECT_NE(set.err.find("would be read as UTF-8, not as code page CP936"), std::string::npos)
        << set.err;
    EXPECT_EQ(ReadWhole(file), before);
    // Where another byte keeps it in the code page, the rewrite goes ahead.
    WriteWhole(file, before + "C=\xD6\xD0\n");
    const auto kept = Run({"set", file.string(), "A"}, "new\n");
    EXPECT_EQ(kept.exitStatus, 0) << kept.err;
    EXPECT_EQ(Run({"get", file.string(), "A"}).out, "new\n");
}

#ifndef _WIN32
// A value the edited copy quotes, with a comment right after its closing quote, keeps
// the copy's quotes: the file's bare form would take the comment into the value.
TEST_F(WriteFaults, AnEditedValueQuotedBeforeACommentKeepsItsQuotes) {
    const std::filesystem::path file = folder.Path() / "app.env";
    const auto encrypted = Run({"encrypt"}, "hello");
    ASSERT_EQ(encrypted.exitStatus, 0) << encrypted.err;
    WriteWhole(file, "A=" + encrypted.out);
    for (const char* plain : {"hello", "changed"}) {
        SCOPED_TRACE(plain);
        environment["EDITOR"] = std::string("printf 'A=\"ENCRYPT[") + plain + "]\"#note\\n' >";
        const auto edit = Run({"edit", "--name", "A", file.string()});
        ASSERT_EQ(edit.exitStatus, 0) << edit.err;
        EXPECT_EQ(Run({"get", file.string(), "A"}).out, std::string(plain) + "\n");
        EXPECT_TRUE(ReadWhole(file).ends_with("\"#note\n")) << ReadWhole(file);
    }
}
#endif

#ifndef _WIN32
// The programs that own these files read every entry after the rewrite, the set one
// as a cipher text of what was typed: python-dotenv (docker compose's reading) and
// java.util.Properties, where they are installed (tools/test installs them).
enum class TOwner { PythonDotenv, JavaProperties };

struct TOwnersCase {
    TOwner owner;
    const char* file;
    const char* before;
    const char* set;
    std::vector<std::pair<std::string, std::string>> others; // as the owner reads them
};

constexpr const char* kDotenvReader =
    "import sys\n"
    "from dotenv import dotenv_values\n"
    "for name, value in sorted(dotenv_values(sys.argv[1]).items()):\n"
    "    print(f'{name}={value}')\n";
constexpr const char* kPropertiesReader =
    "import java.io.*;\n"
    "import java.util.*;\n"
    "public class ReadProperties {\n"
    "    public static void main(String[] arguments) throws Exception {\n"
    "        Properties properties = new Properties();\n"
    "        try (InputStream in = new FileInputStream(arguments[0])) { properties.load(in); }\n"
    "        new TreeMap<Object, Object>(properties)\n"
    "            .forEach((name, value) -> System.out.println(ascii(name + \"=\" + value)));\n"
    "    }\n"
    // Beyond ASCII as \\uXXXX, whatever the locale's encoding of the output.
    "    static String ascii(String text) {\n"
    "        StringBuilder out = new StringBuilder();\n"
    "        for (char c : text.toCharArray())\n"
    "            out.append(c < 0x7F ? String.valueOf(c) : String.format(\"\\\\u%04X\", (int) "
    "c));\n"
    "        return out.toString();\n"
    "    }\n"
    "}\n";

TEST_F(WriteFaults, TheFilesOwnProgramsReadEveryEntryAfterTheRewrite) {
    const bool hasDotenv =
        test::RunProcess("/usr/bin/python3", {"-c", "import dotenv"}, {}, {}).exitStatus == 0;
    const bool hasJava = test::RunProcess("/usr/bin/java", {"-version"}, {}, {}).exitStatus == 0;
    if (!hasDotenv || !hasJava)
        GTEST_SKIP() << "needs python3-dotenv and a JDK";
    WriteWhole(folder.Path() / "read_env.py", kDotenvReader);
    WriteWhole(folder.Path() / "ReadProperties.java", kPropertiesReader);
    const TOwnersCase cases[] = {
        {TOwner::PythonDotenv, "app.env", "A=1\rB=2\rC=3\r", "A", {{"B", "2"}, {"C", "3"}}},
        {TOwner::PythonDotenv, "app.env", "A=1\rB=2\r", "D", {{"A", "1"}, {"B", "2"}}},
        {TOwner::JavaProperties,
         "app.properties",
         "a=1\rb=2\rc=3\r",
         "a",
         {{"b", "2"}, {"c", "3"}}},
        {TOwner::JavaProperties,
         "app.properties",
         "db.password\nother=1\n",
         "db.password",
         {{"other", "1"}}},
        {TOwner::JavaProperties,
         "app.properties",
         "other=1\ndb.password:",
         "db.password",
         {{"other", "1"}}},
        // A file that is not UTF-8 is ISO-8859-1 to Java, and stays so; a name beyond
        // it is written in escapes.
        {TOwner::JavaProperties,
         "app.properties",
         "name=M\xFCller\nemoji=\\ud83d\\ude00\n",
         "\xE5\x90\x8D",
         {{"name", "M\\u00FCller"}, {"emoji", "\\uD83D\\uDE00"}}},
        {TOwner::JavaProperties, "app.properties", "name=M\xFCller\n", "name", {}},
    };
    for (const TOwnersCase& row : cases) {
        SCOPED_TRACE(std::string(row.file) + " " + row.before);
        const std::filesystem::path file = folder.Path() / row.file;
        WriteWhole(file, row.before);
        const auto set = Run({"set", file.string(), row.set}, "typed\n");
        ASSERT_EQ(set.exitStatus, 0) << set.err;
        const auto read =
            row.owner == TOwner::PythonDotenv
                ? test::RunProcess("/usr/bin/python3",
                                   {(folder.Path() / "read_env.py").string(), file.string()}, {},
                                   {})
                : test::RunProcess(
                      "/usr/bin/java",
                      {(folder.Path() / "ReadProperties.java").string(), file.string()}, {}, {});
        ASSERT_EQ(read.exitStatus, 0) << read.err;
        std::map<std::string, std::string> found;
        std::istringstream lines(read.out);
        for (std::string line; std::getline(lines, line);)
            found[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        ASSERT_EQ(found.size(), row.others.size() + 1) << read.out;
        for (const auto& [name, value] : row.others)
            EXPECT_EQ(found[name], value) << name;
        // The owner's name, in the reader's escapes.
        const std::string name = row.set == std::string("\xE5\x90\x8D") ? "\\u540D" : row.set;
        EXPECT_EQ(Run({"decrypt"}, found[name] + "\n").out, "typed\n") << read.out;
    }
}
#endif

} // namespace
} // namespace tavo
