// SPDX-License-Identifier: MIT
// The key store's life, in-process, in a settings folder of the test's own: a fresh
// store, rotations that keep the keys they replace, retires, and a key file replaced
// by another program.
#include "cli/failure.h"
#include "cli/key_commands.h"
#include "config/key_store.h"
#include "formats/text_formats.h"
#include "platform/file.h"

#include "coder_support.h"
#include "key_store_fixture.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavo {
namespace {

namespace fs = std::filesystem;

// Takes a store through loads, rotations, retires and an outside replacement on real files, and
// judges each change by loading again, because a TKeyStore is a snapshot that later changes on
// disk do not reach. The two helpers work as a pair around such a change: TextsUnderTheStore
// encrypts under the keys of that moment, and ExpectDecrypted reads those texts with a ring built
// from the files as they are when it is called. The texts match their plain texts by position, the
// old-format text first and the sealed one second.
class KeyStoreLife : public test::DefaultKeyStore {
  protected:
    // A text of each format under the store's keys as they are now.
    std::vector<std::string> TextsUnderTheStore() {
        const TKeyRing ring = KeyRingOf(LoadKeyStore(sources));
        return {EncryptInFormat("old-format text", ring, TTextFormat::Legacy),
                EncryptInFormat("sealed text", ring, TTextFormat::Sealed)};
    }
    void ExpectDecrypted(const std::vector<std::string>& texts) {
        const TKeyRing ring = KeyRingOf(LoadKeyStore(sources));
        for (const auto& [text, plain] :
             {std::pair{texts[0], "old-format text"}, std::pair{texts[1], "sealed text"}}) {
            TSecureBytes read;
            // Both texts are read under the Sealed rule, which still lets an old-format text
            // through.
            DecryptEitherFormat(text, ring, TFormatRule::Sealed, read);
            EXPECT_EQ(AsText(read), plain) << text;
        }
    }
};

TEST_F(KeyStoreLife, AFreshStoreHoldsTheCurrentKeyAlone) {
    const TKeyStore store = LoadKeyStore(sources);
    EXPECT_TRUE(store.isDefaultStore);
    EXPECT_TRUE(store.kept.empty());
    EXPECT_TRUE(store.keptCurrent.empty());
    EXPECT_GT(store.currentMadeAt, 0);
    EXPECT_EQ(store.current.key, LoadTextKey(sources).key);
    // With nothing kept, the one key fills both roles in the ring: the current key and the
    // old-format key.
    const TKeyRing ring = KeyRingOf(store);
    EXPECT_EQ(ring.Current(), store.current.key);
    EXPECT_EQ(ring.LegacyKey(), store.current.key);
}

TEST_F(KeyStoreLife, ARotationKeepsTheReplacedKeyAndItsTextsStillDecrypt) {
    const TKeyStore before = LoadKeyStore(sources);
    // Must come before the rotation: the texts have to be under the key about to be replaced, or
    // decrypting them later would prove nothing about kept keys.
    const std::vector<std::string> texts = TextsUnderTheStore();
    const TRotation first = RotateKeyStore(sources);
    EXPECT_EQ(first.replaced, before.current.key);
    EXPECT_NE(first.made, first.replaced);
    // No old-format key is kept yet, so the first rotation gives the replaced key that role and
    // the file name kLegacyKeyName.
    EXPECT_TRUE(first.keptAsLegacyKey);
    EXPECT_EQ(first.keyFile, sources.defaultKeyFile);
    EXPECT_EQ(first.keptKeysFolder, sources.defaultKeyFile.parent_path() / kKeptKeysFolderName);

    const TKeyStore after = LoadKeyStore(sources);
    EXPECT_EQ(after.current.key, first.made);
    ASSERT_EQ(after.kept.size(), 1u);
    EXPECT_EQ(after.kept[0].key, first.replaced);
    EXPECT_TRUE(after.kept[0].isLegacyKey);
    EXPECT_EQ(after.kept[0].path.filename(), kLegacyKeyName);
    const TKeyRing ring = KeyRingOf(after);
    EXPECT_EQ(ring.Current(), first.made);
    EXPECT_EQ(ring.LegacyKey(), first.replaced);
    ExpectDecrypted(texts);

    // The second keeps the first's key as a kept key of its own.
    const TRotation second = RotateKeyStore(sources);
    EXPECT_FALSE(second.keptAsLegacyKey);
    EXPECT_EQ(second.replaced, first.made);
    const TKeyStore last = LoadKeyStore(sources);
    EXPECT_EQ(last.current.key, second.made);
    // Call the keys A, B and C in the order they were made: C is now current, A and B are kept,
    // and A is still the old-format key. A later rotation does not move that role.
    EXPECT_EQ(last.kept.size(), 2u);
    EXPECT_EQ(KeyRingOf(last).LegacyKey(), first.replaced);
    ExpectDecrypted(texts);
}

TEST_F(KeyStoreLife, TheOldTextsKeyGivenApartIsTheOldFormatKeyAndIsRead) {
    RotateKeyStore(sources);
    const TKeyStore store = LoadKeyStore(sources);
    const TCipherKey old = test::SequentialKey();
    const std::string sealed = EncryptInFormat("under the old key", old, TTextFormat::Sealed);
    // The key given apart takes the old-format role from the kept key but does not push it out:
    // the ring now knows the current key, the kept one and this one.
    const TKeyRing ring = KeyRingOf(store, &old);
    EXPECT_EQ(ring.Current(), store.current.key);
    EXPECT_EQ(ring.LegacyKey(), old);
    EXPECT_EQ(ring.ForWriting(TTextFormat::Legacy), old);
    EXPECT_TRUE(ring.HasKeyId(DeriveSealKeys(old).keyId));
    EXPECT_TRUE(ring.HasKeyId(DeriveSealKeys(store.kept[0].key).keyId)); // still read
    TSecureBytes read;
    // The key given for old texts is not tied to the old format; it opens a sealed text too.
    DecryptEitherFormat(sealed, ring, TFormatRule::Sealed, read);
    EXPECT_EQ(AsText(read), "under the old key");
}

TEST_F(KeyStoreLife, ARetireIsRefusedForTheCurrentAndTheOpenOldFormatKeyAndRemovesOthers) {
    // Two rotations are needed to have one kept key of each sort, the old-format key and a plain
    // one, as the refusals below differ between them.
    RotateKeyStore(sources);
    RotateKeyStore(sources);
    const TKeyStore store = LoadKeyStore(sources);
    ASSERT_EQ(store.kept.size(), 2u);
    const auto idOf = [](const TCipherKey& key) { return KeyIdText(key); };
    // The current key is in the store but is not a kept key, so naming it fails in the same way as
    // an id that no key has.
    EXPECT_THROW(cli::KeptKeyNamed(store, idOf(store.current.key)), cli::ECommandLine);
    EXPECT_THROW(cli::KeptKeyNamed(store, "0000000000000000"), cli::ECommandLine);
    const auto legacyKey = std::find_if(store.kept.begin(), store.kept.end(),
                                        [](const TKeptKey& kept) { return kept.isLegacyKey; });
    ASSERT_NE(legacyKey, store.kept.end());
    // The order of the kept keys is not assumed: of the two, this takes index 1 if the old-format
    // key is at 0, and index 0 otherwise.
    const TKeptKey& other = store.kept[legacyKey == store.kept.begin() ? 1 : 0];
    const std::string legacyId = idOf(legacyKey->key), otherId = idOf(other.key);
    const TKeptKey& named = cli::KeptKeyNamed(store, legacyId);
    // These two rules leave the old format open, so its key is still needed; only SealedOnly lets
    // it go.
    for (const TFormatRule rule : {TFormatRule::Legacy, TFormatRule::Sealed})
        EXPECT_THROW(cli::RefuseOpenLegacyKey(named, legacyId, rule), cli::ECommandLine);
    EXPECT_NO_THROW(cli::RefuseOpenLegacyKey(named, legacyId, TFormatRule::SealedOnly));
    for (const TFormatRule rule : kFormatRules)
        EXPECT_NO_THROW(cli::RefuseOpenLegacyKey(other, otherId, rule));

    RetireKeptKey(cli::KeptKeyNamed(store, otherId));
    // The retire removed the file but not the entry in the loaded store, so the reference and its
    // path are still usable here.
    EXPECT_FALSE(fs::exists(other.path));
    const TKeyStore retired = LoadKeyStore(sources);
    ASSERT_EQ(retired.kept.size(), 1u);
    EXPECT_EQ(idOf(retired.kept[0].key), legacyId);
    // RetireKeptKey removes the old-format key without asking about the format rule. That check is
    // RefuseOpenLegacyKey's, so a caller has to make it first.
    RetireKeptKey(retired.kept[0]); // once the old format is closed
    EXPECT_TRUE(LoadKeyStore(sources).kept.empty());
    EXPECT_EQ(LoadKeyStore(sources).current.key, store.current.key);
}

TEST_F(KeyStoreLife, AKeyFileReplacedByAnotherProgramIsPickedUp) {
    const TCipherKey first = LoadKeyStore(sources).current.key;
    const fs::path replacement = sources.defaultKeyFile.parent_path() / "replacement";
    CreateKeyFile(replacement, false);
    // Read before the replacement, while the file still has its own name. No other source is
    // filled in, so the key can only come from this file.
    const TCipherKey made = LoadTextKey({replacement, false, std::nullopt, {}}).key;
    ASSERT_EQ(platform::ReplaceFile(replacement, sources.defaultKeyFile), 0);
    // No rotation announced the new key; a fresh load finds it because it reads the file again.
    const TKeyStore store = LoadKeyStore(sources);
    EXPECT_NE(store.current.key, first);
    EXPECT_EQ(store.current.key, made);
    EXPECT_EQ(KeyRingOf(store).Current(), made);
}

} // namespace
} // namespace tavo
