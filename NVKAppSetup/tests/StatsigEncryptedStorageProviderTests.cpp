/*
 * Exercises the encrypted key-value store over two backings: a temporary directory with an
 * in-memory keychain, and a scripted loader that touches no disk. Building a second provider on
 * the same directory and keychain stands for a relaunch, so whatever it reads must have come from
 * the files and not from memory. Failed loads are seen through the process-wide log journal, while
 * the scripted loader counts loads and can block one, which lets a race be arranged in a fixed
 * order.
 */
#include "ObjectLoaderTestSupport.h"
#include "RecordingSink.h"
#include "nvk/AppDirectories.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/StatsigEncryptedStorageProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace statsig_encrypted_storage_provider_tests {

using namespace nvk;
using test_support::TemporaryDirectory;
using Provider = StatsigEncryptedStorageProvider;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Member order matters: dir is built before fileManager, whose initializer reads its path. The
// keychain belongs to the fixture, so each launch within a test shares one set of stored keys.
struct StatsigStorageTest : ::testing::Test {
    TemporaryDirectory dir;
    FileManager fileManager = [this] {
        FileManager::Configuration configuration;
        configuration.dataHome = dir.path();
        return FileManager(configuration);
    }();
    std::shared_ptr<InMemoryKeychainBackend> keychain = std::make_shared<InMemoryKeychainBackend>();
    StatsigStorageTest() { (void)test_support::processJournal(); }
    std::shared_ptr<Provider> launch() { return std::make_shared<Provider>(fileManager, keychain); }
    std::filesystem::path storeDirectory() const { return dir.path() / appFolderName() / "statsig"; }
    // Counts over the whole journal with no baseline, so a test that expects exactly one relies on
    // the journal holding no earlier load error.
    std::size_t loadErrors() const {
        std::size_t count = 0;
        for (const auto& event : test_support::processJournal()->events("log")) {
            if (event.logName == "statsig-storage" && event.message == "Error loading items from disk") ++count;
        }
        return count;
    }
};

TEST_F(StatsigStorageTest, ValuesSurviveARelaunchInSealedFilesNamedByKey) {
    // Zero and 0xff show that values are kept as raw bytes, neither cut at a terminator nor
    // treated as text.
    const Bytes value = {0, 1, 2, 0xff};
    {
        auto provider = launch();
        EXPECT_EQ(provider->read("com.statsig.cache"), std::nullopt);
        provider->write(value, "com.statsig.cache");
        EXPECT_EQ(provider->read("com.statsig.cache"), value);
        // Removing a key that has no value must be harmless.
        provider->remove("never-written");
        EXPECT_EQ(provider->read("never-written"), std::nullopt);
    }
    const auto file = storeDirectory() / "com.statsig.cache.data";
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto stored = keychain->item({"com.norvik.chat.statsig-quorrel", "statsig-quorrel-key",
                                        std::string(AppGroupSharedData::keychainAccessGroup)});
    ASSERT_TRUE(stored);
    // 32 bytes make a 256-bit key.
    EXPECT_EQ(stored->data.size(), 32u);
    EXPECT_EQ(launch()->read("com.statsig.cache"), value);

    // removeAll: memory, files and key go; what is written next opens after a relaunch.
    auto provider = launch();
    provider->removeAll();
    EXPECT_EQ(provider->read("com.statsig.cache"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file));
    // This instance has just had its key removed, so the write must use a key that the next launch
    // can also get from the keychain.
    provider->write(bytes("after"), "k");
    EXPECT_EQ(launch()->read("k"), bytes("after"));
}

TEST_F(StatsigStorageTest, ADamagedFileFailsOneLoadAndIsGoneForTheNextLaunch) {
    {
        auto provider = launch();
        provider->write(bytes("a"), "a");
        provider->write(bytes("b"), "b");
    }
    // Plain text in place of sealed data makes this one file impossible to open, while a.data
    // stays intact.
    test_support::writeFile(storeDirectory() / "b.data", "damaged");
    auto damaged = launch();
    // Loading is all or nothing: one bad file leaves even the intact "a" unread for this launch.
    EXPECT_EQ(damaged->read("a"), std::nullopt);
    EXPECT_EQ(damaged->read("b"), std::nullopt);
    // Two reads but one error, so the failed load is not run again by the second read.
    EXPECT_EQ(loadErrors(), 1u);
    EXPECT_FALSE(std::filesystem::exists(storeDirectory() / "b.data"));
    // Later writes still reach the disk.
    damaged->write(bytes("c"), "c");
    auto next = launch();
    // The value missing above is back, because the failed load deleted only the damaged file.
    EXPECT_EQ(next->read("a"), bytes("a"));
    EXPECT_EQ(next->read("c"), bytes("c"));
}

TEST_F(StatsigStorageTest, TheInitializerFailsWhenTheDirectoryOrTheKeyCannotBeHad) {
    // Reads still work and find no key, so the provider has to create one, and saving it is the
    // step that fails.
    keychain->failWrites(KeychainError::notAvailable("no service"));
    try {
        (void)launch();
        FAIL();
    } catch (const TypedError<EncryptedObjectLoaderError>& error) {
        EXPECT_EQ(error.payload().code, EncryptedObjectLoaderError::Code::unableToSaveKey);
    }
    keychain->failWrites(std::nullopt);
    // A keychain that refuses to answer is different from one without a key. Saving a new key here
    // would make files sealed with the old one unreadable, hence the check that nothing was
    // written.
    keychain->failReads(KeychainError(KeychainError::interactionNotAllowedStatus));
    EXPECT_THROW(launch(), KeychainError);
    EXPECT_EQ(keychain->writeCount(), 0);
    keychain->failReads(std::nullopt);

    // A regular file stands where the data home should be, so no directory can be created beneath
    // it.
    test_support::writeFile(dir.path() / "file", "x");
    FileManager::Configuration blocked;
    blocked.dataHome = dir.path() / "file";
    EXPECT_THROW(Provider(FileManager(blocked), keychain), Error);
}

// A loader that counts loads, can fail them, and can hold one until released.
class ScriptedLoader final : public ObjectLoader<Provider::Item> {
public:
    using Item = Provider::Item;
    void persist(const Item& item) const override {
        std::lock_guard lock(mutex_);
        persisted.push_back(item.key.rawValue());
    }
    std::optional<Item> loadItem(const Item::ID&) const override { return std::nullopt; }
    // Announces its entry before it blocks, so a test can wait until the load is really under way.
    // The promise can be set only once, so a second load on the same loader would throw after
    // being counted.
    std::vector<Item> loadItems() const override {
        ++loads;
        entered.set_value();
        if (hold) released.wait();
        if (fail) throw Error("NSCocoaErrorDomain", 259, "unreadable");
        return {Item{Item::ID("k"), Data{{'o', 'l', 'd'}}}, Item{Item::ID("other"), Data{{'x'}}}};
    }
    std::set<Item::ID> loadItemIDs() const override { return {}; }
    void deleteItemWithID(const Item::ID&) const override {}
    void deleteAllItems() const override {}
    std::size_t persistedCount() const {
        std::lock_guard lock(mutex_);
        return persisted.size();
    }

    // These two are plain flags without a lock, so set them before another thread can start a
    // load.
    bool fail = false;
    bool hold = false;
    mutable std::atomic<int> loads{0};
    mutable std::promise<void> entered;
    std::promise<void> release;
    // Must stay below release, whose future it takes during construction.
    std::shared_future<void> released = release.get_future().share();
    mutable std::mutex mutex_;
    mutable std::vector<std::string> persisted;
};

TEST_F(StatsigStorageTest, AFailedLoadIsLoggedOnceAndNotRetried) {
    auto loader = std::make_shared<ScriptedLoader>();
    loader->fail = true;
    Provider provider(loader);
    EXPECT_EQ(provider.read("k"), std::nullopt);
    EXPECT_EQ(provider.read("other"), std::nullopt);
    provider.write(bytes("new"), "k");
    // The scripted loader never returns this value, so it can only come from the provider's
    // memory, which stays usable after a failed load.
    EXPECT_EQ(provider.read("k"), bytes("new"));
    EXPECT_EQ(loader->loads, 1);
    EXPECT_EQ(loadErrors(), 1u);
}

TEST_F(StatsigStorageTest, CallsDuringTheInitialLoadWaitForIt) {
    auto loader = std::make_shared<ScriptedLoader>();
    loader->hold = true;
    Provider provider(loader);
    auto entered = loader->entered.get_future();
    auto firstRead = std::async(std::launch::async, [&] { return provider.read("other"); });
    // The write starts only once the read is inside the load; otherwise the write itself might be
    // the call that triggers it.
    entered.wait();
    std::promise<void> writing;
    auto write = std::async(std::launch::async, [&] {
        writing.set_value();
        provider.write(bytes("new"), "k");
    });
    writing.get_future().wait();
    // Give the write time to reach the wait; it must not persist before the load ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A fatal assertion would be wrong here: returning early leaves the load held, and the
    // destructors of the async futures would wait for it forever.
    EXPECT_EQ(loader->persistedCount(), 0u);
    loader->release.set_value();
    write.get();
    EXPECT_EQ(firstRead.get(), Bytes{'x'});
    // The write that raced the load is not replaced by the loaded set.
    EXPECT_EQ(provider.read("k"), bytes("new"));
    EXPECT_EQ(loader->loads, 1);
}

}  // namespace statsig_encrypted_storage_provider_tests
