// SPDX-License-Identifier: MIT
// The process's key ring reads the store again when it has changed, and only then:
// a rotation is seen before the next text is sealed, and a text under an id that
// no key has costs no read while the store stays as it is.
#include "config/key_store.h"
#include "config/text_key_ring.h"

#include "platform/file.h"

#include "key_store_fixture.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

namespace fs = std::filesystem;

using TextKeyRingCache = test::DefaultKeyStore;

struct TStoreChange {
    const char* what;
    void (*change)(const TKeySources& sources);
    bool seenBeforeSealing; // by TextKeyRing() itself, not only by a reload
};

// Each row changes the store once; the ring is read again at most once for it, and
// asking again while nothing changes reads nothing.
TEST_F(TextKeyRingCache, TheStoreIsReadAgainOnlyWhenItHasChanged) {
    RotateKeyStore(sources);
    RotateKeyStore(sources);
    std::shared_ptr<const TKeyRing> ring = TextKeyRing();
    const std::uint64_t reads = TextKeyRingReads();
    for (int call = 0; call < 50; ++call) {
        EXPECT_EQ(TextKeyRing(), ring);
        EXPECT_FALSE(ReloadTextKeyRing(ring)); // an unknown id, nothing new
    }
    EXPECT_EQ(TextKeyRingReads(), reads);

    const TStoreChange changes[] = {
        {"a rotation", [](const TKeySources& store) { RotateKeyStore(store); }, true},
        {"a kept key retired",
         [](const TKeySources& store) {
             const TKeyStore loaded = LoadKeyStore(store);
             for (const TKeptKey& kept : loaded.kept)
                 if (!kept.isLegacyKey) {
                     RetireKeptKey(kept);
                     return;
                 }
         },
         false},
    };
    for (const TStoreChange& change : changes) {
        SCOPED_TRACE(change.what);
        const std::uint64_t before = TextKeyRingReads();
        change.change(sources);
        const TKeyRing expected = KeyRingOf(LoadKeyStore(sources));
        if (change.seenBeforeSealing) {
            ring = TextKeyRing();
        } else {
            EXPECT_EQ(TextKeyRing(), ring); // the key file is as it was
            EXPECT_TRUE(ReloadTextKeyRing(ring));
            ring = TextKeyRing();
        }
        EXPECT_EQ(ring->Current(), expected.Current());
        EXPECT_EQ(ring->SealKeys()->Size(), expected.SealKeys()->Size());
        EXPECT_EQ(TextKeyRingReads(), before + 1);
        for (int call = 0; call < 20; ++call)
            EXPECT_FALSE(ReloadTextKeyRing(TextKeyRing()));
        EXPECT_EQ(TextKeyRingReads(), before + 1);
    }
}

// A key file named by TAVOCRYPT_KEY_FILE is looked at as the default one is.
TEST_F(TextKeyRingCache, ANamedKeyFileThatIsReplacedIsReadAgain) {
    const fs::path named = folder.Path() / "named.key";
    CreateKeyFile(named, false);
    const test::ScopedEnvironment keyFile(kKeyFileVariable, named.string().c_str());
    const std::shared_ptr<const TKeyRing> ring = TextKeyRing();
    const std::uint64_t reads = TextKeyRingReads();
    EXPECT_EQ(TextKeyRing(), ring);
    EXPECT_FALSE(ReloadTextKeyRing(ring));
    const fs::path made = folder.Path() / "made.key";
    CreateKeyFile(made, false);
    ASSERT_EQ(platform::ReplaceFile(made, named), 0);
    EXPECT_NE(TextKeyRing()->Current(), ring->Current());
    EXPECT_EQ(TextKeyRingReads(), reads + 1);
}

// The variable's key is read once: nothing else can change it.
TEST_F(TextKeyRingCache, TheVariablesKeyIsReadOnce) {
    const test::ScopedEnvironment key(kKeyVariable, "00112233445566778899aabbccddeeff");
    const std::shared_ptr<const TKeyRing> ring = TextKeyRing();
    RotateKeyStore(sources); // the default store, which the variable hides
    for (int call = 0; call < 20; ++call) {
        EXPECT_EQ(TextKeyRing(), ring);
        EXPECT_FALSE(ReloadTextKeyRing(ring));
    }
    EXPECT_EQ(TextKeyRingReads(), 1u);
}

#ifndef _WIN32 // symbolic links need privileges of their own on Windows
// A key file that is a symbolic link: a change of the file it names is seen.
TEST_F(TextKeyRingCache, AKeyFileThatIsALinkIsFollowed) {
    const fs::path real = folder.Path() / "real.key";
    fs::rename(sources.defaultKeyFile, real);
    fs::create_symlink("../real.key", sources.defaultKeyFile);
    const std::shared_ptr<const TKeyRing> ring = TextKeyRing();
    const std::uint64_t reads = TextKeyRingReads();
    EXPECT_EQ(TextKeyRing(), ring);
    EXPECT_EQ(TextKeyRingReads(), reads);
    // Another key put in the real file's place, as an editor saves it.
    const fs::path made = folder.Path() / "made.key";
    CreateKeyFile(made, false);
    fs::rename(made, real);
    EXPECT_NE(TextKeyRing()->Current(), ring->Current());
    EXPECT_EQ(TextKeyRingReads(), reads + 1);
}
#endif

} // namespace
} // namespace tavo
