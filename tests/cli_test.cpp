// SPDX-License-Identifier: MIT
// tavocrypt-cli as a user runs it: the real binary, its exit status and outputs.
#include "cli_fixture.h"

#include "crypt/string_transform.h"
#include "platform/file.h"
#include "platform/wide.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>
#ifdef _WIN32
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test::Environment;
using test::ReadWhole;

// Starts the built program as a child process in a fresh folder and checks its exit status, its
// two outputs and the files it leaves. Cli::Run goes through the fixture and searches both outputs
// for the watched key, while the terminal, shell and signal tests start their processes by other
// helpers and do without that search. The environment map is the state shared within a test: a
// changed entry holds for later runs until it is changed again. Language compares messages in the
// language of the test run, and CliSealing adds an old key file and a way to seal under a chosen
// key.
constexpr const char* kSequentialKey = test::kSequentialKeyHex;
// A key whose digits cannot turn up by chance in any output.
constexpr const char* kWatchedKey = "5EC12E75A1D0B0E4C3F2A1908172635F";
// 4194304 bytes. The tests put one failure just below this size and one beyond it, so the number
// has to agree with the program's own limit.
constexpr std::size_t kHoldBack = 4 << 20; // of standard output, as the help says

#ifndef _WIN32
// What a FIFO's writers send until the last one closes it, or until 10 s pass
// (a program that does not write to the FIFO must not hang the test).
std::string ReadFifo(const fs::path& path) {
    // O_NONBLOCK lets the open return before any writer exists; a blocking open would wait outside
    // the deadline. O_CLOEXEC keeps this reading end out of a child that another thread starts
    // meanwhile.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A failed open leaves a negative descriptor, so the loop is skipped and the caller gets an
    // empty string.
    while (descriptor >= 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{descriptor, POLLIN, 0};
        // The wait is cut into steps of 100 ms so that the deadline is looked at again. Timeouts
        // and interrupted calls both land here.
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        // Data comes before the hang-up test: a writer that has closed may have left bytes in the
        // FIFO, and they are collected first. A count of 0 means that the writers are gone and the
        // FIFO is drained.
        if (count > 0)
            received.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0 || (ready.revents & POLLHUP))
            break;
    }
    if (descriptor >= 0)
        ::close(descriptor);
    return received;
}
#endif

#ifdef _WIN32
// The SID of the current user, of SYSTEM, of the administrators, in buffers of its own.
struct TrustedSids {
    std::string user, system, administrators;
    TrustedSids() {
        user = test::CurrentUserSid();
        system = WellKnown(WinLocalSystemSid);
        administrators = WellKnown(WinBuiltinAdministratorsSid);
    }
    static std::string WellKnown(WELL_KNOWN_SID_TYPE type) {
        // A SID is binary and of varying length. The buffer starts at the largest size, the call
        // puts the real length into size, and the resize cuts the string to it.
        std::string sid(SECURITY_MAX_SID_SIZE, '\0');
        DWORD size = SECURITY_MAX_SID_SIZE;
        ::CreateWellKnownSid(type, nullptr, sid.data(), &size);
        sid.resize(size);
        return sid;
    }
    bool Trusts(PSID sid) const {
        // EqualSid takes pointers that are not const although it only reads, hence the cast.
        for (const std::string* known : {&user, &system, &administrators})
            if (::EqualSid(sid, const_cast<char*>(known->data())))
                return true;
        return false;
    }
};

// The file's access list as the system keeps it, in SDDL, and whether an entry of it
// lets in anyone but the user, the system and the administrators.
struct AccessList {
    std::string sddl;
    // Starts as true so that a list that cannot be read counts as open and the tests fail instead
    // of passing unseen.
    bool othersAllowed = true;
};

AccessList AccessListOf(const fs::path& path) {
    AccessList read;
    PACL list = nullptr;
    // list will point into the memory of this descriptor, so the descriptor may be released only
    // after the loop has looked at the entries.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS)
        return read;
    LPWSTR text = nullptr;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        read.sddl = platform::WideToUtf8(text);
        ::LocalFree(text);
    }
    const TrustedSids trusted;
    read.othersAllowed = list == nullptr; // no list: everyone may do everything
    // A list without entries lets nobody in and leaves the result false, unlike the missing list
    // handled above. The loop goes on after a match, which does no harm because the flag is never
    // set back.
    for (DWORD index = 0; list != nullptr && index < list->AceCount; ++index) {
        void* entry = nullptr;
        // The SID lies inside the entry and begins at SidStart, so the address of that field is
        // the SID. Entries of other types, such as those that deny, leave the result alone.
        if (::GetAce(list, index, &entry) &&
            static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
            !trusted.Trusts(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart))
            read.othersAllowed = true;
    }
    ::LocalFree(descriptor);
    return read;
}

// A folder that everyone may read, as its files inherit (a shared folder): the
// user may do everything, everyone else read.
fs::path MakeSharedFolder(const fs::path& path) {
    fs::create_directory(path);
    const TrustedSids trusted;
    const std::string everyone = TrustedSids::WellKnown(WinWorldSid);
    EXPLICIT_ACCESS_W access[2]{};
    // sids and rights belong together by index: the user gets full access, everyone gets reading
    // and executing.
    const std::string* sids[2] = {&trusted.user, &everyone};
    const DWORD rights[2] = {FILE_ALL_ACCESS, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE};
    for (int i = 0; i < 2; ++i) {
        access[i].grfAccessPermissions = rights[i];
        access[i].grfAccessMode = SET_ACCESS;
        // Makes both entries pass on to files and folders created inside later. Without it a new
        // file would not be offered the open access that the test is about.
        access[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        access[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        // With TRUSTEE_IS_SID the name field carries a pointer to a SID instead of text. It points
        // into trusted and everyone, so both must live until SetEntriesInAclW has built the list.
        access[i].Trustee.ptstrName = reinterpret_cast<LPWSTR>(const_cast<char*>(sids[i]->data()));
    }
    PACL list = nullptr;
    // No earlier list is passed in, so the result holds these two entries alone.
    EXPECT_EQ(::SetEntriesInAclW(2, access, nullptr, &list), static_cast<DWORD>(ERROR_SUCCESS));
    // The PROTECTED flag stops entries of the parent folder from being inherited, so access to the
    // folder does not depend on where the test runs.
    EXPECT_EQ(
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, list, nullptr),
        static_cast<DWORD>(ERROR_SUCCESS));
    ::LocalFree(list);
    return path;
}
#endif

class Cli : public test::CliFixture {
  protected:
    // Every run's outputs are watched for the digits of a key.
    test::ProcessResult Run(const std::vector<std::string>& arguments,
                            const std::string& input = {}) {
        // This Run hides the fixture's, which is not virtual. The qualified name is what keeps the
        // call from recursing.
        auto result = CliFixture::Run(arguments, input);
        for (const std::string& output : {result.out, result.err})
            test::ExpectNoKeyMaterial(output, kWatchedKey);
        return result;
    }
    // Leftovers of an output file that was not committed.
    std::vector<std::string> TemporaryFiles() {
        // Looks at names directly in the test's folder and not in its subfolders, so it can vouch
        // only for outputs written there.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            if (entry.path().filename().string().find(".tavocrypt-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(Cli, KnownAnswersInBinaryMode) {
    for (const auto& answer : test::LoadKnownAnswers()) {
        SCOPED_TRACE("known_answers.txt line " + std::to_string(answer.line));
        // Each answer brings its own key, so the variable is set again for every round, in the
        // hexadecimal form the program expects.
        environment["TAVOCRYPT_TEXTKEY"] =
            test::ToHex({reinterpret_cast<const char*>(answer.key.data()), 16});
        // Only answers marked "roundtrip" are also encrypted. The other kinds are given to decrypt
        // alone.
        if (answer.kind == "roundtrip") {
            const auto encrypted = Run({"encrypt", "--binary"}, answer.plain);
            EXPECT_EQ(encrypted.exitStatus, 0) << encrypted.err;
            EXPECT_EQ(encrypted.out, answer.cipherText + "\n");
        }
        // The line break at the end of the cipher text must be accepted, since encrypt writes one
        // itself.
        const auto decrypted = Run({"decrypt", "--binary"}, answer.cipherText + "\n");
        if (answer.kind == "fail") {
            EXPECT_EQ(decrypted.exitStatus, 1);
            EXPECT_EQ(decrypted.out, "");
        } else {
            EXPECT_EQ(decrypted.exitStatus, 0) << decrypted.err;
            // Compared in hexadecimal so that a difference in binary bytes can be read in the
            // failure message.
            EXPECT_EQ(test::ToHex(decrypted.outBytes), test::ToHex(answer.plain));
        }
    }
}

TEST_F(Cli, TextModeConvertsThroughTheCodePageAndDropsOneFinalLineBreak) {
    // text and decrypted differ because encrypt drops one final line break and decrypt adds one.
    // "hello", "hello\n" and "hello\r\n" thus share a cipher text and all come back as "hello\n",
    // while " padded \r\n\n" loses just its last break and gets it back.
    struct Case {
        std::vector<std::string> options;
        std::string text, cipherText, decrypted;
    } cases[] = {
        {{}, "hello", "FhnYBUxv4o8=", "hello\n"},
        {{}, "hello\n", "FhnYBUxv4o8=", "hello\n"},
        {{}, "hello\r\n", "FhnYBUxv4o8=", "hello\n"},
        {{}, "中文\n", "qKx6rSNv4o4=", "中文\n"}, // CP936 by default
        {{"--code-page", "CP936"}, "中文", "qKx6rSNv4o4=", "中文\n"},
        {{"--code-page", "UTF-8"}, "中文", "msQZj7Xo4ow=", "中文\n"},
        {{},
         "line one\r\nline two\n",
         "EhXaDAMAjO9zdtgATQrC/gkTtGkjb+KI",
         "line one\r\nline two\n"},
        {{}, " padded \r\n\n", "XgzVDUcKhqpzdrRpI2/iiA==", " padded \r\n\n"}, // one break dropped
        {{}, "", "", "\n"},
        {{}, " \n", "", "\n"}, // a blank text encrypts to nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both commands get the same options, since a text has to be read in the code page it was
        // made in.
        std::vector<std::string> encrypt{"encrypt"}, decrypt{"decrypt"};
        encrypt.insert(encrypt.end(), c.options.begin(), c.options.end());
        decrypt.insert(decrypt.end(), c.options.begin(), c.options.end());
        const auto encrypted = Run(encrypt, c.text);
        EXPECT_EQ(encrypted.exitStatus, 0) << encrypted.err;
        EXPECT_EQ(encrypted.out, c.cipherText + "\n");
        // The output of encrypt goes into decrypt unchanged, line break included. For the blank
        // texts that is a lone line break, which has to be accepted as an empty cipher text.
        const auto decrypted = Run(decrypt, encrypted.out);
        EXPECT_EQ(decrypted.exitStatus, 0) << decrypted.err;
        EXPECT_EQ(decrypted.out, test::AsTextReads(c.decrypted));
    }
}

TEST_F(Cli, TakesTheSettingsFileCodePageAndFilesAsInput) {
    // The fixture names the test's folder as the configuration folder, so this is the settings
    // file the program finds. The default CP936 would give qKx6rSNv4o4=, so the value expected
    // below shows that the setting was used.
    folder.Write("tavocrypt/tavocrypt.conf", "CodePage=UTF-8\n");
    const fs::path input = folder.Write("plain.txt", "中文\n");
    // The bare name is found because the test's folder is also the working folder. The full path
    // has to give the same result.
    for (const std::string& source : {std::string("plain.txt"), input.string()})
        EXPECT_EQ(Run({"encrypt", source}).out, "msQZj7Xo4ow=\n");
    EXPECT_EQ(Run({"encrypt", "-"}, "中文").out, "msQZj7Xo4ow=\n");
}

TEST_F(Cli, EveryFailureHasItsExitStatusAndMessageAndWritesNothing) {
    // Each file has one thing wrong: bad.key is private but holds no key, open.key holds a good
    // key but others may read it. The refusals below can therefore be told apart.
    folder.Write("bad.key", "not a key", 0600);
    folder.Write("open.key", kSequentialKey, 0644);
    // The statuses follow a rule: 2 for a mistake in the command line, 1 for input that cannot be
    // processed or a file that cannot be read or written, 3 for keys, code pages and other
    // settings.
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int exitStatus;
        std::string message;
    } cases[] = {
        {{}, "", 2, "a command is missing"},
        {{"encode"}, "", 2, "unknown command 'encode'"},
        {{"encrypt", "--kee", "x"}, "", 2, "unknown option '--kee'"},
        {{"encrypt", "-q"}, "", 2, "unknown option '-q'"},
        {{"encrypt", "-o"}, "", 2, "the option '-o' needs a value"},
        {{"encrypt", "--output"}, "", 2, "the option '--output' needs a value"},
        {{"encrypt", "--binary=yes"}, "", 2, "the option '--binary' takes no value"},
        {{"encrypt", "-o", ""}, "", 2, "the option '-o' needs a value, not an empty one"},
        {{"key", "new", "--code-page", "CP936"},
         "",
         2,
         "the option '--code-page' is not for 'key new'"},
        {{"key", "check", "extra"}, "", 2, "unexpected 'extra' after 'key check'"},
        {{"encrypt", "--", "-x"},
         "",
         1,
         "cannot read " + test::Named("-x")}, // "--" ends the options
        {{"encrypt", "a", "b"}, "", 2, "one input at most"},
        {{"key", "show"}, "", 2, "'key' needs 'new', 'check', 'rotate', 'list' or 'retire'"},
        {{"encrpyt"}, "", 2, "unknown command 'encrpyt'; did you mean 'encrypt'?"},
        {{"key", "rotat"}, "", 2, "unknown command 'key rotat'; did you mean 'key rotate'?"},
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
        {{"encrypt", "-o", "."}, "x", 1, "cannot write " + test::Named(".") + ": it is a folder"},
        {{"decrypt"}, "gYO0aSNv4og=", 1, "not valid in code page CP936 at byte offset 0"},
        {{"encrypt"},
         "ok \xF0\x9F\x98\x80",
         1,
         "the character U+1F600 at byte offset 3 cannot be represented in code page CP936"},
#ifdef _WIN32 // Windows' own encodings are read unless --utf8 says UTF-8
        {{"encrypt", "--utf8"},
         "ok\xFF",
         1,
         "the input is not valid UTF-8 at byte offset 2 (the input is read as UTF-8 where it "
         "begins with UTF-8's byte-order mark, --utf8 is given or it comes in code page UTF-8; "
         "--binary takes its bytes as they are"},
#else
        {{"encrypt"},
         "ok\xFF",
         1,
         "the input is not valid UTF-8 at byte offset 2 (in text mode the input is UTF-8; "
         "--binary takes its bytes as they are"},
#endif
        {{"encrypt", "missing.txt"},
         "",
         1,
         "cannot read " + test::Named("missing.txt") + ": No such file or directory"},
        {{"encrypt", "--code-page", "NOPE"}, "x", 3, "unknown code page 'NOPE'"},
        {{"encrypt", "--key-file", "bad.key"}, "x", 3, "is malformed"},
#ifdef _WIN32
        {{"encrypt", "--key-file", "open.key"}, "x", 3, "/inheritance:r /grant:r"},
        {{"key", "check", "--key-file", "open.key"}, "", 3, "lets in more than you"},
#else
        {{"encrypt", "--key-file", "open.key"}, "x", 3, "chmod 600 'open.key'"},
        {{"key", "check", "--key-file", "open.key"}, "", 3, "has mode 0644"},
#endif
        {{"encrypt", "--key-file", "none.key"}, "x", 3, "does not exist"},
    };
    for (const auto& c : cases) {
        const auto result = Run(c.arguments, c.input);
        // front() on an empty list is undefined, and the first case has no arguments.
        const std::string command = c.arguments.empty() ? "(none)" : c.arguments.front();
        EXPECT_EQ(result.exitStatus, c.exitStatus) << command << ": " << result.err;
        // Only a part of the message is searched for, so a case stands although more text follows
        // it.
        EXPECT_NE(result.err.find(c.message), std::string::npos) << command << ": " << result.err;
        EXPECT_EQ(result.out, "") << command;
        // A command-line mistake takes two lines, the message and the pointer to --help. Other
        // failures take exactly one.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), c.exitStatus == 2 ? 2 : 1)
            << result.err;
    }
}

TEST_F(Cli, WrongKeyIsNamedAsTheLikelyCause) {
    const std::string cipherText = Run({"encrypt"}, "a setting").out;
    // The text carries no mark of the key it was made under, so the program can offer another key
    // only as the likely cause. Compare the sealed format, which gives the key id.
    environment["TAVOCRYPT_TEXTKEY"] = "0123456789ABCDEF0123456789ABCDEF";
    const auto result = Run({"decrypt"}, cipherText);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("Invalid file format (made under another key"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
}

// The completions' hidden word: a settings file's entry names without a key, and
// nothing at all on any failure.
TEST_F(Cli, CompletionsListEntryNamesWithoutAKey) {
    environment["TAVOCRYPT_TEXTKEY"] = std::nullopt;
    // The section and its user entry occur twice, yet database.user is listed once. Values are
    // stored both encrypted and plain, and neither kind appears in the list.
    folder.Write("app.ini", "[database]\nPassword = FhnYBUxv4o8=\nuser = admin\n[database]\n"
                            "user = again\n");
    folder.Write("broken.json", "{\"a\": ");
    const auto listed = Run({"__complete-names", "app.ini"});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_EQ(listed.out, "database.Password\ndatabase.user\n");
    EXPECT_EQ(Run({"__complete-names", "--syntax", "lines", "app.ini"}).exitStatus, 0);
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"__complete-names", "missing.ini"},
                                               {"__complete-names", "broken.json"},
                                               {"__complete-names"}}) {
        const auto result = Run(words);
        // A failure shows in the exit status alone. Text on either output could end up in the line
        // the user is completing.
        EXPECT_NE(result.exitStatus, 0) << words.back();
        EXPECT_EQ(result.out, "") << words.back();
        EXPECT_EQ(result.err, "") << words.back();
    }
}

TEST_F(Cli, NoKeyAnywhereIsAnErrorThatSaysHowToMakeOne) {
    // An entry without a value takes the variable away. The configuration folder is new and holds
    // no key file, so no source of a key is left.
    environment["TAVOCRYPT_TEXTKEY"] = std::nullopt;
    const auto result = Run({"encrypt"}, "x");
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_NE(result.err.find("tavocrypt-cli key new"), std::string::npos) << result.err;
}

TEST_F(Cli, OutputFileIsReplacedWholeOnlyOnSuccess) {
    // 0640 differs from the 0600 expected for new decrypted files, so a mode that was kept can be
    // told from one that was freshly given.
    const fs::path target = folder.Write("result.txt", "keep me", 0640);
    EXPECT_EQ(Run({"decrypt", "-o", "result.txt"}, "Pz73LWYppYM=").exitStatus, 1);
    EXPECT_EQ(ReadWhole(target), "keep me");
    // This input fails at its last byte, after the program has begun to read it, and the old
    // content must survive that as well.
    EXPECT_EQ(Run({"encrypt", "-o", "result.txt"}, "ok\xFF").exitStatus, 1);
    EXPECT_EQ(ReadWhole(target), "keep me");
    EXPECT_TRUE(TemporaryFiles().empty());

    EXPECT_EQ(Run({"encrypt", "--output", "result.txt"}, "hello").exitStatus, 0);
    EXPECT_EQ(ReadWhole(target), test::Line("FhnYBUxv4o8="));
#ifndef _WIN32 // Windows keeps access lists, not modes
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u); // the replaced file's mode is kept
#endif

    EXPECT_EQ(Run({"decrypt", "-o", "plain.txt"}, "FhnYBUxv4o8=").exitStatus, 0);
    EXPECT_EQ(ReadWhole(folder.Path() / "plain.txt"), test::Line("hello"));
#ifndef _WIN32
    ASSERT_EQ(::stat((folder.Path() / "plain.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u); // decrypted text is private
#endif
    // A successful run must not leave its temporary file behind either.
    EXPECT_TRUE(TemporaryFiles().empty());

    // A missing folder is a failure to write, status 1, and the message repeats the path as it was
    // given.
    const auto result = Run({"encrypt", "-o", "no-such-folder/out.txt"}, "x");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cannot write " + test::Named("no-such-folder/out.txt")),
              std::string::npos);
}

#ifdef _WIN32
// Decrypted text is private also in a folder that everyone may read: the new file's
// own access list lets in the user alone (and the system), whatever the folder
// passes on; an encrypted output keeps the list it gets today, the same.
TEST_F(Cli, NewOutputFilesLetInTheUserAloneInASharedFolder) {
    const fs::path shared = MakeSharedFolder(folder.Path() / "shared");
    // Checks the starting point: if the folder were not open to others, the expectations on the
    // files below would hold without proving anything.
    ASSERT_TRUE(AccessListOf(shared).othersAllowed) << AccessListOf(shared).sddl;
    // The length of 8 counts the two control bytes and the six characters of " bytes".
    folder.Write("data.bin", std::string("\x01\x02 bytes", 8));
    // Prepares the input of the second case, which decrypts in binary mode.
    ASSERT_EQ(Run({"encrypt", "--binary", "-o", "data.enc", "data.bin"}).exitStatus, 0);
    const struct {
        std::vector<std::string> arguments;
        std::string input, output;
    } cases[] = {
        {{"decrypt", "-o", "shared/plain.txt"}, "FhnYBUxv4o8=", "plain.txt"},
        {{"decrypt", "--binary", "-o", "shared/plain.bin", "data.enc"}, "", "plain.bin"},
        {{"encrypt", "-o", "shared/cipher.txt"}, "hello", "cipher.txt"},
    };
    for (const auto& c : cases) {
        const auto result = Run(c.arguments, c.input);
        ASSERT_EQ(result.exitStatus, 0) << c.output << ": " << result.err;
        const AccessList list = AccessListOf(shared / c.output);
        EXPECT_FALSE(list.othersAllowed) << c.output << ": " << list.sddl;
        // sddl stays empty when the list could not be read or put into words, so this shows that
        // there was a list to judge.
        EXPECT_NE(list.sddl, "") << c.output;
    }
}
#endif

TEST_F(Cli, BinaryFilesMakeTheRoundTripByteForByte) {
    std::string bytes = test::RandomBytes(300000);
    bytes[0] = 'x'; // not blank
    const fs::path input = folder.Write("data.bin", bytes);
    ASSERT_EQ(Run({"encrypt", "--binary", "-o", "data.enc", "data.bin"}).exitStatus, 0);
    ASSERT_EQ(Run({"decrypt", "--binary", "-o", "data.out", "data.enc"}).exitStatus, 0);
    EXPECT_EQ(ReadWhole(folder.Path() / "data.out"), bytes);
    const std::string cipherText = ReadWhole(folder.Path() / "data.enc");
    // The plain bytes are filled up to whole blocks of 8 with at least one byte added: 300000
    // bytes become 37501 blocks or 300008 bytes, which is 100003 groups and 400012 characters,
    // plus the line break.
    EXPECT_EQ(cipherText.size(),
              4 * ((8 * (bytes.size() / 8 + 1) + 2) / 3) + test::kLineBreak.size());
}

// Names in any script, in arguments and as files, and binary bytes through the
// standard streams as they are (no CR LF made of LF on Windows).
TEST_F(Cli, UnicodeFileNamesAndStandardStreamsPassBytesUnchanged) {
    const std::string name = "设置 ünï.txt";
    folder.Write(name, "FhnYBUxv4o8=\n");
    const auto decrypted = Run({"decrypt", "-o", "明文 ✓.txt", name});
    ASSERT_EQ(decrypted.exitStatus, 0) << decrypted.err;
    // PathFromText turns the UTF-8 name into a path of the system. On Windows a path made straight
    // from a narrow string would be read in the system's code page.
    EXPECT_EQ(ReadWhole(folder.Path() / platform::PathFromText("明文 ✓.txt")), test::Line("hello"));
    const auto missing = Run({"decrypt", "没有.txt"});
    EXPECT_NE(missing.err.find("cannot read " + test::Named("没有.txt")), std::string::npos)
        << missing.err;

    // Holds a bare LF as well as CR LF, so a translation in either direction would change the
    // bytes.
    const std::string lines = "one\ntwo\r\nthree\n";
    const auto encrypted = Run({"encrypt", "--binary"}, lines);
    ASSERT_EQ(encrypted.exitStatus, 0) << encrypted.err;
    EXPECT_TRUE(encrypted.outBytes.ends_with("=" + test::Line(""))) << "the system's line break";
    // The cipher text is passed on as raw bytes with the system's line break, which decrypt has to
    // accept before it gives back the same bytes.
    EXPECT_EQ(Run({"decrypt", "--binary"}, encrypted.outBytes).outBytes, lines);
}

#ifndef _WIN32 // a terminal, signals, FIFOs, devices, links or modes of Linux
TEST_F(Cli, KeyNewMakesAPrivateFileAndNeverOverwritesIt) {
    // Without the variable the key file is the only source, so the key check further down has to
    // report that file.
    environment["TAVOCRYPT_TEXTKEY"] = std::nullopt;
    const auto created = Run({"key", "new"});
    EXPECT_EQ(created.exitStatus, 0) << created.err;
    // The test makes no tavocrypt folder, so key new has to create the folder as well as the file.
    const fs::path keyFile = folder.Path() / "tavocrypt" / "textkey";
    EXPECT_NE(created.out.find(keyFile.string()), std::string::npos) << created.out;
    struct stat status {};
    ASSERT_EQ(::stat(keyFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    const std::string key = ReadWhole(keyFile);
    // Searching for the first 8 digits also finds a key that was printed only in part.
    EXPECT_EQ(created.out.find(key.substr(0, 8)), std::string::npos);

    const auto again = Run({"key", "new"});
    EXPECT_EQ(again.exitStatus, 3);
    EXPECT_NE(again.err.find("exists already"), std::string::npos);
    // The refused second run must leave the first key as it was, because texts made under it could
    // not be read otherwise.
    EXPECT_EQ(ReadWhole(keyFile), key);

    const auto checked = Run({"key", "check"});
    EXPECT_EQ(checked.exitStatus, 0);
    // rfind with position 0 can match only at the start, so a result of 0 means that the output
    // begins with this text. The same form is used throughout.
    EXPECT_EQ(checked.out.rfind(
                  "the key from key file '" + keyFile.string() + "' is usable; its key id is ", 0),
              0u)
        << checked.out;
    EXPECT_EQ(Run({"key", "new", "--key-file", "second.key"}).exitStatus, 0);
    EXPECT_TRUE(fs::exists(folder.Path() / "second.key"));
}
#endif

TEST_F(Cli, KeyNeverAppearsInAnyOutput) {
    // Run() checks every output for the watched key; this puts it in every source.
    folder.Write("watched.key", std::string(kWatchedKey) + "\n");
    environment["TAVOCRYPT_TEXTKEY"] = kWatchedKey;
    // The list covers both sources of the key and commands that do and do not use it. The results
    // are dropped, since the search happens inside Run.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"encrypt"},
                                               {"decrypt"},
                                               {"key", "check"},
                                               {"key", "check", "--key-file", "watched.key"},
                                               {"encrypt", "--key-file", "watched.key"},
                                               {"--help"}}) {
        Run(arguments, "FhnYBUxv4o8=");
    }
    // 33 digits are one too many. The message about the malformed value must not quote it, which
    // Run checks by looking for the 32 watched digits.
    environment["TAVOCRYPT_TEXTKEY"] = std::string(kWatchedKey) + "0"; // malformed
    EXPECT_EQ(Run({"key", "check"}).exitStatus, 3);
}

#ifndef _WIN32 // a terminal, signals, FIFOs, devices, links or modes of Linux
TEST_F(Cli, AsksOnTheTerminalWithoutEcho) {
    // Each pair is a prompt to wait for and the line to type then. The text is asked for twice
    // because the user cannot see what was typed.
    const auto encrypted = test::RunOnTerminal(
        TAVOCRYPT_CLI_PATH, {"encrypt"},
        {{"Text to encrypt: ", "hello"}, {"Text to encrypt (again): ", "hello"}}, environment);
    EXPECT_EQ(encrypted.exitStatus, 0) << encrypted.out;
    EXPECT_NE(encrypted.out.find("FhnYBUxv4o8="), std::string::npos) << encrypted.out;
    // What the terminal echoes would be part of the captured output, so the typed word must not
    // occur in it.
    EXPECT_EQ(encrypted.out.find("hello"), std::string::npos) << "echoed: " << encrypted.out;

    const auto differing = test::RunOnTerminal(
        TAVOCRYPT_CLI_PATH, {"encrypt"},
        {{"Text to encrypt: ", "hello"}, {"Text to encrypt (again): ", "hallo"}}, environment);
    EXPECT_EQ(differing.exitStatus, 1);
    EXPECT_NE(differing.out.find("the two entries differ"), std::string::npos);

    // A cipher text is asked for once. Here the plain text does appear, because it is the result
    // and not an echo.
    const auto decrypted = test::RunOnTerminal(TAVOCRYPT_CLI_PATH, {"decrypt"},
                                               {{"Cipher text: ", "FhnYBUxv4o8="}}, environment);
    EXPECT_EQ(decrypted.exitStatus, 0);
    EXPECT_NE(decrypted.out.find("hello"), std::string::npos) << decrypted.out;

    // No prompt is expected: raw bytes are not written to a terminal, and the command is refused
    // as a usage mistake before it asks for anything.
    const auto raw =
        test::RunOnTerminal(TAVOCRYPT_CLI_PATH, {"decrypt", "--binary"}, {}, environment);
    EXPECT_EQ(raw.exitStatus, 2);
    EXPECT_NE(raw.out.find("give -o FILE"), std::string::npos) << raw.out;
}
#endif

TEST_F(Cli, HelpAndVersion) {
    const auto help = Run({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* part :
         {"encrypt", "decrypt", "key new", "key check", "--key-file", "--code-page", "--binary",
          "--output", "TAVOCRYPT_TEXTKEY", "TAVOCRYPT_KEY_FILE", "Exit status", "Examples"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    // --help after a command prints the same text as on its own and does not wait for input.
    EXPECT_EQ(Run({"encrypt", "--help"}).out, help.out);
    EXPECT_EQ(Run({"--version"}).out.rfind("tavocrypt-cli ", 0), 0u);
}

// The help and key new speak as the system does: its folders and variables, its
// shell's quoting and examples, its files' access in its own words.
TEST_F(Cli, HelpAndKeyNewSpeakAsTheSystemDoes) {
    environment["TAVOCRYPT_TEXTKEY"] = std::nullopt;
    // The blank in the folder's name makes the quoting of paths visible in the messages.
    const fs::path home = folder.Path() / "app data";
    fs::create_directory(home);
    environment[test::kConfigHomeVariable] = home.string();
    const auto created = Run({"key", "new"});
    ASSERT_EQ(created.exitStatus, 0) << created.err;
    const std::string keyFile = (home / "tavocrypt" / "textkey").string();
    // The path has a blank and does not exist, so the answer includes a command to create the key,
    // with the path inside it.
    const auto missing = Run({"encrypt", "--key-file", "my keys/none.key"}, "x");
    const auto help = Run({"--help"});
    ASSERT_EQ(help.exitStatus, 0);
    EXPECT_EQ(Run({"key", "new", "--help"}).out, help.out);
    // The three outputs are searched as one text: a wanted phrase may stand in any of them, an
    // unwanted one must be missing from all of them.
    const std::string said = help.out + created.out + missing.err;
    struct {
        std::vector<std::string> present, absent;
    } const expected =
#ifdef _WIN32
        {{"the key file %APPDATA%\\tavocrypt\\textkey.", "open to its owner alone",
          "%VISUAL% or %EDITOR%", "  echo db password| tavocrypt-cli encrypt\n",
          "  tavocrypt-cli exec app.env -- start-server.cmd\n", "--name \"db.*\"",
          "created the key file \"" + keyFile + "\" (open to you alone)\n",
          "create one with: tavocrypt-cli key new --key-file \"my keys/none.key\""},
         {"XDG_CONFIG_HOME", "~/.config", "$VISUAL", "printf", "./start-server", "'db.*'", "/etc/",
          "0600", "'" + keyFile, "'my keys"}};
#else
        {{"the key file $XDG_CONFIG_HOME/tavocrypt/textkey\n(~/.config/tavocrypt/textkey).",
          "  printf '%s\\n' 'db password' | tavocrypt-cli encrypt\n",
          "  tavocrypt-cli exec app.env -- ./start-server\n", "$VISUAL or $EDITOR",
          "created the key file '" + keyFile + "' (mode 0600)\n",
          "create one with 'tavocrypt-cli key new --key-file my keys/none.key'"},
         {"%APPDATA%", "start-server.cmd", "open to you alone"}};
#endif
    for (const std::string& part : expected.present)
        EXPECT_NE(said.find(part), std::string::npos) << part << "\nin:\n" << said;
    // These phrases belong to the other system, so finding one means that wording for the wrong
    // platform was printed.
    for (const std::string& part : expected.absent)
        EXPECT_EQ(said.find(part), std::string::npos) << part << "\nin:\n" << said;
}

// What a user reads first, in the test's language: ctest runs these in English and
// in Chinese (LANGUAGE). The core's own message stands as it is in both.
class Language : public Cli {
  protected:
    static std::string In(const std::string& english, const std::string& chinese) {
        const char* language = std::getenv("LANGUAGE");
        // The null test comes first because a string_view must not be made from a null pointer. An
        // unset LANGUAGE means English, and zh with any ending, such as zh_CN, means Chinese.
        return language != nullptr && std::string_view(language).starts_with("zh") ? chinese
                                                                                   : english;
    }
};

TEST_F(Language, UsageErrorsFailuresAndHelp) {
    auto result = Run({"encrypt", "--kee"});
    EXPECT_EQ(result.exitStatus, 2);
    // Whole outputs are compared here, not parts, so a change of wording has to be made in both
    // languages at once.
    EXPECT_EQ(result.err, In("tavocrypt-cli: unknown option '--kee'\nTry 'tavocrypt-cli --help' "
                             "for more information.\n",
                             "tavocrypt-cli: 未知的选项 '--kee'\n运行 'tavocrypt-cli --help' "
                             "查看更多信息。\n"));

    folder.Write("bad.key", "not a key\n", 0600);
    // The variable is taken away so that the key file named by the option is the only key in play.
    environment["TAVOCRYPT_TEXTKEY"] = std::nullopt;
    result = Run({"encrypt", "--key-file", "bad.key"}, "x");
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.err,
              In("tavocrypt-cli: the key file " + test::Named("bad.key") +
                     " (given by --key-file) is malformed: it must "
                     "hold exactly 32 hexadecimal digits (the 16-byte key) and at most one line "
                     "break\n",
                 "tavocrypt-cli: 密钥文件 " + test::Named("bad.key") +
                     "（由 --key-file 给出）格式错误：它必须正好包含 32 "
                     "位十六进制数字（16 字节的密钥），最多再加一个换行\n"));

    environment["TAVOCRYPT_TEXTKEY"] = kSequentialKey;
    result = Run({"decrypt"}, "not base64\n");
    EXPECT_EQ(result.exitStatus, 1);
    // The output has to match to the last character. The words from the core stay English within
    // the Chinese sentence, while the explanation around them is translated.
    EXPECT_EQ(result.err,
              In("tavocrypt-cli: cannot decrypt: Invalid Base64 Character (not a cipher text of "
                 "tavocrypt: a character outside Base64, white space inside it, or cut short)\n",
                 "tavocrypt-cli: 无法解密：Invalid Base64 Character（不是 tavocrypt 的密文：含有 "
                 "Base64 以外的字符、中间有空白，或者被截断）\n"));

    result = Run({"--help"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out.rfind(In("Usage:\n", "用法：\n"), 0), 0u) << result.out;
    for (const std::string& part :
         {In("Exit status:", "退出状态："), In("read the key from FILE", "从 FILE 读取密钥"),
          std::string("  tavocrypt-cli key new [--key-file FILE]    ")})
        EXPECT_NE(result.out.find(part), std::string::npos) << part;
}

// What a user meets setting the key up: a key variable with a blank at its end (as
// cmd's 'set NAME=KEY &&' leaves one) is refused for that blank, a missing key file
// is named, and a command exec cannot start is explained in the user's language.
TEST_F(Language, KeyMistakesAndCommandsThatCannotStartAreNamed) {
    // All 32 digits are right and only the blank after them is wrong, so the message can name
    // precisely that.
    environment["TAVOCRYPT_TEXTKEY"] = std::string(kSequentialKey) + " ";
    auto result = Run({"encrypt"}, "x");
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.err,
              In("tavocrypt-cli: the environment variable TAVOCRYPT_TEXTKEY is malformed: its 32 "
                 "hexadecimal digits are followed by a blank (a space or a tab), which a key "
                 "never holds; set it without the blank (in cmd, 'set TAVOCRYPT_TEXTKEY=KEY && "
                 "...' keeps the space before '&&': write 'set \"TAVOCRYPT_TEXTKEY=KEY\" && "
                 "...')\n",
                 "tavocrypt-cli: 环境变量 TAVOCRYPT_TEXTKEY 格式错误：它的 32 位十六进制数字后面"
                 "跟着空白（空格或制表符），而密钥从不含空白；请去掉空白再设置（在 cmd 中，'set "
                 "TAVOCRYPT_TEXTKEY=KEY && ...' 会保留 '&&' 前的空格：请写成 'set "
                 "\"TAVOCRYPT_TEXTKEY=KEY\" && ...'）\n"));
    environment["TAVOCRYPT_TEXTKEY"] = "0123";
    // A key that is merely too short must not be explained by a blank it does not have.
    EXPECT_EQ(Run({"encrypt"}, "x").err.find("blank"), std::string::npos);

    environment["TAVOCRYPT_TEXTKEY"] = std::nullopt;
    result = Run({"encrypt"}, "x");
    EXPECT_EQ(result.exitStatus, 3);
    // The path's closing quote, as the system's shell takes it.
    const std::string quote = test::Named("").substr(1);
    // Only the end of the path is matched, its file name and closing quote, so the expectation
    // does not depend on the folder in front.
    EXPECT_NE(
        result.err.find(In("textkey" + quote + " does not exist", "textkey" + quote + " 不存在")),
        std::string::npos)
        << result.err;

    environment["TAVOCRYPT_TEXTKEY"] = kSequentialKey;
    folder.Write("app.env", "A=1\n");
    result = Run({"exec", "app.env", "--", "nosuchprogram"});
    // 127 is the status a shell gives for a command it cannot find, so exec looks the same to a
    // calling script.
    EXPECT_EQ(result.exitStatus, 127);
    EXPECT_EQ(result.err.rfind(In("tavocrypt-cli: cannot run 'nosuchprogram': ",
                                  "tavocrypt-cli: 无法运行 'nosuchprogram'："),
                               0),
              0u)
        << result.err;
#ifdef _WIN32 // the system's own words, in the language of the rest
    // In is used here just to learn the language of the run. In Chinese the reason must not be
    // given in English.
    if (In("en", "zh") == "zh") {
        EXPECT_EQ(result.err.find("No such file"), std::string::npos) << result.err;
    }
#endif
}

// Texts are bytes in the code page of the program that made them: a text made as
// UTF-8 and read in CP936 is noted, with the option that reads it as UTF-8, and key
// check says which code page is in effect.
TEST_F(Language, ATextMadeAsUtf8IsNotedWhenTheCodePageReadsItOtherwise) {
    // Set although CP936 is the default, so that key check has a variable to name as the source.
    environment["TAVOCRYPT_CODEPAGE"] = "CP936";
    // C3 A9 is one letter in UTF-8, but the same two bytes are also one valid character in CP936.
    // The text can be read both ways, with different results.
    const std::string madeAsUtf8 = Run({"encrypt", "--code-page", "UTF-8"}, "caf\xC3\xA9\n").out;
    const std::string madeInCp936 = Run({"encrypt"}, "\xE4\xB8\xAD\xE6\x96\x87\n").out; // 中文
    const std::string madeAsAscii = Run({"encrypt"}, "plain ascii\n").out;
    const std::string note =
        In("tavocrypt-cli: note: the text was read in code page CP936; its bytes are UTF-8 as "
           "well, which reads differently: if a program made it as UTF-8, '--code-page UTF-8' "
           "reads it so (or CodePage=UTF-8 in tavocrypt.conf)\n",
           "tavocrypt-cli: 注意：文本是按代码页 CP936 读取的；它的字节同时也是 UTF-8，按 UTF-8 "
           "读来内容不同：如果它是程序按 UTF-8 生成的，请用 '--code-page UTF-8' 读取（或在 "
           "tavocrypt.conf 中设置 CodePage=UTF-8）\n");
    // The note is due only if the bytes are valid UTF-8 and would read differently. The CP936
    // bytes D6 D0 CE C4 are not valid UTF-8, plain ASCII reads the same in both, and with
    // --code-page UTF-8 there is no second reading to point out.
    const struct {
        std::string cipherText;
        std::vector<std::string> arguments;
        std::string plain, err;
    } cases[] = {
        {madeAsUtf8, {"decrypt"}, "caf\xE8\x8C\x85\n", note}, // "caf茅"
        {madeAsUtf8, {"decrypt", "--code-page", "UTF-8"}, "caf\xC3\xA9\n", ""},
        {madeInCp936, {"decrypt"}, "\xE4\xB8\xAD\xE6\x96\x87\n", ""},
        {madeAsAscii, {"decrypt"}, "plain ascii\n", ""},
    };
    for (const auto& c : cases) {
        const auto result = Run(c.arguments, c.cipherText);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.out, c.plain);
        // The note goes to standard error and the status stays 0, so a program that takes the
        // decrypted text from standard output is not disturbed.
        EXPECT_EQ(result.err, c.err);
    }

    auto result = Run({"key", "check"});
    EXPECT_NE(
        result.out.find(
            In("plain texts are in code page CP936 (the environment variable "
               "TAVOCRYPT_CODEPAGE), which must be the code page of the programs that make and "
               "read them; for programs that work in UTF-8, as most on Linux do, set "
               "CodePage=UTF-8 in tavocrypt.conf\n",
               "明文使用代码页 CP936（环境变量 TAVOCRYPT_CODEPAGE），它必须是生成和读取这些文本的"
               "程序所用的代码页；对于使用 UTF-8 的程序（Linux 上大多如此），请在 tavocrypt.conf "
               "中设置 CodePage=UTF-8\n")),
        std::string::npos)
        << result.out;
    // With the variable gone, key new creates a key file, and key check has to name that file as
    // its source.
    environment["TAVOCRYPT_TEXTKEY"] = std::nullopt;
    ASSERT_EQ(Run({"key", "new"}).exitStatus, 0);
    environment["TAVOCRYPT_CODEPAGE"] = "UTF-8";
    result = Run({"key", "check"});
    const std::string keyFile = test::Named((folder.Path() / "tavocrypt" / "textkey").string());
    EXPECT_EQ(result.out.rfind(In("the key from key file ", "来自密钥文件 ") + keyFile, 0), 0u)
        << result.out;
    // The line ends right after the variable's name: advice to switch to UTF-8 has no place when
    // UTF-8 is in effect.
    EXPECT_NE(result.out.find(In("plain texts are in code page UTF-8 (the environment variable "
                                 "TAVOCRYPT_CODEPAGE)\n",
                                 "明文使用代码页 UTF-8（环境变量 TAVOCRYPT_CODEPAGE）\n")),
              std::string::npos)
        << result.out;
}

// Closing the old format: what the key store says at each step.
TEST_F(Language, RetiringTheOldFormatKeySaysWhatIsLeft) {
    environment["TAVOCRYPT_TEXTKEY"] = std::nullopt;
    ASSERT_EQ(Run({"key", "new"}).exitStatus, 0);
    const std::string checked = Run({"key", "check"}).out;
    // The first line of key check ends with the key id, so the 16 characters before the first line
    // break are the id. Text added after the id would break this.
    const std::string legacyId = checked.substr(checked.find('\n') - 16, 16);
    environment["TAVOCRYPT_FORMAT"] = "sealed";
    // After the rotations the first key is no longer the current one, so the refusal below rests
    // on its role as the old-format key alone.
    ASSERT_EQ(Run({"key", "rotate"}).exitStatus, 0);
    ASSERT_EQ(Run({"key", "rotate"}).exitStatus, 0);

    auto result = Run({"key", "retire", legacyId});
    // Refused while Format=sealed still reads old-format texts, which could not be opened once
    // their key was retired.
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(
        result.err,
        "tavocrypt-cli: " +
            In("the key " + legacyId +
                   " is the old-format key, under which old-format texts are still read "
                   "(Format=sealed makes none); it is retired once Format=sealed-only is "
                   "in effect (tavocrypt.conf, or TAVOCRYPT_FORMAT) and 'tavocrypt-cli "
                   "scan' finds no old-format text that needs it\n",
               "密钥 " + legacyId +
                   " 是旧格式密钥，旧格式文本仍然用它读取（Format=sealed 不再生成旧格式文本）；"
                   "要等 Format=sealed-only 生效（tavocrypt.conf 或 TAVOCRYPT_FORMAT），并且 "
                   "'tavocrypt-cli scan' 找不到需要它的旧格式文本之后，才能停用它\n"));

    environment["TAVOCRYPT_FORMAT"] = "sealed-only";
    // The same command succeeds now because sealed-only refuses old-format texts, so the key has
    // nothing left to read.
    EXPECT_EQ(Run({"key", "retire", legacyId}).exitStatus, 0);
    result = Run({"key", "list"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // Skips the first line of the list, so the current key has to be found on a later one.
    const std::string current = result.out.substr(result.out.find('\n') + 1);
    EXPECT_NE(current.find(In("current (key file", "当前（密钥文件")), std::string::npos)
        << result.out;
    // The retired key must have left the list altogether, and the whole output is searched for it.
    EXPECT_EQ(result.out.find(In("old-format key", "旧格式密钥")), std::string::npos) << result.out;
}

// Refusals that say what to do instead.
TEST_F(Language, RefusalsOfSettingsFilesSayTheNextStep) {
    // A folded value continues on the next line, so replacing the text on the key's own line would
    // not replace the value.
    folder.Write("app.yaml", "password: >\n  folded\n");
    auto result = Run({"set", "app.yaml", "password"}, "new value\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(
        result.err,
        In("tavocrypt-cli: " + test::Named("app.yaml") +
               " line 1 ($.password) is a block scalar "
               "(after '|' or '>'), which is left as it stands: a cipher text is one line; "
               "write the value on the key's own line instead (password: VALUE), then run set "
               "again; nothing was changed\n",
           "tavocrypt-cli: " + test::Named("app.yaml") +
               " 第 1 行（$.password）是块标量（在 '|' 或 '>' "
               "之后），它保持原样：密文只有一行；请把值写在键所在的那一行（password: VALUE），"
               "然后再运行 set；没有做任何改动\n"));

    folder.Write("appsettings.json", "{\"a\": \"b\"}\n");
    result = Run({"exec", "appsettings.json", "--", "true"});
    // Status 2 shows that the command after -- was not started, since true would have ended with
    // 0.
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(
        result.err.find(
            In("exec takes the entries of .env, .properties and INI files, which are names and "
               "values as an environment is; " +
                   test::Named("appsettings.json") +
                   " is read as json, whose entries "
                   "are not (a file in one of those syntaxes under another name: --syntax env, "
                   "properties or ini)",
               "exec 只接受 .env、.properties 和 INI 文件的条目，它们和环境变量一样是名称和值；" +
                   test::Named("appsettings.json") +
                   " 按 json 读取，它的条目不是这样（如果文件是这几种语法之一但名"
                   "字不同：--syntax env、properties 或 ini）")),
        std::string::npos)
        << result.err;
}

#ifndef _WIN32
// The command line run by a shell, for redirections a test cannot make otherwise.
test::ProcessResult RunInShell(const std::string& script, const Environment& environment,
                               const fs::path& folder) {
    // With sh -c the word after the script becomes $0. The scripts can call the program as "$0",
    // and its path needs no quoting inside the script text.
    return test::RunProcess("/bin/sh", {"-c", script, TAVOCRYPT_CLI_PATH}, {}, environment,
                            folder.string());
}

bool IsEchoOn(const std::string& sttyOutput) {
    // stty -a writes "echo" when echo is on and "-echo" when it is off. The blanks around the word
    // keep it apart from "-echo" and from longer names such as "echoe".
    return sttyOutput.find(" echo ") != std::string::npos &&
           sttyOutput.find("-echo ") == std::string::npos;
}

// -o on a FIFO writes into it and leaves it a FIFO.
TEST_F(Cli, OutputToAFifoWritesIntoItAndLeavesItAFifo) {
    folder.Write("s.enc", "FhnYBUxv4o8=\n"); // "hello"
    const fs::path fifo = folder.Path() / "p";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string received;
    // The reader runs on its own thread because opening a FIFO for writing waits until someone
    // reads. Run in sequence, the two sides would wait for each other.
    std::thread reader([&] { received = ReadFifo(fifo); });
    const auto result = Run({"decrypt", "-o", "p", "s.enc"});
    // received belongs to the thread until it has been joined. The deadline in ReadFifo keeps this
    // wait finite even if the program never opens the FIFO.
    reader.join();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(received, "hello\n");
    // Had the program put a finished file in place of the FIFO, the type would now be a regular
    // file.
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
}
#endif

#ifndef _WIN32 // a terminal, signals, FIFOs, devices, links or modes of Linux
// -o on a symbolic link replaces its target and keeps the link.
TEST_F(Cli, OutputToASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
    folder.Write("target.enc", "old", 0640);
    // The target is a relative name, which is resolved from the folder of the link.
    fs::create_symlink("target.enc", folder.Path() / "link.enc");
    EXPECT_EQ(Run({"encrypt", "-o", "link.enc"}, "hello").exitStatus, 0);
    // Replacing the path as it was given would have removed the link and left target.enc with its
    // old content.
    EXPECT_TRUE(fs::is_symlink(folder.Path() / "link.enc"));
    EXPECT_EQ(ReadWhole(folder.Path() / "target.enc"), "FhnYBUxv4o8=\n");
    EXPECT_EQ(fs::status(folder.Path() / "target.enc").permissions(), fs::perms(0640));
    EXPECT_TRUE(TemporaryFiles().empty());
}
#endif

#ifndef _WIN32 // a terminal, signals, FIFOs, devices, links or modes of Linux
// -o /dev/null and -o /dev/stdout are written to, never replaced.
TEST_F(Cli, OutputToADeviceOrOwnDescriptorIsWrittenToNeverReplaced) {
    folder.Write("s.enc", "FhnYBUxv4o8=\n"); // "hello"
    EXPECT_EQ(Run({"decrypt", "-o", "/dev/null", "s.enc"}).exitStatus, 0);
    // Matters above all for a run as root, where replacing the device by a file would succeed.
    // symlink_status looks at the entry itself and follows no link.
    EXPECT_EQ(fs::symlink_status("/dev/null").type(), fs::file_type::character);
    const auto result = Run({"decrypt", "-o", "/dev/stdout", "s.enc"});
    EXPECT_EQ(result.out, "hello\n");
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}
#endif

// --binary keeps a file of zeros, an empty file and a blank file.
TEST_F(Cli, BinaryModeKeepsZerosEmptyAndBlankFiles) {
    // In text mode a blank or empty input encrypts to nothing and could not be restored. Binary
    // mode has to bring these inputs back byte for byte.
    for (const std::string& bytes :
         {std::string(1000000, '\0'), std::string(), std::string(" \t\r\n\x01 ")}) {
        folder.Write("z", bytes);
        ASSERT_EQ(Run({"encrypt", "--binary", "-o", "z.enc", "z"}).exitStatus, 0);
        // Even an empty input becomes one block of 8 bytes, which is 12 characters, and a line
        // break adds at least one more.
        EXPECT_GE(ReadWhole(folder.Path() / "z.enc").size(), 13u);
        ASSERT_EQ(Run({"decrypt", "--binary", "-o", "z.out", "z.enc"}).exitStatus, 0);
        EXPECT_EQ(ReadWhole(folder.Path() / "z.out"), bytes);
    }
    EXPECT_EQ(Run({"encrypt", "--binary"}).out, "fny0aSNv4oo=\n"); // the empty input
}

// A failing text whose output stays within the hold-back writes nothing.
TEST_F(Cli, FailureWithinTheHoldBackWritesNothing) {
    // Encrypting n bytes gives 4/3 n characters before the failure at the end.
    for (std::size_t size : {std::size_t{943718}, kHoldBack / 4 * 3 - 16}) {
        // The larger size is 3145712 bytes, about 4194283 characters and so just under the limit
        // of 4194304. The FF byte is last, so the failure comes when nearly everything has been
        // encrypted.
        const auto result = Run({"encrypt"}, std::string(size, 'a') + "\xFF");
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out.size(), 0u) << size;
    }
    // Past it, what was written stays, and the exit status says it failed.
    const auto past = Run({"encrypt"}, std::string(kHoldBack, 'a') + "\xFF");
    EXPECT_EQ(past.exitStatus, 1);
    // 4194304 bytes make about 5.6 million characters, more than can be held back, so part of the
    // output is out before the bad byte is met.
    EXPECT_GT(past.out.size(), kHoldBack);
}

#ifndef _WIN32 // a terminal, signals, FIFOs, devices, links or modes of Linux
// A typed line too long for the terminal is refused, not cut.
TEST_F(Cli, TypedLineTooLongForTheTerminalIsRefusedNotCut) {
    // A Linux terminal in line mode keeps at most 4095 characters of a line and drops the rest.
    // 5000 is beyond that, so taking what arrives would encrypt a shortened text.
    const std::string line(5000, 'a');
    const auto result = test::RunOnTerminal(TAVOCRYPT_CLI_PATH, {"encrypt"},
                                            {{"Text to encrypt: ", line}}, environment);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.out.find("longer than the terminal takes whole"), std::string::npos);
}
#endif

#ifndef _WIN32 // a terminal, signals, FIFOs, devices, links or modes of Linux
// Ctrl-C and Ctrl-\\ at the prompt leave echo on.
TEST_F(Cli, InterruptOrQuitAtThePromptLeavesEchoOn) {
    for (const char* key : {"\x03", "\x1c"}) {
        // The shell sets a trap that does nothing, so it outlives the key press and can report the
        // terminal's state with stty. An ignored signal would be passed on to the program as
        // ignored, whereas a trapped one is reset to its default there.
        const auto result = test::RunOnTerminal(
            "/bin/sh", {"-c", "trap : INT QUIT; \"$0\" encrypt; stty -a", TAVOCRYPT_CLI_PATH},
            {{"Text to encrypt: ", key}}, environment);
        EXPECT_TRUE(IsEchoOn(result.out)) << result.out;
    }
}
#endif

#ifndef _WIN32 // a terminal, signals, FIFOs, devices, links or modes of Linux
// SIGTERM at the prompt leaves echo on.
TEST_F(Cli, TerminateAtThePromptLeavesEchoOn) {
    // A command in the background of a script gets no terminal as input, hence the redirection
    // from /dev/tty. The sleep gives the program time to reach its prompt, and wait lets it finish
    // before stty looks at the terminal.
    const auto result = test::RunOnTerminal(
        "/bin/sh",
        {"-c", "\"$0\" encrypt </dev/tty & sleep 1; kill -TERM $!; wait; stty -a",
         TAVOCRYPT_CLI_PATH},
        {}, environment);
    EXPECT_TRUE(IsEchoOn(result.out)) << result.out;
}
#endif

#ifndef _WIN32 // a terminal, signals, FIFOs, devices, links or modes of Linux
// SIGINT, SIGTERM or SIGHUP while writing -o leaves no temporary file.
TEST_F(Cli, SignalWhileWritingLeavesNoTemporaryFile) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        // The input pipe stays open after the write below, so the program is still waiting for
        // more when the signal arrives.
        auto process =
            test::StartProcess(TAVOCRYPT_CLI_PATH, {"encrypt", "--binary", "-o", "out.enc"},
                               environment, folder.Path().string());
        // 64 KiB is the usual capacity of a pipe on Linux, so the whole piece fits in one write.
        const std::string piece(1 << 16, 'x');
        ASSERT_EQ(::write(process.input, piece.data(), piece.size()),
                  static_cast<ssize_t>(piece.size()));
        // Waits up to 2000 times 10 ms, or 20 seconds, for the temporary file. A signal sent
        // before the file exists would not test its removal.
        for (int i = 0; i < 2000 && TemporaryFiles().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(TemporaryFiles().empty()) << "still reading the input";
        ::kill(process.pid, signalNumber);
        // A process ended by a signal is reported as a shell does it: SIGINT gives 130, SIGTERM
        // 143 and SIGHUP 129.
        EXPECT_EQ(test::WaitForProcess(process), 128 + signalNumber);
        EXPECT_TRUE(TemporaryFiles().empty()) << signalNumber;
        EXPECT_FALSE(fs::exists(folder.Path() / "out.enc"));
    }
}
#endif

#ifndef _WIN32 // a terminal, signals, FIFOs, devices, links or modes of Linux
// A closed standard input is an error, not an empty text.
TEST_F(Cli, ClosedStandardInputIsAnErrorNotAnEmptyText) {
    // <&- starts the program without descriptor 0, so reading it fails. A program that took the
    // failure for the end of the input would write the cipher text of an empty text.
    const auto result = RunInShell("\"$0\" encrypt -o out <&-", environment, folder.Path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cannot read standard input"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(folder.Path() / "out"));
}
#endif

// -o takes a 240-character file name.
TEST_F(Cli, OutputTakesALongFileName) {
    // File names on common file systems end at 255 bytes, which leaves 15 here. A temporary name
    // made by lengthening this one could easily become too long.
    const std::string name(240, 'n');
    EXPECT_EQ(Run({"encrypt", "-o", name}, "hello").exitStatus, 0);
    EXPECT_EQ(ReadWhole(folder.Path() / name), test::Line("FhnYBUxv4o8="));
}

// Code-page names with options, empty or not ASCII-compatible are refused.
TEST_F(Cli, UnusableCodePageNamesAreRefused) {
    // The suffixes tell iconv to replace or drop characters, which would change a text silently.
    // UTF-16 and IBM037 do not store ASCII as single bytes of the same value. An empty name is a
    // setting that cannot be used, status 3, unlike an empty value for -o, which is a usage
    // mistake.
    for (const char* name : {"CP936//TRANSLIT", "CP936//IGNORE", "", "UTF-16", "IBM037"}) {
        const auto result = Run({"encrypt", "--code-page", name}, "Hello world ï");
        EXPECT_EQ(result.exitStatus, 3) << name;
        EXPECT_NE(result.err.find("unusable code page"), std::string::npos) << result.err;
    }
}

#ifndef _WIN32 // a terminal, signals, FIFOs, devices, links or modes of Linux
// Tavocrypt.conf with a byte-order mark is read; odd files are refused at once.
TEST_F(Cli, SettingsFileWithAByteOrderMarkIsReadAndOddOnesRefused) {
    // The literal is split after BF because the C of CodePage is a hexadecimal digit and would be
    // read into the escape.
    const fs::path conf = folder.Write("tavocrypt/tavocrypt.conf", "\xEF\xBB\xBF"
                                                                   "CodePage=UTF-8\n");
    EXPECT_EQ(Run({"encrypt"}, "中文").out, "msQZj7Xo4ow=\n");
    fs::remove(conf);
    // Opening a FIFO for reading normally waits for a writer, so the program has to notice the
    // file type instead of hanging.
    ASSERT_EQ(::mkfifo(conf.c_str(), 0600), 0);
    EXPECT_EQ(Run({"encrypt"}, "x").exitStatus, 3);
    fs::remove(conf);
    // The link leads to a device that never runs out of bytes, so reading to the end would not
    // finish.
    fs::create_symlink("/dev/zero", conf);
    EXPECT_EQ(Run({"encrypt"}, "x").exitStatus, 3);
    fs::remove(conf);
    // A folder can often be opened and fails only when it is read. The message has to name the
    // real cause, that this is no regular file.
    fs::create_directory(conf);
    const auto result = Run({"encrypt"}, "x");
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_NE(result.err.find("not a regular file"), std::string::npos) << result.err;
    fs::remove(conf);
}
#endif

#ifndef _WIN32 // a terminal, signals, FIFOs, devices, links or modes of Linux
// Key-store failures are the key store's, and a named file's folder must exist.
TEST_F(Cli, KeyStoreFailuresAreTheKeyStoresAndANamedFilesFolderMustExist) {
    environment["TAVOCRYPT_TEXTKEY"] = std::nullopt;
    // The two links point at each other, so resolving any path through them fails with an error of
    // the file system and not with a plain "not found".
    fs::create_directory_symlink("loop2", folder.Path() / "loop1");
    fs::create_directory_symlink("loop1", folder.Path() / "loop2");
    for (const char* path : {"a/b/c/k", "loop1/k"}) {
        const auto result = Run({"key", "new", "--key-file", path});
        EXPECT_EQ(result.exitStatus, 3) << path;
        // File system errors have to arrive as failures of the key store, not as unexpected
        // exceptions.
        EXPECT_EQ(result.err.find("internal error"), std::string::npos) << result.err;
    }
    // For a named file no folders are created, whereas for the default key file key new makes the
    // tavocrypt folder itself.
    EXPECT_FALSE(fs::exists(folder.Path() / "a"));
    // Stands for a user who puts the key where a path belongs. The message explains the mistake
    // and must not repeat the value, as a message about a missing file easily would.
    environment["TAVOCRYPT_KEY_FILE"] = kWatchedKey; // Run() looks for its digits
    const auto mistaken = Run({"encrypt"}, "x");
    EXPECT_EQ(mistaken.exitStatus, 3);
    EXPECT_NE(mistaken.err.find("TAVOCRYPT_TEXTKEY takes the key itself"), std::string::npos);
    environment["TAVOCRYPT_KEY_FILE"] = std::nullopt;
    environment["TAVOCRYPT_TEXTKEY"] = kSequentialKey;
}
#endif

// Options anywhere, help and version after a command, -- ends them.
TEST_F(Cli, OptionsStandAnywhereAndTwoDashesEndThem) {
    folder.Write("s.enc", "FhnYBUxv4o8=\n"); // "hello"
    // The option comes after the input and still counts. Binary mode takes all 13 bytes of the
    // file, line break included, so the result is longer than in text mode.
    EXPECT_EQ(Run({"encrypt", "s.enc", "--binary"}).out, "OBTaMGE6mvxKE4xUKW/ijw==\n");
    folder.Write("k.key", std::string(kSequentialKey) + "\n");
    environment["TAVOCRYPT_TEXTKEY"] = std::nullopt;
    // An option with a value may even come before the command, and its value must not be taken for
    // the command.
    EXPECT_EQ(Run({"--key-file", "k.key", "encrypt"}, "hello").out, "FhnYBUxv4o8=\n");
    environment["TAVOCRYPT_TEXTKEY"] = kSequentialKey;
    EXPECT_EQ(Run({"encrypt", "--version"}).out.rfind("tavocrypt-cli ", 0), 0u);
    const auto help = Run({"key", "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("Usage:"), std::string::npos);
    const auto wrong = Run({"key", "new", "--code-page", "CP936"});
    EXPECT_NE(wrong.err.find("'--code-page'"), std::string::npos) << wrong.err;
    folder.Write("-", "hello");
    // A lone - means standard input, which is empty here. Written as ./- it names the file, and
    // the cipher text of "hello" shows that the file was read.
    EXPECT_EQ(Run({"encrypt", "--", "./-"}).out, "FhnYBUxv4o8=\n");
}

TEST_F(Cli, SealedFormatIsChosenBySettingOrOptionAndAlwaysRead) {
    const auto sealed = Run({"encrypt", "--format", "sealed"}, "中文 secret\n");
    ASSERT_EQ(sealed.exitStatus, 0) << sealed.err;
    EXPECT_EQ(sealed.out.rfind("{tavo2}", 0), 0u) << sealed.out;
    EXPECT_EQ(Run({"decrypt"}, sealed.out).out, "中文 secret\n");
    // Sealing the same text twice under one key gives two different texts, unlike the old format,
    // whose cipher texts the tests can write down in advance.
    EXPECT_NE(Run({"encrypt", "--format", "sealed"}, "x").out,
              Run({"encrypt", "--format", "sealed"}, "x").out);

    environment["TAVOCRYPT_FORMAT"] = "sealed";
    EXPECT_EQ(Run({"encrypt"}, "hello").out.rfind("{tavo2}", 0), 0u);
    // The option on the command line wins over the variable.
    EXPECT_EQ(Run({"encrypt", "--format", "legacy"}, "hello").out, "FhnYBUxv4o8=\n");
    // The variable is removed so that the settings file is what decides in the next runs.
    environment["TAVOCRYPT_FORMAT"] = std::nullopt;
    folder.Write("tavocrypt/tavocrypt.conf", "Format=sealed\n");
    EXPECT_EQ(Run({"encrypt"}, "hello").out.rfind("{tavo2}", 0), 0u);
    folder.Write("tavocrypt/tavocrypt.conf", "Format=strong\n");
    const auto badSetting = Run({"encrypt"}, "hello");
    EXPECT_EQ(badSetting.exitStatus, 3);
    EXPECT_NE(badSetting.err.find("unknown format 'strong'"), std::string::npos) << badSetting.err;
    // Decrypting reads the setting too (sealed-only refuses old texts): a value it
    // does not know is refused rather than taken to allow them.
    EXPECT_EQ(Run({"decrypt"}, "FhnYBUxv4o8=").exitStatus, 3);
    // The option stands in for the unusable setting, so this run succeeds while the file still
    // says "strong".
    EXPECT_EQ(Run({"decrypt", "--format", "sealed"}, "FhnYBUxv4o8=").out, "hello\n");
    // The same unknown name is a usage mistake on the command line, status 2, but a bad setting in
    // the file, status 3.
    EXPECT_EQ(Run({"encrypt", "--format", "strong"}, "x").exitStatus, 2);
    fs::remove(folder.Path() / "tavocrypt" / "tavocrypt.conf");

    std::string bytes = test::RandomBytes(300000);
    folder.Write("data.bin", bytes);
    ASSERT_EQ(
        Run({"encrypt", "--binary", "--format", "sealed", "-o", "data.enc", "data.bin"}).exitStatus,
        0);
    ASSERT_EQ(Run({"decrypt", "--binary", "-o", "data.out", "data.enc"}).exitStatus, 0);
    EXPECT_EQ(ReadWhole(folder.Path() / "data.out"), bytes);

    environment["TAVOCRYPT_TEXTKEY"] = "0123456789ABCDEF0123456789ABCDEF";
    const auto otherKey = Run({"decrypt"}, sealed.out);
    EXPECT_EQ(otherKey.exitStatus, 1);
    // A sealed text names the key it was made under, so the message can state the cause as a fact.
    // The id is that of the sequential key, which the last check of this test confirms.
    EXPECT_NE(otherKey.err.find("cannot decrypt: the sealed text was made under another key: its "
                                "key id is d724adb8c70510bb"),
              std::string::npos)
        << otherKey.err;
    environment["TAVOCRYPT_TEXTKEY"] = kSequentialKey;
    EXPECT_NE(Run({"key", "check"}).out.find("its key id is d724adb8c70510bb"), std::string::npos);
}

TEST_F(Cli, RecryptMovesMixedStoredTextsToANewKeyAllOrNothing) {
    const std::string sealedLine = Run({"encrypt", "--format", "sealed"}, "second").out;
    // Five lines of different kinds: old format, empty, sealed with CR LF, blanks only, and an
    // old-format text without a final line break.
    const std::string stored = "FhnYBUxv4o8=\n" // "hello", old format
                               "\n"             // blank lines are kept
                               + sealedLine.substr(0, sealedLine.size() - 1) + "\r\n" +
                               "   \n"
                               "qKx6rSNv4o4="; // CP936 bytes, no final line break
    folder.Write("settings.txt", stored);
    folder.Write("old.key", std::string(kSequentialKey) + "\n");
    const std::string newKey = "0123456789ABCDEF0123456789ABCDEF";
    environment["TAVOCRYPT_TEXTKEY"] = newKey;
    const auto moved =
        Run({"recrypt", "--from-key-file", "old.key", "-o", "moved.txt", "settings.txt"});
    ASSERT_EQ(moved.exitStatus, 0) << moved.err;
    const std::string result = ReadWhole(folder.Path() / "moved.txt");
    std::vector<std::string> lines;
    // Splits without losing the last line: if no break is found, end becomes the size, the rest is
    // pushed and at moves past the size. A final line break would add an empty sixth entry, so the
    // count of 5 also shows that none was added.
    for (std::size_t at = 0; at <= result.size();) {
        const std::size_t end = std::min(result.find('\n', at), result.size());
        lines.push_back(result.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 5u) << result;
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[3], "   ");
    EXPECT_TRUE(lines[2].ends_with("\r"));
    // The last text is CP936 and is compared in hexadecimal, since its bytes are not readable as
    // UTF-8. Blank lines have empty entries and are skipped by the indices below.
    const std::string expected[] = {"hello", "", "second", "", "D6D0CEC4"};
    for (std::size_t i : {0u, 2u, 4u}) {
        // The moved lines are sealed although no format was asked for, so recrypt does not follow
        // the old-format default of encrypt.
        EXPECT_EQ(lines[i].rfind("{tavo2}", 0), 0u) << lines[i];
        const auto decrypted = Run({"decrypt", "--binary"}, lines[i]);
        EXPECT_EQ(i == 4 ? test::ToHex(decrypted.outBytes) : decrypted.outBytes, expected[i]);
    }

    // One damaged line: nothing is written, and the line is named.
    folder.Write("damaged.txt", "FhnYBUxv4o8=\n\nQUJD\n");
    environment["TAVOCRYPT_TEXTKEY"] = kSequentialKey;
    // Tried with an output file and with standard output, since both have to stay untouched when a
    // later line fails.
    for (const auto& output :
         {std::vector<std::string>{"-o", "moved.txt"}, std::vector<std::string>{}}) {
        std::vector<std::string> arguments{"recrypt", "damaged.txt"};
        arguments.insert(arguments.end(), output.begin(), output.end());
        const auto failed = Run(arguments);
        EXPECT_EQ(failed.exitStatus, 1);
        EXPECT_NE(failed.err.find("cannot recrypt: line 3: Invalid file format"), std::string::npos)
            << failed.err;
        EXPECT_EQ(failed.out, "");
    }
    // moved.txt still holds the result of the successful run above, not the lines before the
    // damaged one.
    EXPECT_EQ(ReadWhole(folder.Path() / "moved.txt"), result);
    EXPECT_TRUE(TemporaryFiles().empty());
    // Back to the old format, on standard output.
    EXPECT_EQ(Run({"recrypt", "--format", "legacy"}, "FhnYBUxv4o8=\n").out, "FhnYBUxv4o8=\n");
}

// Ways around sealing, and ways of losing stored texts while moving them: each test
// is one that was found, with what must happen now.
class CliSealing : public Cli {
  protected:
    const std::string newKey = "0123456789ABCDEF0123456789ABCDEF";
    void SetUp() override { folder.Write("old.key", std::string(kSequentialKey) + "\n"); }
    std::string SealedUnder(const std::string& key, const std::string& plain) {
        environment["TAVOCRYPT_TEXTKEY"] = key;
        const std::string text = Run({"encrypt", "--format", "sealed"}, plain).out;
        // Leaves the sequential key in place whatever was set before the call, so a test that
        // works under newKey has to set it after sealing.
        environment["TAVOCRYPT_TEXTKEY"] = kSequentialKey;
        return text;
    }
};

// Format=sealed-only refuses an old-format text in decrypt and recrypt; --format sealed
// reads it for one run.
TEST_F(CliSealing, SealedOnlyRefusesOldFormatTextsAndFormatSealedReadsThemForOneRun) {
    environment["TAVOCRYPT_FORMAT"] = "sealed-only";
    const auto refused = Run({"decrypt"}, "FhnYBUxv4o8=\n");
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("the text is in the old format (legacy), which "
                               "Format=sealed-only refuses"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");
    // Naming sealed on the command line lifts the refusal for this run and leaves the setting
    // alone.
    EXPECT_EQ(Run({"decrypt", "--format", "sealed"}, "FhnYBUxv4o8=").out, "hello\n");
    EXPECT_EQ(Run({"encrypt"}, "hello").out.rfind("{tavo2}", 0), 0u);
    const std::string sealed = Run({"encrypt"}, "second").out;
    EXPECT_EQ(Run({"decrypt"}, sealed).out, "second\n");
    folder.Write("mixed.txt", sealed + "FhnYBUxv4o8=\n");
    const auto recrypt = Run({"recrypt", "mixed.txt"});
    EXPECT_EQ(recrypt.exitStatus, 1);
    EXPECT_NE(recrypt.err.find("cannot recrypt: line 2: the text is in the old format"),
              std::string::npos)
        << recrypt.err;
    EXPECT_EQ(recrypt.out, "");
    EXPECT_EQ(Run({"recrypt", "--format", "sealed", "mixed.txt"}).exitStatus, 0);
    environment["TAVOCRYPT_FORMAT"] = std::nullopt;
    folder.Write("tavocrypt/tavocrypt.conf", "Format = sealed-only\n");
    // Status 1 and not 3: the setting with blanks around = was understood, and it is the text that
    // is refused.
    EXPECT_EQ(Run({"decrypt"}, "FhnYBUxv4o8=").exitStatus, 1);
    // A cut-off name must not pass for the format it resembles.
    EXPECT_EQ(Run({"encrypt", "--format", "sealed-onl"}, "x").exitStatus, 2);
    fs::remove(folder.Path() / "tavocrypt" / "tavocrypt.conf");
}

// Recrypt --from-key-file with a wrong key that reads every stored text stops, names
// the line and writes nothing; --binary moves the bytes as they are.
TEST_F(CliSealing, AWrongOldKeyThatReadsEveryTextStopsRecryptAndWritesNothing) {
    const TCipherKey oldKey = test::SequentialKey();
    std::string stored;
    std::vector<std::string> texts;
    // The texts are made in the test itself, so that their cipher texts can be looked up among the
    // known answers below.
    for (const char* password :
         {"Winter2019!pass#", "db-admin-4711-xy", "s3cr3t-t0k3n-abc", "Zugang:Ab12Cd34!"}) {
        texts.push_back(EncryptString(password, oldKey));
        stored += texts.back() + "\n";
    }
    // The old format cannot tell most wrong keys from the right one: the known
    // answers hold one under which every stored text reads without a failure.
    std::optional<TCipherKey> wrongKey;
    // The first fitting answer fixes the wrong key, and later ones count only if they are under
    // that same key. read therefore counts the texts that this one key opens.
    std::size_t read = 0;
    for (const auto& answer : test::LoadKnownAnswers())
        if (answer.kind == "decrypt" && answer.key != oldKey &&
            std::find(texts.begin(), texts.end(), answer.cipherText) != texts.end() &&
            (!wrongKey || *wrongKey == answer.key)) {
            wrongKey = answer.key;
            ++read;
        }
    // All four texts must be covered. If the known answers change, the test stops here instead of
    // going on with a key that proves less.
    ASSERT_EQ(read, texts.size());
    ASSERT_TRUE(wrongKey);
    // Confirms that decrypting raises no failure under the wrong key, so the stop below has to
    // come from looking at the result.
    for (const std::string& text : texts)
        EXPECT_NO_THROW(DecryptString(text, *wrongKey)) << text;
    folder.Write("wrong.key",
                 test::ToHex({reinterpret_cast<const char*>(wrongKey->data()), 16}) + "\n");
    const fs::path file = folder.Write("passwords.txt", stored);
    environment["TAVOCRYPT_TEXTKEY"] = newKey;
    // Input and output are the same file, the case in which a wrong key would cost the stored
    // texts.
    const auto stopped =
        Run({"recrypt", "--from-key-file", "wrong.key", "-o", "passwords.txt", "passwords.txt"});
    EXPECT_EQ(stopped.exitStatus, 1);
    EXPECT_NE(stopped.err.find("cannot recrypt: line "), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("the old key (--from-key-file) may be wrong"), std::string::npos)
        << stopped.err;
    EXPECT_EQ(ReadWhole(file), stored);
    // Binary mode does not judge the bytes, so the same wrong key goes through. That shows it was
    // the check of the text that stopped the run before.
    EXPECT_EQ(
        Run({"recrypt", "--binary", "--from-key-file", "wrong.key", "passwords.txt"}).exitStatus,
        0);
    // The right key moves them.
    EXPECT_EQ(Run({"recrypt", "--from-key-file", "old.key", "passwords.txt"}).exitStatus, 0);
}

// Recrypt run again over a partly moved file keeps the moved lines and moves the rest.
TEST_F(CliSealing, RecryptAgainOverAPartlyMovedFileKeepsTheMovedLinesAndMovesTheRest) {
    const fs::path file = folder.Write(
        "partly.txt", "FhnYBUxv4o8=\n" + SealedUnder(kSequentialKey, "sealed") + "qKx6rSNv4o4=\n");
    // Set only after the file was written, because SealedUnder puts the sequential key back.
    environment["TAVOCRYPT_TEXTKEY"] = newKey;
    const auto first =
        Run({"recrypt", "--from-key-file", "old.key", "-o", "partly.txt", "partly.txt"});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    const std::string moved = ReadWhole(file);
    // The file now holds three lines under the new key and one under the old one, as after an
    // interrupted or repeated move.
    folder.Write("partly.txt", moved + "FhnYBUxv4o8=\n"); // one more stored since
    const auto again =
        Run({"recrypt", "--from-key-file", "old.key", "-o", "partly.txt", "partly.txt"});
    ASSERT_EQ(again.exitStatus, 0) << again.err;
    const std::string result = ReadWhole(file);
    // Sealing again would give different bytes, so equality shows that the lines already moved
    // were copied and not made anew.
    EXPECT_EQ(result.substr(0, moved.size()), moved); // kept byte for byte
    const std::string last = result.substr(moved.size());
    EXPECT_EQ(last.rfind("{tavo2}", 0), 0u) << last;
    EXPECT_EQ(Run({"decrypt"}, last).out, "hello\n");
    // A sealed text under neither key is named as such.
    folder.Write("foreign.txt", SealedUnder("00000000000000000000000000000001", "x"));
    // The program's key and old.key are both the sequential key at this point, since SealedUnder
    // has reset the variable. The text was sealed under a third one.
    const auto foreign = Run({"recrypt", "--from-key-file", "old.key", "foreign.txt"});
    EXPECT_EQ(foreign.exitStatus, 1);
    EXPECT_NE(foreign.err.find("line 1: the sealed text was made under another key"),
              std::string::npos)
        << foreign.err;
}

// A sealed text that authenticates but is not in the format's one form is refused.
TEST_F(CliSealing, ASealedTextNotInTheFormatsOneFormIsRefused) {
    int refused = 0;
    for (const auto& answer : test::LoadKnownAnswers()) {
        // Only answers whose failure is "malformed" are meant here; the rest of the file is
        // covered by the known-answer test.
        if (answer.failure != "malformed")
            continue;
        const auto result = Run({"decrypt", "--binary"}, answer.cipherText);
        EXPECT_EQ(result.exitStatus, 1) << answer.line;
        EXPECT_NE(result.err.find("cannot decrypt: malformed sealed text: "), std::string::npos)
            << result.err;
        ++refused;
    }
    // Without a least number the test would pass even if the file held no such answers.
    EXPECT_GE(refused, 4);
}

// Recrypt holds neither its input nor its output in memory.
TEST_F(CliSealing, RecryptHoldsNeitherItsInputNorItsOutputInMemory) {
// Measured only where the memory is the program's own, not a sanitizer's
// or a wrapper's (valgrind); said in the output, not skipped as a test.
#ifdef TAVOCRYPT_SANITIZED
    std::cout << "not measured: a sanitized build\n";
    return;
#endif
    if (std::getenv("TAVOCRYPT_TEST_WRAPPER")) {
        std::cout << "not measured: under a wrapper\n";
        return;
    }
    {
        // 64 MiB of cipher texts, 16 lines of 4 MiB; freed before the program
        // starts, since a child's peak counts the pages of its parent.
        const std::string line = EncryptString(std::string(3 << 20, 'a'), test::SequentialKey());
        // Each line encrypts 3 MiB, and four characters for three bytes make that 4 MiB. A single
        // line therefore has to fit into memory, but the file as a whole need not.
        std::string lines;
        for (int i = 0; i < 16; ++i)
            lines += line + "\n";
        folder.Write("large.txt", lines);
    }
    // Both ways out are measured: with -o the result goes to a file, otherwise it passes through
    // the hold-back of standard output.
    for (const std::vector<std::string>& output :
         {std::vector<std::string>{"-o", "large.out"}, std::vector<std::string>{}}) {
        std::vector<std::string> arguments{"recrypt", "large.txt"};
        arguments.insert(arguments.end(), output.begin(), output.end());
        const auto result = Run(arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        // 16384 KiB is a quarter of the input. That leaves room for a line in several forms and
        // for the held-back output, but not for the whole file.
        EXPECT_LT(result.peakKilobytes, 16 << 10) << "KiB at the peak";
    }
}

// A misspelt setting name is refused, naming its line and the name meant; key check
// names the format in effect and where it was set.
TEST_F(CliSealing, AMisspeltSettingIsRefusedAndKeyCheckNamesTheFormatInEffect) {
    // One name differs in case only, the other has two letters exchanged and stands below a
    // comment.
    for (const char* content : {"format=sealed\n", "# mine\nFromat=sealed\n"}) {
        folder.Write("tavocrypt/tavocrypt.conf", content);
        const auto result = Run({"encrypt"}, "x");
        EXPECT_EQ(result.exitStatus, 3);
        EXPECT_NE(result.err.find("which is no setting"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("did you mean 'Format'?"), std::string::npos) << result.err;
    }
    // The settings file still has the second content, so this also shows that comment lines are
    // counted.
    EXPECT_NE(Run({"encrypt"}, "x").err.find("line 2"), std::string::npos);
    folder.Write("tavocrypt/tavocrypt.conf", "Format=sealed-only\n");
    const auto checked = Run({"key", "check"});
    EXPECT_NE(
        checked.out.find("the format is sealed-only, set by Format in " +
                         test::Named((folder.Path() / "tavocrypt" / "tavocrypt.conf").string()) +
                         ": new texts are sealed; old-format texts are refused"),
        std::string::npos)
        << checked.out;
    fs::remove(folder.Path() / "tavocrypt" / "tavocrypt.conf");
    // With the file gone the format falls back to legacy, and key check says that this is the
    // default instead of naming a source.
    EXPECT_NE(Run({"key", "check"}).out.find("the format is legacy (the default)"),
              std::string::npos);
}

} // namespace
} // namespace tavo
