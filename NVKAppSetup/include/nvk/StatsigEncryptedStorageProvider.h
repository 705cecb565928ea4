#pragma once
// The experimentation client's encrypted key-value store
// (`StatsigEncryptedStorageProvider`): every key is one item of a sealed
// object loader (file "<key>.data" in the application directory "statsig",
// key "statsig-quorrel-key" in the app-group keychain "statsig-quorrel",
// policy delete, no main-thread report), with an in-memory copy of every
// item that serves reads after one initial load from disk.
//
// The initial load runs once per provider, on the thread of the first read
// or write; calls that arrive meanwhile wait for it (a remove too, without
// starting one), so a write during the load is never replaced by the
// loaded set and a read never misses stored items. A failed load is logged
// ("Error loading items from disk" on "statsig-storage") and not retried;
// the provider then serves what is written from now on, and the next launch
// loads it. A key that is not one path component ("/", NUL, "." or "..")
// is refused by the loader: write throws, the memory copy keeps it.
//
// Write, remove and removeAll change memory first and then pass the
// loader's error on. Safe from any thread: the memory copy and the load
// state each have their own lock, never held during file work.

#include "nvk/ObjectLoader.h"
#include "nvk/StatsigService.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace nvk {

class FileManager;
class KeychainBackend;
class Log;

// The log "statsig-storage".
const Log& statsigStorageLog();

class StatsigEncryptedStorageProvider : public StatsigServiceStorageProvider {
public:
    // One stored value: coded as {"id": key, "contents": data}.
    struct Item {
        using ID = Tagged<Item, std::string>;
        ID key;
        Data contents;

        ID id() const { return key; }
        static Item decode(Decoder& decoder);
        void encode(Encoder& encoder) const;
    };

    // The application's directory and keychain; throws the first error of
    // creating the directory, reading the key or saving a new one.
    StatsigEncryptedStorageProvider();
    // The same over a given file manager and keychain back-end.
    StatsigEncryptedStorageProvider(const FileManager& fileManager, std::shared_ptr<KeychainBackend> keychainBackend);
    explicit StatsigEncryptedStorageProvider(std::shared_ptr<const ObjectLoader<Item>> objectLoader);

    std::optional<std::vector<std::uint8_t>> read(const std::string& key) override;
    void write(const std::vector<std::uint8_t>& bytes, const std::string& key) override;
    void remove(const std::string& key) override;
    // Empties memory, then deletes every item and the loader's key.
    void removeAll();

    void performInitialLoadIfNeeded();

private:
    enum class LoadState { notStarted, loading, done };
    void waitForLoadInProgress();

    std::shared_ptr<const ObjectLoader<Item>> objectLoader_;
    std::mutex loadMutex_;
    std::condition_variable loadFinished_;
    LoadState loadState_ = LoadState::notStarted;
    std::mutex cacheMutex_;
    std::unordered_map<std::string, std::vector<std::uint8_t>> inMemoryItemCache_;
};

}  // namespace nvk
