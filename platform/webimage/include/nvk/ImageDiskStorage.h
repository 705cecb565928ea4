#pragma once
// The disk store of encoded images: one file per key in the store's folder,
// named by the lower-case hexadecimal SHA-256 of the key (so a key never
// shapes a path). A file's modification time is its expiry, set at each
// store and, when asked, at each read. Over the size limit, expired files
// go first, then the ones that expire soonest, until half the limit is
// left. Files are written to a hidden temporary sibling and renamed, so a
// reader or a kill meets the old or the new entry, never a mix; only
// regular files up to the size limit (and kMaximumEntryBytes) are read.
// Every operation may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nvk/Date.h"
#include "nvk/StorageExpiration.h"
#include "nvk/URL.h"

namespace nvk {

class ImageDiskStorage {
public:
    struct Config {
        std::uint64_t sizeLimit = 0;  // 0: no limit
        StorageExpiration expiration = StorageExpiration::days(7);
    };
    using Clock = std::function<Date()>;
    static constexpr std::uint64_t kMaximumEntryBytes = 64u << 20;

    // The folder (with intermediates) is made by the first store; anything
    // but a folder at its path now is refused with the file system's error.
    ImageDiskStorage(URL directory, Config config, Clock clock = nullptr);

    const URL& directoryURL() const { return directory_; }
    Config config() const;
    void setConfig(Config config);

    static std::string fileName(const std::string& key);
    URL cacheFileURL(const std::string& key) const;

    // Throws the file system's error.
    void store(const std::string& key, const std::vector<std::uint8_t>& data);
    // None when absent, expired or unreadable.
    std::optional<std::vector<std::uint8_t>> value(const std::string& key, bool extendingExpiration = true);
    // Whether an unexpired entry exists as of `date` (now when absent).
    bool isCached(const std::string& key, std::optional<Date> date = std::nullopt) const;
    void remove(const std::string& key);
    void removeAll();
    void removeExpired();
    std::uint64_t totalSize() const;

private:
    Date now() const;
    void setExpiry(const std::string& path, Date now) const;
    void trimLocked();

    URL directory_;
    mutable std::mutex mutex_;
    Config config_;
    Clock clock_;
};

}  // namespace nvk
