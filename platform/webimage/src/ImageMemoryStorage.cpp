/*
 * Keeps images under string keys, bounded by total cost, count and age. A list ordered from most
 * to least recently used holds the entries, an index maps each key to its list node, and a running
 * total sums their costs; the three must change together under one mutex. Methods ending in Locked
 * expect the caller to hold it. Storing or reading an image puts it at the front, and trimming
 * evicts from the back.
 */
#include "nvk/ImageMemoryStorage.h"

#include <chrono>

namespace nvk {

ImageMemoryStorage::ImageMemoryStorage(Config config, Clock clock) : config_(config), clock_(std::move(clock)) {}

Date ImageMemoryStorage::now() const { return clock_ ? clock_() : Date(std::chrono::system_clock::now()); }

ImageMemoryStorage::Config ImageMemoryStorage::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void ImageMemoryStorage::setConfig(Config config) {
    std::lock_guard lock(mutex_);
    config_ = config;
    if (config_.expiration.isExpired()) {
        entries_.clear();
        index_.clear();
        totalCost_ = 0;
    }
    trimLocked();
}

// Four bytes a pixel: 100 x 50 pixels cost 20,000. An image without representations costs 0, so
// only countLimit and expiry bound it.
std::size_t ImageMemoryStorage::cost(const NSImage& image) {
    if (!image.hasRepresentations()) return 0;
    return static_cast<std::size_t>(image.pixelWidth()) * static_cast<std::size_t>(image.pixelHeight()) * 4;
}

void ImageMemoryStorage::eraseLocked(std::list<Entry>::iterator it) {
    totalCost_ -= it->cost;
    // The key is read from the list node, so the index entry has to go before the node does.
    index_.erase(it->key);
    entries_.erase(it);
}

void ImageMemoryStorage::trimLocked() {
    while (!entries_.empty() && (totalCost_ > config_.totalCostLimit || entries_.size() > config_.countLimit))
        eraseLocked(std::prev(entries_.end()));
}

void ImageMemoryStorage::removeExpiredLocked(Date t) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto next = std::next(it);
        if (expired(*it, t)) eraseLocked(it);
        it = next;
    }
}

void ImageMemoryStorage::store(const std::string& key, std::shared_ptr<NSImage> image) {
    if (!image) return;
    std::lock_guard lock(mutex_);
    Date t = now();
    // The old image goes even when the new one is refused below, so the key cannot return outdated
    // content.
    if (auto found = index_.find(key); found != index_.end()) eraseLocked(found->second);
    removeExpiredLocked(t);
    std::size_t c = cost(*image);
    // An image over the whole limit, or a storage that keeps nothing.
    if (c > config_.totalCostLimit || config_.countLimit == 0 || config_.expiration.isExpired()) return;
    entries_.push_front(Entry{key, std::move(image), c, config_.expiration.estimatedExpirationSince(t)});
    index_[key] = entries_.begin();
    totalCost_ += c;
    trimLocked();
}

std::shared_ptr<NSImage> ImageMemoryStorage::value(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    Date t = now();
    auto it = found->second;
    if (expired(*it, t)) {
        eraseLocked(it);
        return nullptr;
    }
    it->expiry = config_.expiration.estimatedExpirationSince(t);
    // Splicing relinks the node without copying it, so the iterator kept in index_ stays valid.
    entries_.splice(entries_.begin(), entries_, it);
    return it->image;
}

// Only a query: it neither renews the expiry nor changes the order, and it leaves an expired entry
// in place.
bool ImageMemoryStorage::isCached(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = index_.find(key);
    return found != index_.end() && !expired(*found->second, now());
}

void ImageMemoryStorage::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (auto found = index_.find(key); found != index_.end()) eraseLocked(found->second);
}

void ImageMemoryStorage::removeAll() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    index_.clear();
    totalCost_ = 0;
}

void ImageMemoryStorage::removeExpired() {
    std::lock_guard lock(mutex_);
    removeExpiredLocked(now());
}

std::size_t ImageMemoryStorage::totalCost() const {
    std::lock_guard lock(mutex_);
    return totalCost_;
}

std::size_t ImageMemoryStorage::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace nvk
