/*
 * Serves key-to-bytes storage from an in-memory map backed by an encrypted object loader. The
 * first read or write loads every stored item into the map; later reads use the map alone, while
 * writes and removals change the map first and the disk second. One mutex guards the load state
 * and another the map, and they are never held together, nor is either held during disk work.
 */
#include "nvk/StatsigEncryptedStorageProvider.h"

#include "nvk/AppDirectories.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/EncryptedObjectLoader.h"
#include "nvk/KeychainEncryptionKeyStore.h"
#include "nvk/Log.h"

namespace nvk {

namespace {

constexpr const char* kDirectoryName = "statsig";
constexpr const char* kKeychainServiceSuffix = "statsig-quorrel";
constexpr const char* kKeyName = "statsig-quorrel-key";

std::shared_ptr<const ObjectLoader<StatsigEncryptedStorageProvider::Item>> makeLoader(
    const FileManager& fileManager, std::shared_ptr<KeychainBackend> keychainBackend) {
    const URL directory = createAppDirectory(fileManager, kDirectoryName);
    auto keyStore = std::make_shared<const KeychainEncryptionKeyStore>(
        appGroupKeychain(kKeychainServiceSuffix, false, std::move(keychainBackend)));
    return std::make_shared<const EncryptedObjectLoader<StatsigEncryptedStorageProvider::Item>>(
        directory, ObjectLoaderDecodingFailurePolicy::deleteFile(), std::move(keyStore), kKeyName, false);
}

}  // namespace

const Log& statsigStorageLog() {
    // Never deleted, so the reference stays valid even while static objects are destroyed at exit.
    static const Log* log = new Log("statsig-storage");
    return *log;
}

StatsigEncryptedStorageProvider::Item StatsigEncryptedStorageProvider::Item::decode(Decoder& decoder) {
    // The names must match those in encode(), or items already on disk can't be read back.
    auto container = decoder.container();
    return {container.decode<ID>("id"), container.decode<Data>("contents")};
}

void StatsigEncryptedStorageProvider::Item::encode(Encoder& encoder) const {
    auto container = encoder.container();
    container.encode("id", key);
    container.encode("contents", contents);
}

StatsigEncryptedStorageProvider::StatsigEncryptedStorageProvider()
    : StatsigEncryptedStorageProvider(FileManager::defaultManager(), nullptr) {}

StatsigEncryptedStorageProvider::StatsigEncryptedStorageProvider(const FileManager& fileManager,
                                                                 std::shared_ptr<KeychainBackend> keychainBackend)
    : StatsigEncryptedStorageProvider(makeLoader(fileManager, std::move(keychainBackend))) {}

StatsigEncryptedStorageProvider::StatsigEncryptedStorageProvider(std::shared_ptr<const ObjectLoader<Item>> objectLoader)
    : objectLoader_(std::move(objectLoader)) {}

// Lets one thread load while the others wait, and returns only once the state is done.
void StatsigEncryptedStorageProvider::performInitialLoadIfNeeded() {
    {
        std::unique_lock lock(loadMutex_);
        if (loadState_ == LoadState::done) return;
        if (loadState_ == LoadState::loading) {
            loadFinished_.wait(lock, [this] { return loadState_ == LoadState::done; });
            return;
        }
        // Claimed under the lock, so a second caller sees loading and waits instead of reading the
        // disk too.
        loadState_ = LoadState::loading;
    }
    try {
        const std::vector<Item> items = objectLoader_->loadItems();
        std::unordered_map<std::string, std::vector<std::uint8_t>> loaded;
        // If two items share a key, the later one wins.
        for (const auto& item : items) loaded.insert_or_assign(item.key.rawValue(), item.contents.bytes);
        std::lock_guard lock(cacheMutex_);
        inMemoryItemCache_ = std::move(loaded);
    } catch (...) {
        // A failed load is logged and not retried: the cache stays empty and the state still
        // becomes done, without which waiting threads would block for good.
        statsigStorageLog().error("Error loading items from disk", {.error = toError(std::current_exception())},
                                  LogCallSite("NVKAppSetup/StatsigEncryptedStorageProvider", 133,
                                              "performInitialLoadIfNeeded()"));
    }
    {
        std::lock_guard lock(loadMutex_);
        loadState_ = LoadState::done;
    }
    loadFinished_.notify_all();
}

void StatsigEncryptedStorageProvider::waitForLoadInProgress() {
    std::unique_lock lock(loadMutex_);
    loadFinished_.wait(lock, [this] { return loadState_ != LoadState::loading; });
}

std::optional<std::vector<std::uint8_t>> StatsigEncryptedStorageProvider::read(const std::string& key) {
    performInitialLoadIfNeeded();
    std::lock_guard lock(cacheMutex_);
    auto found = inMemoryItemCache_.find(key);
    if (found == inMemoryItemCache_.end()) return std::nullopt;
    return found->second;
}

void StatsigEncryptedStorageProvider::write(const std::vector<std::uint8_t>& bytes, const std::string& key) {
    // The load replaces the whole map, so it has to come first; a later one would discard this
    // entry.
    performInitialLoadIfNeeded();
    {
        std::lock_guard lock(cacheMutex_);
        inMemoryItemCache_.insert_or_assign(key, bytes);
    }
    objectLoader_->persist(Item{Item::ID(key), Data{bytes}});
}

void StatsigEncryptedStorageProvider::remove(const std::string& key) {
    // Waits for a running load, which could otherwise put the erased entry back, but starts none:
    // before the first load there is nothing cached, and deleting the stored item is enough.
    waitForLoadInProgress();
    {
        std::lock_guard lock(cacheMutex_);
        inMemoryItemCache_.erase(key);
    }
    objectLoader_->deleteItemWithID(Item::ID(key));
}

void StatsigEncryptedStorageProvider::removeAll() {
    waitForLoadInProgress();
    {
        std::lock_guard lock(cacheMutex_);
        inMemoryItemCache_.clear();
    }
    objectLoader_->deleteAllItems();
}

}  // namespace nvk
