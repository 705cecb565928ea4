#pragma once
// The memory store of decoded images: least recently used first out, with
// a total cost limit (an image costs its pixel bytes, 4 per pixel), a count
// limit and an expiration counted from each store or read. Expired entries
// are dropped when met and on every store; there is no clean-up timer.
// Every operation takes one mutex and may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "nvk/Date.h"
#include "nvk/NSImage.h"
#include "nvk/StorageExpiration.h"

namespace nvk {

class ImageMemoryStorage {
public:
    struct Config {
        std::size_t totalCostLimit;
        std::size_t countLimit = std::numeric_limits<std::size_t>::max();
        StorageExpiration expiration = StorageExpiration::seconds(300);
        // Kept for the interface; nothing sends an application to the
        // background on this desktop.
        bool keepWhenEnteringBackground = true;
    };
    using Clock = std::function<Date()>;

    explicit ImageMemoryStorage(Config config, Clock clock = nullptr);

    Config config() const;
    // Applies at once: entries over the new limits go, oldest use first.
    void setConfig(Config config);

    static std::size_t cost(const NSImage& image);
    void store(const std::string& key, std::shared_ptr<NSImage> image);
    // None when absent or expired; a hit counts as a use and extends the
    // entry's expiration.
    std::shared_ptr<NSImage> value(const std::string& key);
    bool isCached(const std::string& key) const;
    void remove(const std::string& key);
    void removeAll();
    void removeExpired();

    std::size_t totalCost() const;
    std::size_t count() const;

private:
    struct Entry {
        std::string key;
        std::shared_ptr<NSImage> image;
        std::size_t cost;
        std::optional<Date> expiry;
    };
    Date now() const;
    bool expired(const Entry& e, Date now) const { return e.expiry && *e.expiry <= now; }
    void eraseLocked(std::list<Entry>::iterator it);
    void trimLocked();
    void removeExpiredLocked(Date now);

    mutable std::mutex mutex_;
    Config config_;
    Clock clock_;
    // Most recent use first.
    std::list<Entry> entries_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t totalCost_ = 0;
};

}  // namespace nvk
