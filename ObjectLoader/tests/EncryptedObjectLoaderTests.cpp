/*
 * Checks how an encrypted loader seals items, manages its key and treats files it cannot open. The
 * loader takes its key from the store when it is constructed, creating and saving one only if the
 * entry is missing, and then seals one file per item. Tests make several loaders over the same
 * directory and FakeKeyStore to stand for later launches. The failure tests keep apart trouble
 * with the key, which must not cost files, and trouble with a file, which meets the decoding
 * policy. The last test swaps in the keychain-backed store.
 */
#include "ObjectLoaderTestSupport.h"
#include "nvk/AESGCM.h"
#include "nvk/CocoaError.h"
#include "nvk/EncryptedObjectLoader.h"
#include "nvk/KeychainEncryptionKeyStore.h"
#include "nvk/PropertyListCoders.h"

#include <gtest/gtest.h>

namespace encrypted_object_loader_tests {

using namespace nvk;
using test_support::FakeKeyStore;
using test_support::Note;
using test_support::TemporaryDirectory;
using Policy = ObjectLoaderDecodingFailurePolicy;
using Loader = EncryptedObjectLoader<Note>;

const std::string kKeyName = "notes-key";

// Returns the thrown error, or null if the body finished, so a test can inspect the error and then
// go on to check files and keys.
ErrorPtr caught(const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        return toError(std::current_exception());
    }
    return nullptr;
}

// False for null and for errors of other types; the code is compared only once the cast has
// succeeded.
bool isLoaderError(const ErrorPtr& error, EncryptedObjectLoaderError::Code code) {
    return error && error->as<EncryptedObjectLoaderError>() && error->as<EncryptedObjectLoaderError>()->code == code;
}

struct EncryptedLoaderTest : ::testing::Test {
    TemporaryDirectory dir;
    std::shared_ptr<FakeKeyStore> keys = std::make_shared<FakeKeyStore>();
    // Every loader made here shares keys and kKeyName, so a second call behaves like a relaunch
    // and not like a separate store.
    Loader make(Policy policy = Policy::deleteFile()) { return Loader(dir.url(), std::move(policy), keys, kKeyName, false); }
    std::filesystem::path file(const std::string& name) const { return dir.path() / (name + ".data"); }
};

TEST_F(EncryptedLoaderTest, SealsEachWriteWithAFreshNonceUnderTheStoredKey) {
    const Note note{"n", "secret text", 3};
    {
        const Loader loader = make();
        // The key is already stored before any item is written: 32 bytes, an AES-256 key.
        ASSERT_EQ(keys->entry(kKeyName).value_or("").size(), 32u);
        loader.persist(note);
    }
    const std::string first = *test_support::fileContents(file("n"));
    const std::string plist = PropertyListEncoder().encode(note);
    // Layout: nonce ‖ ciphertext ‖ tag over the item's binary property list.
    ASSERT_EQ(first.size(), plist.size() + 28);
    EXPECT_EQ(first.find("secret text"), std::string::npos);
    EXPECT_EQ(AESGCM::open(first, SymmetricKey(*keys->entry(kKeyName))), plist);

    // A later loader (another launch) reads the key and every file.
    const Loader later = make();
    // Still one save after two loaders, so the second one reused the entry.
    EXPECT_EQ(keys->setCount(), 1);
    EXPECT_EQ(later.loadItem("n"), note);
    later.persist(note);
    const std::string second = *test_support::fileContents(file("n"));
    EXPECT_EQ(second.size(), first.size());
    // The first 12 bytes are the nonce. Repeating one under the same key would break AES-GCM, so
    // even an unchanged note must get a new one.
    EXPECT_NE(second.substr(0, 12), first.substr(0, 12));
    EXPECT_NE(second, first);
    EXPECT_EQ(later.loadItems(), (std::vector<Note>{note}));
}

TEST_F(EncryptedLoaderTest, DamagedFilesFailTheLoadAndMeetThePolicy) {
    struct Case {
        const char* name;
        std::function<std::string(std::string)> damage;
    };
    // Three ways to fail opening: a changed byte breaks the tag check, 27 bytes is one short of
    // the 28 that nonce and tag need even for empty content, and the last file is well formed but
    // sealed under a different key.
    const std::vector<Case> cases = {
        {"one altered byte", [](std::string s) { s[s.size() / 2] ^= 0x20; return s; }},
        {"27 bytes", [](std::string s) { return s.substr(0, 27); }},
        {"another key", [](std::string) { return AESGCM::seal(PropertyListEncoder().encode(Note{"d", "x", 1}),
                                                               SymmetricKey::generate()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool deletes : {true, false}) {
            const Loader loader = make(deletes ? Policy::deleteFile() : Policy::keep());
            loader.persist({"good", "g", 1});
            loader.persist({"d", "x", 1});
            test_support::writeFile(file("d"), c.damage(*test_support::fileContents(file("d"))));
            // One damaged file fails the whole load although "good" is intact; the policy still
            // runs before the error reaches the caller.
            const auto error = caught([&] { (void)loader.loadItems(); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain(), "CryptoKit.CryptoKitError");
            EXPECT_EQ(std::filesystem::exists(file("d")), !deletes);
            // Deleted: the next load succeeds without it; kept: it fails again.
            EXPECT_EQ(caught([&] { (void)loader.loadItems(); }) == nullptr, deletes);
            // Clears a kept damaged file and the key, so the next round starts with an empty
            // directory and a new key.
            loader.deleteAllItems();
        }
    }
}

TEST_F(EncryptedLoaderTest, ASealedFileThatIsNoItemGivesNoItemAfterThePolicy) {
    const Loader loader = make();
    // Sealed under the right key, this file opens, but its content is an array and not a Note.
    // That is a decoding failure, so the policy deletes the file and the load gives nullopt
    // without throwing.
    test_support::writeFile(file("odd"), AESGCM::seal(PropertyListEncoder().encode(std::vector<int>{1, 2}),
                                                     SymmetricKey(*keys->entry(kKeyName))));
    EXPECT_EQ(loader.loadItem("odd"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file("odd")));
    EXPECT_EQ(loader.loadItem("missing"), std::nullopt);
}

TEST_F(EncryptedLoaderTest, OnlyAMissingEntryMakesANewKey) {
    // A passing keychain failure fails the initializer and replaces nothing.
    const std::string original = std::string(32, 'o');
    // A planted entry does not count as a save, so setCount stays 0 unless a loader writes.
    keys->setStoredEntry(kKeyName, original);
    keys->failReads(Error("NSOSStatusErrorDomain", -25308, "interaction not allowed"));
    const auto readFailure = caught([&] { (void)make(); });
    ASSERT_TRUE(readFailure);
    EXPECT_EQ(readFailure->code(), -25308);
    EXPECT_EQ(keys->entry(kKeyName), original);
    EXPECT_EQ(keys->setCount(), 0);
    keys->failReads(std::nullopt);

    // A refused save matters only when there is no key yet.
    keys->refuseWrites(true);
    // The key already exists, so the constructor has nothing to save and the refusal goes
    // unnoticed.
    EXPECT_EQ(make().loadItems().size(), 0u);
    TemporaryDirectory other;
    // The name "fresh" has no entry, so a new key must be saved. The constructor fails here
    // because items sealed under an unsaved key would be lost at the next launch.
    EXPECT_TRUE(isLoaderError(caught([&] { (void)Loader(other.url(), Policy::keep(), keys, "fresh", false); }),
                              EncryptedObjectLoaderError::Code::unableToSaveKey));
}

TEST_F(EncryptedLoaderTest, WritesAfterDeleteAllItemsUseAFreshStoredKey) {
    const Loader loader = make();
    // Copies share their key state. If this copy kept its own key, its write after the wipe would
    // be sealed under a key that the store no longer holds.
    const Loader copy = loader;
    loader.persist({"a", "old", 1});
    const std::string oldKey = *keys->entry(kKeyName);
    loader.deleteAllItems();
    EXPECT_FALSE(std::filesystem::exists(file("a")));
    EXPECT_EQ(keys->entry(kKeyName), std::nullopt);

    // The wipe removed the entry, so this write has to create and store a new key before it seals.
    copy.persist({"b", "new", 2});
    ASSERT_TRUE(keys->entry(kKeyName));
    EXPECT_NE(*keys->entry(kKeyName), oldKey);
    // The next launch opens what was written after the clean-up.
    EXPECT_EQ(make().loadItems(), (std::vector<Note>{{"b", "new", 2}}));

    // A store that refuses the delete: files go, the error is thrown, the key stays usable.
    keys->refuseDeletes(true);
    EXPECT_TRUE(isLoaderError(caught([&] { loader.deleteAllItems(); }), EncryptedObjectLoaderError::Code::unableToDeleteKey));
    EXPECT_FALSE(std::filesystem::exists(file("b")));
    loader.persist({"c", "kept key", 3});
    // A new loader can read "c" only if the stored key is still the one that the old loader sealed
    // with.
    EXPECT_EQ(make().loadItem("c")->text, "kept key");

}

TEST_F(EncryptedLoaderTest, AWipeOfAMissingDirectoryDropsTheKeyThenThrowsTheListingError) {
    const Loader loader = make();
    loader.persist({"a", "t", 1});
    ASSERT_TRUE(keys->entry(kKeyName));
    std::filesystem::remove_all(dir.path());
    // The listing fails first, but the key is dropped all the same, and only then is the listing
    // error thrown.
    const auto error = caught([&] { loader.deleteAllItems(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "NSCocoaErrorDomain");
    // Either code says that the directory is missing, so the test accepts both.
    EXPECT_TRUE(error->code() == CocoaError::fileNoSuchFile || error->code() == CocoaError::fileReadNoSuchFile)
        << error->code();
    EXPECT_EQ(keys->entry(kKeyName), std::nullopt);

    // A store that also refuses the delete: the listing error still wins.
    std::filesystem::create_directories(dir.path());
    // The first wipe dropped the key, so this loader stores a new one, which the refused delete
    // below must leave in place.
    const Loader again = make();
    std::filesystem::remove_all(dir.path());
    keys->refuseDeletes(true);
    const auto both = caught([&] { again.deleteAllItems(); });
    ASSERT_TRUE(both);
    EXPECT_EQ(both->domain(), "NSCocoaErrorDomain");
    EXPECT_TRUE(keys->entry(kKeyName));
}

TEST_F(EncryptedLoaderTest, AFileTooLargeToReadFailsOneLoadAndMeetsThePolicy) {
    for (bool deletes : {true, false}) {
        SCOPED_TRACE(deletes ? "delete" : "keep");
        const Loader loader = make(deletes ? Policy::deleteFile() : Policy::keep());
        loader.persist({"good", "g", 1});
        test_support::writeSparseFile(file("big"), test_support::kOversizedFileBytes);
        // Unlike the plain loader, which skips such a file, the sealed loader fails the load with
        // fileReadTooLarge.
        const auto error = caught([&] { (void)loader.loadItems(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), CocoaError::fileReadTooLarge);
        EXPECT_EQ(std::filesystem::exists(file("big")), !deletes);
        // Deleted: the next load succeeds without it; kept: it fails again.
        if (deletes) {
            EXPECT_EQ(loader.loadItems(), (std::vector<Note>{{"good", "g", 1}}));
        } else {
            EXPECT_TRUE(caught([&] { (void)loader.loadItems(); }));
        }

        // Written again because the delete policy has removed it by now; this pass goes through
        // the single-item path.
        test_support::writeSparseFile(file("big"), test_support::kOversizedFileBytes);
        EXPECT_TRUE(caught([&] { (void)loader.loadItem("big"); }));
        EXPECT_EQ(std::filesystem::exists(file("big")), !deletes);
        if (deletes) {
            // The failed load deleted the file, so it now counts as missing, which is nullopt and
            // not an error.
            EXPECT_EQ(loader.loadItem("big"), std::nullopt);
        }
        loader.deleteAllItems();
    }
}

TEST_F(EncryptedLoaderTest, KeysOfOtherSizesAreUsedAsTheyAreAndOddOnesFailWithoutLosingFiles) {
    // Sixteen bytes make a valid AES-128 key. It is used as stored, not replaced by a 32-byte one,
    // and sealing still adds 28 bytes.
    keys->setStoredEntry(kKeyName, std::string(16, 'k'));
    make().persist({"aes128", "t", 1});
    EXPECT_EQ(test_support::fileContents(file("aes128"))->size(), PropertyListEncoder().encode(Note{"aes128", "t", 1}).size() + 28);
    EXPECT_EQ(make().loadItem("aes128")->key, "aes128");

    // AES takes keys of 16, 24 or 32 bytes. Construction accepts 20 all the same; the size is
    // reported only when an item is opened or sealed.
    keys->setStoredEntry(kKeyName, std::string(20, 'k'));
    const Loader odd = make();
    const auto error = caught([&] { (void)odd.loadItems(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), CryptoKitError::incorrectKeySize);
    // The policy is deleteFile, yet the file stays: a wrong key size says nothing about the file,
    // which the right key still opens.
    EXPECT_TRUE(std::filesystem::exists(file("aes128")));
    EXPECT_TRUE(caught([&] { odd.persist({"x", "t", 1}); }));
}

TEST(KeychainEncryptionKeyStoreTests, TheKeychainKeepsTheRawKeyAndOnlyNotFoundCreatesOne) {
    auto backend = std::make_shared<InMemoryKeychainBackend>();
    auto store = std::make_shared<KeychainEncryptionKeyStore>(Keychain("com.norvik.chat.statsig-quorrel", "group", {}, backend));
    TemporaryDirectory dir;
    // Constructing the loader stores the key, so the entry looked up next exists whether or not
    // the item was written.
    Loader(dir.url(), Policy::keep(), store, "statsig-quorrel-key", false).persist({"a", "t", 1});
    const auto stored = backend->item({"com.norvik.chat.statsig-quorrel", "statsig-quorrel-key", "group"});
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data.size(), 32u);

    // getEntry rethrows both failures, so the constructor throws. Had it returned nullopt, a new
    // key would replace the stored one and "a" could no longer be opened.
    for (const auto& failure : {KeychainError(KeychainError::interactionNotAllowedStatus),
                                KeychainError::notAvailable("no service")}) {
        backend->failReads(failure);
        // Taken inside the loop, so the comparison covers just this attempt.
        const int writes = backend->writeCount();
        EXPECT_THROW(Loader(dir.url(), Policy::keep(), store, "statsig-quorrel-key", false), KeychainError);
        EXPECT_EQ(backend->writeCount(), writes);
    }
    backend->failReads(std::nullopt);
    // Once reads work again the first item still opens, which proves that the key survived both
    // failures.
    EXPECT_EQ(Loader(dir.url(), Policy::keep(), store, "statsig-quorrel-key", false).loadItem("a")->text, "t");
    EXPECT_TRUE(store->deleteEntry("statsig-quorrel-key"));
    EXPECT_EQ(store->getEntry("statsig-quorrel-key"), std::nullopt);
}

}  // namespace encrypted_object_loader_tests
