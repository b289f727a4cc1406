// tavocrypt-cli as a user runs it: the real binary, its exit status and outputs.
#include "process.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace tavo {
namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::optional<std::string>>;

constexpr const char* kSequentialKey = "000102030405060708090A0B0C0D0E0F";
// A key whose digits cannot turn up by chance in any output.
constexpr const char* kWatchedKey = "5EC12E75A1D0B0E4C3F2A1908172635F";

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

class Cli : public testing::Test {
  protected:
    test::TempFolder folder;
    Environment environment{{"TAVOCRYPT_TEXTKEY", kSequentialKey},
                            {"TAVOCRYPT_KEY_FILE", std::nullopt},
                            {"TAVOCRYPT_CODEPAGE", std::nullopt},
                            {"XDG_CONFIG_HOME", folder.Path().string()}};

    test::ProcessResult Run(const std::vector<std::string>& arguments,
                            const std::string& input = {}) {
        auto result = test::RunProcess(TAVOCRYPT_CLI_PATH, arguments, input, environment,
                                       folder.Path().string());
        for (const std::string& output : {result.out, result.err})
            for (std::string_view key : {kWatchedKey, "5ec12e75a1d0b0e4c3f2a1908172635f"})
                for (std::size_t at = 0; at + 8 <= key.size(); at += 4)
                    EXPECT_EQ(output.find(key.substr(at, 8)), std::string::npos)
                        << "key material in the output of " << arguments.front();
        return result;
    }
    // Leftovers of an output file that was not committed.
    std::vector<std::string> TemporaryFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            if (entry.path().filename().string().find(".tavocrypt-") != std::string::npos)
                names.push_back(entry.path().filename());
        return names;
    }
};

TEST_F(Cli, KnownAnswersInBinaryMode) {
    for (const auto& answer : test::LoadKnownAnswers()) {
        SCOPED_TRACE("known_answers.txt line " + std::to_string(answer.line));
        environment["TAVOCRYPT_TEXTKEY"] =
            test::ToHex({reinterpret_cast<const char*>(answer.key.data()), 16});
        if (answer.kind == "roundtrip") {
            const auto encrypted = Run({"encrypt", "--binary"}, answer.plain);
            EXPECT_EQ(encrypted.exitStatus, 0) << encrypted.err;
            EXPECT_EQ(encrypted.out, answer.cipherText + "\n");
        }
        const auto decrypted = Run({"decrypt", "--binary"}, answer.cipherText + "\n");
        if (answer.kind == "fail") {
            EXPECT_EQ(decrypted.exitStatus, 1);
            EXPECT_EQ(decrypted.out, "");
        } else {
            EXPECT_EQ(decrypted.exitStatus, 0) << decrypted.err;
            EXPECT_EQ(test::ToHex(decrypted.out), test::ToHex(answer.plain));
        }
    }
}

TEST_F(Cli, TextModeConvertsThroughTheCodePageAndDropsOneFinalLineBreak) {
    struct Case {
        std::vector<std::string> options;
        std::string text, cipherText;
    } cases[] = {
        {{}, "hello", "FhnYBUxv4o8="},
        {{}, "hello\n", "FhnYBUxv4o8="},
        {{}, "hello\r\n", "FhnYBUxv4o8="},
        {{}, "中文\n", "qKx6rSNv4o4="}, // CP936 by default
        {{"--code-page", "CP936"}, "中文", "qKx6rSNv4o4="},
        {{"--code-page", "UTF-8"}, "中文", "msQZj7Xo4ow="},
        {{}, "line one\r\nline two\n", "EhXaDAMAjO9zdtgATQrC/gkTtGkjb+KI"},
        {{}, " padded \r\n\n", "XgzVDUcKhqpzdrRpI2/iiA=="}, // only one line break is dropped
        {{}, "", ""},
        {{}, " \n", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> encrypt{"encrypt"}, decrypt{"decrypt"};
        encrypt.insert(encrypt.end(), c.options.begin(), c.options.end());
        decrypt.insert(decrypt.end(), c.options.begin(), c.options.end());
        const auto encrypted = Run(encrypt, c.text);
        EXPECT_EQ(encrypted.exitStatus, 0) << encrypted.err;
        EXPECT_EQ(encrypted.out, c.cipherText + "\n") << c.text;
        const auto decrypted = Run(decrypt, encrypted.out);
        EXPECT_EQ(decrypted.exitStatus, 0) << decrypted.err;
        std::string expected = c.text;
        if (expected.ends_with("\r\n"))
            expected.resize(expected.size() - 2);
        else if (expected.ends_with('\n'))
            expected.pop_back();
        if (c.cipherText.empty())
            expected.clear();
        EXPECT_EQ(decrypted.out, expected + "\n") << c.text;
    }
}

TEST_F(Cli, TakesTheSettingsFileCodePageAndFilesAsInput) {
    folder.Write("tavocrypt/tavocrypt.conf", "CodePage=UTF-8\n");
    const fs::path input = folder.Write("plain.txt", "中文\n");
    for (const std::string& source : {std::string("plain.txt"), input.string()})
        EXPECT_EQ(Run({"encrypt", source}).out, "msQZj7Xo4ow=\n");
    EXPECT_EQ(Run({"encrypt", "-"}, "中文").out, "msQZj7Xo4ow=\n");
}

TEST_F(Cli, EveryFailureHasItsExitStatusAndMessageAndWritesNothing) {
    folder.Write("bad.key", "not a key", 0600);
    folder.Write("open.key", kSequentialKey, 0644);
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int exitStatus;
        std::string message;
    } cases[] = {
        {{}, "", 2, "a command is missing"},
        {{"encode"}, "", 2, "unknown command 'encode'"},
        {{"encrypt", "--kee", "x"}, "", 2, "unknown option '--kee'"},
        {{"encrypt", "-o"}, "", 2, "the option '-o' needs a value"},
        {{"encrypt", "a", "b"}, "", 2, "one input at most"},
        {{"key", "show"}, "", 2, "'key' needs 'new' or 'check'"},
        {{"decrypt"},
         "not a cipher text",
         1,
         "cannot decrypt: Invalid Base64 Character (not a cipher text"},
        {{"decrypt"}, "FhnY BUxv4o8=", 1, "cannot decrypt: Invalid Base64 Character"},
        {{"decrypt"}, "FhnYBUxv4o8", 1, "cannot decrypt: Invalid Base64 Character"},
        {{"decrypt"},
         "Pz73LWYppYM=",
         1,
         "cannot decrypt: Invalid file format (made under another key"},
        {{"decrypt"}, "QUJD", 1, "cannot decrypt: Invalid file format"},
        {{"decrypt"}, "tPwGvbNtTW1Hk2bUjeLpjA==", 1, "Invalid file format"}, // another tool's
        {{"encrypt", "-o", "."}, "x", 1, "cannot write '.': it is a folder"},
        {{"decrypt"}, "gYO0aSNv4og=", 1, "not valid in code page CP936 at byte offset 0"},
        {{"encrypt"},
         "ok \xF0\x9F\x98\x80",
         1,
         "the character U+1F600 at byte offset 3 cannot be represented in code page CP936"},
        {{"encrypt"}, "ok\xFF", 1, "the input is not valid UTF-8 at byte offset 2"},
        {{"encrypt", "missing.txt"}, "", 1, "cannot read 'missing.txt': No such file or directory"},
        {{"encrypt", "--code-page", "NOPE"}, "x", 3, "unknown code page 'NOPE'"},
        {{"encrypt", "--key-file", "bad.key"}, "x", 3, "is malformed"},
        {{"encrypt", "--key-file", "open.key"}, "x", 3, "chmod 600 'open.key'"},
        {{"encrypt", "--key-file", "none.key"}, "x", 3, "does not exist"},
        {{"key", "check", "--key-file", "open.key"}, "", 3, "has mode 0644"},
    };
    for (const auto& c : cases) {
        const auto result = Run(c.arguments, c.input);
        const std::string command = c.arguments.empty() ? "(none)" : c.arguments.front();
        EXPECT_EQ(result.exitStatus, c.exitStatus) << command << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << command << ": " << result.err;
        EXPECT_EQ(result.out, "") << command;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), c.exitStatus == 2 ? 2 : 1)
            << result.err;
    }
}

TEST_F(Cli, WrongKeyIsNamedAsTheLikelyCause) {
    const std::string cipherText = Run({"encrypt"}, "a setting").out;
    environment["TAVOCRYPT_TEXTKEY"] = "0123456789ABCDEF0123456789ABCDEF";
    const auto result = Run({"decrypt"}, cipherText);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("Invalid file format (made under another key"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(Cli, NoKeyAnywhereIsAnErrorThatSaysHowToMakeOne) {
    environment["TAVOCRYPT_TEXTKEY"] = std::nullopt;
    const auto result = Run({"encrypt"}, "x");
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_NE(result.err.find("tavocrypt-cli key new"), std::string::npos) << result.err;
}

TEST_F(Cli, OutputFileIsReplacedWholeOnlyOnSuccess) {
    const fs::path target = folder.Write("result.txt", "keep me", 0640);
    EXPECT_EQ(Run({"decrypt", "-o", "result.txt"}, "Pz73LWYppYM=").exitStatus, 1);
    EXPECT_EQ(ReadFile(target), "keep me");
    EXPECT_EQ(Run({"encrypt", "-o", "result.txt"}, "ok\xFF").exitStatus, 1);
    EXPECT_EQ(ReadFile(target), "keep me");
    EXPECT_TRUE(TemporaryFiles().empty());

    EXPECT_EQ(Run({"encrypt", "--output", "result.txt"}, "hello").exitStatus, 0);
    EXPECT_EQ(ReadFile(target), "FhnYBUxv4o8=\n");
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u); // the replaced file's mode is kept

    EXPECT_EQ(Run({"decrypt", "-o", "plain.txt"}, "FhnYBUxv4o8=").exitStatus, 0);
    EXPECT_EQ(ReadFile(folder.Path() / "plain.txt"), "hello\n");
    ASSERT_EQ(::stat((folder.Path() / "plain.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u); // decrypted text is private
    EXPECT_TRUE(TemporaryFiles().empty());

    const auto result = Run({"encrypt", "-o", "no-such-folder/out.txt"}, "x");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cannot write 'no-such-folder/out.txt'"), std::string::npos);
}

TEST_F(Cli, BinaryFilesMakeTheRoundTripByteForByte) {
    std::string bytes = test::RandomBytes(300000);
    bytes[0] = 'x'; // not blank
    const fs::path input = folder.Write("data.bin", bytes);
    ASSERT_EQ(Run({"encrypt", "--binary", "-o", "data.enc", "data.bin"}).exitStatus, 0);
    ASSERT_EQ(Run({"decrypt", "--binary", "-o", "data.out", "data.enc"}).exitStatus, 0);
    EXPECT_EQ(ReadFile(folder.Path() / "data.out"), bytes);
    const std::string cipherText = ReadFile(folder.Path() / "data.enc");
    EXPECT_EQ(cipherText.size(), 4 * ((8 * (bytes.size() / 8 + 1) + 2) / 3) + 1);
}

TEST_F(Cli, KeyNewMakesAPrivateFileAndNeverOverwritesIt) {
    environment["TAVOCRYPT_TEXTKEY"] = std::nullopt;
    const auto created = Run({"key", "new"});
    EXPECT_EQ(created.exitStatus, 0) << created.err;
    const fs::path keyFile = folder.Path() / "tavocrypt" / "textkey";
    EXPECT_NE(created.out.find(keyFile.string()), std::string::npos) << created.out;
    struct stat status {};
    ASSERT_EQ(::stat(keyFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    const std::string key = ReadFile(keyFile);
    EXPECT_EQ(created.out.find(key.substr(0, 8)), std::string::npos);

    const auto again = Run({"key", "new"});
    EXPECT_EQ(again.exitStatus, 3);
    EXPECT_NE(again.err.find("exists already"), std::string::npos);
    EXPECT_EQ(ReadFile(keyFile), key);

    const auto checked = Run({"key", "check"});
    EXPECT_EQ(checked.exitStatus, 0);
    EXPECT_EQ(checked.out, "the key from key file '" + keyFile.string() + "' is usable\n");
    EXPECT_EQ(Run({"key", "new", "--key-file", "second.key"}).exitStatus, 0);
    EXPECT_TRUE(fs::exists(folder.Path() / "second.key"));
}

TEST_F(Cli, KeyNeverAppearsInAnyOutput) {
    // Run() checks every output for the watched key; this puts it in every source.
    folder.Write("watched.key", std::string(kWatchedKey) + "\n");
    environment["TAVOCRYPT_TEXTKEY"] = kWatchedKey;
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"encrypt"},
                                               {"decrypt"},
                                               {"key", "check"},
                                               {"key", "check", "--key-file", "watched.key"},
                                               {"encrypt", "--key-file", "watched.key"},
                                               {"--help"}}) {
        Run(arguments, "FhnYBUxv4o8=");
    }
    environment["TAVOCRYPT_TEXTKEY"] = std::string(kWatchedKey) + "0"; // malformed
    EXPECT_EQ(Run({"key", "check"}).exitStatus, 3);
}

TEST_F(Cli, AsksOnTheTerminalWithoutEcho) {
    const auto encrypted = test::RunOnTerminal(
        TAVOCRYPT_CLI_PATH, {"encrypt"},
        {{"Text to encrypt: ", "hello"}, {"Text to encrypt (again): ", "hello"}}, environment);
    EXPECT_EQ(encrypted.exitStatus, 0) << encrypted.out;
    EXPECT_NE(encrypted.out.find("FhnYBUxv4o8="), std::string::npos) << encrypted.out;
    EXPECT_EQ(encrypted.out.find("hello"), std::string::npos) << "echoed: " << encrypted.out;

    const auto differing = test::RunOnTerminal(
        TAVOCRYPT_CLI_PATH, {"encrypt"},
        {{"Text to encrypt: ", "hello"}, {"Text to encrypt (again): ", "hallo"}}, environment);
    EXPECT_EQ(differing.exitStatus, 1);
    EXPECT_NE(differing.out.find("the two entries differ"), std::string::npos);

    const auto decrypted = test::RunOnTerminal(TAVOCRYPT_CLI_PATH, {"decrypt"},
                                               {{"Cipher text: ", "FhnYBUxv4o8="}}, environment);
    EXPECT_EQ(decrypted.exitStatus, 0);
    EXPECT_NE(decrypted.out.find("hello"), std::string::npos) << decrypted.out;

    const auto raw =
        test::RunOnTerminal(TAVOCRYPT_CLI_PATH, {"decrypt", "--binary"}, {}, environment);
    EXPECT_EQ(raw.exitStatus, 2);
    EXPECT_NE(raw.out.find("give -o FILE"), std::string::npos) << raw.out;
}

TEST_F(Cli, HelpAndVersion) {
    const auto help = Run({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* part :
         {"encrypt", "decrypt", "key new", "key check", "--key-file", "--code-page", "--binary",
          "--output", "TAVOCRYPT_TEXTKEY", "TAVOCRYPT_KEY_FILE", "Exit status", "Examples"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    EXPECT_EQ(Run({"encrypt", "--help"}).out, help.out);
    EXPECT_EQ(Run({"--version"}).out.rfind("tavocrypt-cli ", 0), 0u);
}

} // namespace
} // namespace tavo
