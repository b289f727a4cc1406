// SPDX-License-Identifier: MIT
#include "config/key_store.h"

#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include "platform/file.h"

#include <fstream>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tavo {
namespace {

namespace fs = std::filesystem;

// Checks how a text key is found, read, refused, created and wiped, using real files in a
// temporary folder. Most tests write a file or set a variable, point a field of the fixture's
// sources at it, and compare the loaded key or the text of the refusal. The sources are filled in
// by hand, so a test decides exactly which of them exist. This key is the input or the base of
// many inputs, which lets the tests look for it in a message that must not show it.
constexpr const char* kKeyHex = "00112233445566778899aabbccddeeff";

// Turns both outcomes of a load into text, so a test can compare one string. Only
// EKeyStoreException is caught: any other exception escapes and fails the test, so a returned
// message also proves the type of the failure.
std::string Message(const TKeySources& sources) {
    try {
        LoadTextKey(sources);
    } catch (const EKeyStoreException& failure) {
        return failure.what();
    }
    return "(loaded)";
}

void ExpectNoKeyMaterial(const std::string& message) {
    test::ExpectNoKeyMaterial(message, kKeyHex);
}

class KeyStore : public testing::Test {
  protected:
    test::TempFolder folder;
    // Only the default key file is named, and its folder is not made here: a load before the first
    // write meets a missing file.
    TKeySources sources{std::nullopt, false, std::nullopt, folder.Path() / "cfg" / "textkey"};
    test::ScopedEnvironment noKey{kKeyVariable, nullptr};
};

// The digits may be in either case or mixed, and one line end may follow, as \n or \r\n. All three
// contents give the same 16-byte key.
TEST_F(KeyStore, KeyFileFormsThatHold32HexDigitsAreAccepted) {
    for (std::string content :
         {"00112233445566778899aabbccddeeff", "00112233445566778899AABBCCDDEEFF\n",
          "00112233445566778899aAbBcCdDeEfF\r\n"}) {
        const fs::path file = folder.Write("cfg/textkey", content);
        EXPECT_EQ(LoadTextKey(sources).key, test::KeyFromHex(kKeyHex)) << content;
    }
}

// The contents miss the accepted form by little: 31 digits, 33 digits, a letter past f, a second
// line end, a space on either side. The one with 0x is 32 characters long, so a check of the
// length alone would let it in.
TEST_F(KeyStore, MalformedKeyFilesAreRefusedWithoutShowingTheirContent) {
    for (std::string content :
         {"", "\n", "00112233445566778899aabbccddeef", "00112233445566778899aabbccddeeff0",
          "00112233445566778899aabbccddeefg", "00112233445566778899aabbccddeeff\n\n",
          " 00112233445566778899aabbccddeeff", "00112233445566778899aabbccddeeff ",
          "0x112233445566778899aabbccddeeff"}) {
        folder.Write("cfg/textkey", content);
        const std::string message = Message(sources);
        EXPECT_NE(message.find("is malformed"), std::string::npos) << content;
        EXPECT_NE(message.find((folder.Path() / "cfg" / "textkey").string()), std::string::npos);
        ExpectNoKeyMaterial(message);
    }
}

TEST_F(KeyStore, KeyFilesOthersMayReadOrWriteAreRefusedWithTheFix) {
    if (test::RunsUnderWine())
        GTEST_SKIP() << "wine keeps no access list on a file (tests/open_key_file_test.sh "
                        "opens one through the host's mode bits instead)";
    // Each mode gives the group or others at least one right to read or write. Write alone, as in
    // 0620 and 0602, is refused too, since whoever can write the file can put in another key.
    for (unsigned mode : {0644u, 0640u, 0620u, 0604u, 0602u, 0666u}) {
        const fs::path file = folder.Write("cfg/textkey", kKeyHex, mode);
        const std::string message = Message(sources);
#ifdef _WIN32
        // An access list, not a mode: everyone may read or write.
        EXPECT_NE(message.find("access list that lets in more than you"), std::string::npos)
            << message;
        EXPECT_NE(message.find("icacls \"" + file.string() + "\" /inheritance:r"),
                  std::string::npos)
            << message;
#else
        // Four octal digits and the closing zero take five of the eight bytes; 0644 prints as
        // "0644", the form the message uses.
        char modeText[8];
        std::snprintf(modeText, sizeof modeText, "%04o", mode);
        EXPECT_NE(message.find(std::string("has mode ") + modeText), std::string::npos) << message;
        EXPECT_NE(message.find("chmod 600 '" + file.string() + "'"), std::string::npos) << message;
#endif
    }
    // The owner's own bits do not matter: read-only and executable files load as long as the group
    // and others have no rights.
    for (unsigned mode : {0600u, 0400u, 0700u}) {
        folder.Write("cfg/textkey", kKeyHex, mode);
        EXPECT_EQ(Message(sources), "(loaded)") << std::oct << mode;
    }
}

TEST_F(KeyStore, MissingOrOddKeyFilesNameTheFileAndTheFix) {
    // Caught by hand rather than with EXPECT_THROW, because the path inside the exception is
    // checked as well.
    try {
        LoadTextKey(sources);
        FAIL() << "loaded a missing key";
    } catch (const EKeyFileMissing& missing) {
        EXPECT_EQ(missing.Path(), sources.defaultKeyFile);
        EXPECT_NE(std::string(missing.what()).find("tavocrypt-cli key new"), std::string::npos);
    }

    sources.keyFileVariable = folder.Path() / "elsewhere";
    EXPECT_NE(Message(sources).find("TAVOCRYPT_KEY_FILE"), std::string::npos);
    // EXPECT_THROW also accepts types derived from the one it names, so the inner catch is what
    // tells a missing default file apart from a missing file that a variable names.
    EXPECT_THROW(
        {
            try {
                LoadTextKey(sources);
            } catch (const EKeyFileMissing&) {
                ADD_FAILURE() << "only the default key file is created on demand";
            }
        },
        EKeyStoreException);

    fs::create_directories(folder.Path() / "folder");
    sources.keyFileVariable = folder.Path() / "folder";
    EXPECT_NE(Message(sources).find("is not a regular file"), std::string::npos);

#ifndef _WIN32 // Windows has no FIFO in the file system
    // Opening a FIFO for reading normally waits for a writer, so a load that simply opened it
    // would hang this test rather than fail it.
    const fs::path fifo = folder.Path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    sources.keyFileVariable = fifo;
    EXPECT_NE(Message(sources).find("is not a regular file"), std::string::npos);
#endif
}

// The sources are added from the weakest to the strongest, and the earlier ones stay in place.
// Each load therefore shows that the newest source wins over all those before it: default file,
// file named by the variable, key variable, command-line file.
TEST_F(KeyStore, SourcesAreTriedInOrder) {
    const std::string others[] = {"ffeeddccbbaa99887766554433221100",
                                  "0123456789abcdef0123456789abcdef",
                                  "fedcba9876543210fedcba9876543210"};
    folder.Write("cfg/textkey", others[0]);
    EXPECT_EQ(LoadTextKey(sources).key, test::KeyFromHex(others[0]));

    sources.keyFileVariable = folder.Write("variable", others[1]);
    EXPECT_EQ(LoadTextKey(sources).key, test::KeyFromHex(others[1]));

    test::ScopedEnvironment variable(kKeyVariable, kKeyHex);
    // The sources hold only the fact that the variable is set; the key itself is read from the
    // environment during the load. A test has to set both.
    sources.hasKeyVariable = true;
    EXPECT_EQ(LoadTextKey(sources).key, test::KeyFromHex(kKeyHex));
    EXPECT_EQ(LoadTextKey(sources).origin.english, "the environment variable TAVOCRYPT_TEXTKEY");

    sources.commandLineKeyFile = folder.Write("option", others[2]);
    EXPECT_EQ(LoadTextKey(sources).key, test::KeyFromHex(others[2]));
}

TEST_F(KeyStore, MalformedKeyVariableIsRefusedWithoutShowingIt) {
    sources.hasKeyVariable = true;
    // The values have 30 digits, 32 digits with a line end, and 34 digits. The line end that a key
    // file may have is refused in the variable.
    for (const char* value :
         {"00112233445566778899aabbccddee", "00112233445566778899aabbccddeeff\n",
          "00112233445566778899aabbccddeeffaa"}) {
        test::ScopedEnvironment variable(kKeyVariable, value);
        const std::string message = Message(sources);
        EXPECT_NE(message.find("TAVOCRYPT_TEXTKEY is malformed"), std::string::npos) << message;
        ExpectNoKeyMaterial(message);
    }
}

TEST_F(KeyStore, CreatedKeyFileIsPrivateReadableAndNeverReplaced) {
    // Neither "new" nor "deeper" exists yet, so the call has to make both folders; the loop below
    // checks the file and the innermost folder.
    const fs::path path = folder.Path() / "new" / "deeper" / "textkey";
    CreateKeyFile(path, true);

    for (const fs::path& made : {path, path.parent_path()}) {
        platform::TFileStatus status;
        ASSERT_EQ(platform::StatusOfName(made, status), 0);
        EXPECT_FALSE(status.othersMayAccess) << made;
#ifndef _WIN32
        EXPECT_EQ(status.permissions, made == path ? 0600u : 0700u) << made;
#endif
    }

    sources.defaultKeyFile = path;
    const TCipherKey first = LoadTextKey(sources).key;
    // A second create has to fail and leave the file as it was: replacing the key would make the
    // texts under it unreadable.
    test::ExpectFailure([&] { CreateKeyFile(path, true); }, TErrorCode::KeyStore, "exists already");
    EXPECT_EQ(LoadTextKey(sources).key, first);

    const fs::path second = folder.Path() / "new" / "other";
    // No folders need making here, since "new" is left from the first create. The comparison below
    // shows that each created file gets a key of its own.
    CreateKeyFile(second, false);
    sources.defaultKeyFile = second;
    EXPECT_NE(LoadTextKey(sources).key, first);
}

TEST_F(KeyStore, NamedKeyFilesNeedTheirFolderAndEveryFailureIsTheKeyStores) {
    struct Case {
        fs::path path;
        bool makeFolders;
        std::string messagePart;
    };
    // Every case has to fail with the KeyStore code, whichever step fails. The second gives a key
    // where a path belongs, and it is refused before a file with the key as its name can appear.
    std::vector<Case> cases = {
        // A named file: no folder is made for it.
        {folder.Path() / "a" / "b" / "k", false,
         "the folder " + test::Named((folder.Path() / "a" / "b").string()) +
             " does not exist; make it first"},
        {kKeyHex, false, "is 32 hexadecimal digits, a key rather than the path"},
    };
#ifndef _WIN32
    // Each link points at the other, so following either never ends. The first can be made before
    // its target exists because a symbolic link's target is not checked.
    fs::create_directory_symlink("loop2", folder.Path() / "loop1");
    fs::create_directory_symlink("loop1", folder.Path() / "loop2");
    cases.push_back({folder.Path() / "loop1" / "k", false, "Too many levels of symbolic links"});
    cases.push_back({folder.Path() / "loop1" / "k", true, "Too many levels of symbolic links"});
    // Folders cannot be made under /proc, so this fails while making the folder, before there is
    // any file to write.
    cases.push_back({"/proc/self/no/such/k", true, "cannot make the folder"});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        test::ExpectFailure([&] { CreateKeyFile(c.path, c.makeFolders); }, TErrorCode::KeyStore,
                            c.messagePart);
    }
    // The first case must fail without leaving part of its path behind.
    EXPECT_FALSE(fs::exists(folder.Path() / "a"));
}

TEST_F(KeyStore, AKeyGivenWhereAKeyFileIsNamedIsNeverEchoed) {
    // Taken as a path, either value names a file that does not exist, and a plain report of that
    // would print the key. It is recognised as a key instead, in both letter cases, and the
    // message points to the other variable.
    for (const char* mistaken : {kKeyHex, "00112233445566778899AABBCCDDEEFF"}) {
        sources.keyFileVariable = mistaken;
        const std::string message = Message(sources);
        EXPECT_NE(message.find("TAVOCRYPT_TEXTKEY takes the key itself"), std::string::npos)
            << message;
        ExpectNoKeyMaterial(message);
    }
}

// What a rotation or a retire stopped half-way leaves: a kept copy of the current
// key, temporary files, two files of one kept key (older versions). None is a key
// of its own, none makes the store refused; retiring the key removes both files.
TEST_F(KeyStore, WhatAStoppedRotationOrRetireLeavesIsNoSecondId) {
    const std::string other = "ffeeddccbbaa99887766554433221100";
    folder.Write("cfg/textkey", kKeyHex);
    const fs::path keys = folder.Path() / "cfg" / kKeptKeysFolderName;
    // Holds the same key as cfg/textkey, so the load lists it under keptCurrent and not as a kept
    // key.
    folder.Write("cfg/keys/old-format.key", std::string(kKeyHex) + "\n");
    folder.Write("cfg/keys/.kept-a1b2c3", "");
    // As long as 32 digits and a line end, but all zeros. The count is needed because a literal
    // would end at its first zero. Neither this nor the empty files would parse as a key, so the
    // load must pass them over.
    folder.Write("cfg/keys/.retired-d4e5f6", std::string(33, '\0'));
    folder.Write("cfg/keys/lock", "");
#ifndef _WIN32
    // LoadKeyStore refuses a settings folder that others may change, and the umask might leave
    // these folders that way.
    fs::permissions(keys, fs::perms::owner_all);
    fs::permissions(folder.Path() / "cfg", fs::perms::owner_all);
#endif
    TKeyStore store = LoadKeyStore(sources);
    EXPECT_TRUE(store.kept.empty());
    ASSERT_EQ(store.keptCurrent.size(), 1u);
    EXPECT_EQ(store.keptCurrent.front().filename(), "old-format.key");

    folder.Write("cfg/keys/kept-1.key", other);
    folder.Write("cfg/keys/kept-2.key", other);
    store = LoadKeyStore(sources);
    // Two files with one key make one entry: one path is the entry's own, the other goes into
    // alsoAt.
    ASSERT_EQ(store.kept.size(), 1u);
    EXPECT_EQ(store.kept.front().alsoAt.size(), 1u);
    EXPECT_EQ(store.kept.front().key, test::KeyFromHex(other));
    // Both files have to go, for the key would be back on the next load if either stayed.
    RetireKeptKey(store.kept.front());
    EXPECT_FALSE(fs::exists(keys / "kept-1.key"));
    EXPECT_FALSE(fs::exists(keys / "kept-2.key"));
    EXPECT_TRUE(LoadKeyStore(sources).kept.empty());
    EXPECT_EQ(LoadTextKey(sources).key, test::KeyFromHex(kKeyHex));
}

// A wipe writes zeros over all of a file, however many rounds of writing that
// takes, before it removes the name: a descriptor held open reads only zeros after.
TEST_F(KeyStore, AWipeOverwritesAllOfTheFileItRemoves) {
    // The sizes cover an empty file, a single byte, one below, at and above 4096, and a length
    // that may need many rounds. Each is wiped both as a single file and through its folder.
    for (const bool inFolder : {false, true})
        for (const std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 200000u}) {
            const fs::path path =
                folder.Write(inFolder ? "private/copy" : "copy", std::string(size, 'k'));
            // Opened before the wipe, because once the name is gone this descriptor is the only
            // way left to see the content.
            const TFileDescriptor held = platform::OpenFile(path, platform::TOpen::Read);
            ASSERT_TRUE(held.IsOpen());
            if (inFolder)
                platform::WipeAndRemoveFolder(path.parent_path());
            else
                EXPECT_EQ(platform::WipeAndRemoveFile(path), 0);
            std::string left;
            // Asks for one byte more than the file had, so the comparison also catches a file that
            // grew. A file cut short instead of overwritten would fail it as well.
            EXPECT_EQ(held.ReadAtMost(size + 1, left), 0);
            EXPECT_EQ(left, std::string(size, '\0')) << size << (inFolder ? " in a folder" : "");
#ifndef _WIN32 // where another descriptor held the file, its name is left pending a while
            EXPECT_FALSE(fs::exists(inFolder ? path.parent_path() : path)) << size;
#endif
        }
}

#ifndef _WIN32 // hard links and modes
// A wipe never writes through a file that another name still holds.
TEST_F(KeyStore, AWipeLeavesAFileThatAnotherNameHolds) {
    const fs::path first = folder.Write("first", kKeyHex);
    fs::create_hard_link(first, folder.Path() / "second");
    // Both names lead to the same data, so zeros written through "second" would destroy the key
    // under "first". The call only removes the name and still reports success.
    EXPECT_EQ(platform::WipeAndRemoveFile(folder.Path() / "second"), 0);
    EXPECT_FALSE(fs::exists(folder.Path() / "second"));
    // Loading through the first name shows that the content is whole.
    EXPECT_EQ(LoadTextKey({first, false, std::nullopt, sources.defaultKeyFile}).key,
              test::KeyFromHex(kKeyHex));
}

// A settings folder others may change is refused before its key is read.
TEST_F(KeyStore, ASettingsFolderOthersMayChangeIsRefused) {
    folder.Write("cfg/textkey", kKeyHex);
    // The modes come to 0770 and 0707: in each, someone other than the owner could swap the key
    // file, whatever the file's own mode is.
    for (const fs::perms mode : {fs::perms::owner_all | fs::perms::group_all,
                                 fs::perms::owner_all | fs::perms::others_all}) {
        fs::permissions(folder.Path() / "cfg", mode);
        test::ExpectFailure([&] { LoadKeyStore(sources); }, TErrorCode::KeyStore,
                            "chmod 700 '" + (folder.Path() / "cfg").string() + "'");
    }
    // This is 0750: the group may list and enter the folder but not change it, and the load goes
    // through. Only the right to write makes a folder refused here.
    fs::permissions(folder.Path() / "cfg",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(LoadKeyStore(sources).current.key, test::KeyFromHex(kKeyHex));
}
#endif

} // namespace
} // namespace tavo
