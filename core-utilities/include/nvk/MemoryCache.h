#pragma once
// A typed, thread-safe, evicting in-memory cache from hashable keys to
// values (the stand-in for the platform's NSCache with a dictionary-like
// interface on top).
//
// Contract:
// - Every operation may be called from any thread. Each one takes the
//   cache's internal mutex exactly once; a read followed by a write is two
//   critical sections and is not atomic. The `modify` forms are a read and
//   a write with the caller's body run between them, outside the lock.
// - Values are stored and returned by copy. Store cheap-to-copy values
//   (or a shared_ptr to an immutable value) on hot paths.
// - The cache may drop any entry at any time: above `countLimit` the least
//   recently used entry goes first. A dropped entry simply reads as absent,
//   so callers treat a miss as "fetch it again".
// - No count limit is set by default (0 means none). Entries carry no cost.
//
// Cost: value/setValue/removeValue are one mutex lock plus one hash lookup
// (and a list splice to keep the recency order).

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace nvk {

template <class Key, class Value, class Hash = std::hash<Key>, class KeyEqual = std::equal_to<Key>>
class MemoryCache {
public:
    // usesDiscardableContent: stored values are marked as discardable
    // content. Such content answers that it is never discarded, so the
    // flag changes nothing about what the cache keeps; it is kept for
    // callers that ask for it.
    explicit MemoryCache(bool usesDiscardableContent = false)
        : usesDiscardableContent_(usesDiscardableContent) {}

    MemoryCache(const MemoryCache&) = delete;
    MemoryCache& operator=(const MemoryCache&) = delete;

    bool usesDiscardableContent() const noexcept { return usesDiscardableContent_; }

    // The most entries kept; 0 means no limit. Lowering it evicts at once.
    std::size_t countLimit() const {
        std::lock_guard guard(mutex_);
        return countLimit_;
    }
    void setCountLimit(std::size_t limit) {
        std::lock_guard guard(mutex_);
        countLimit_ = limit;
        evictOverLimit();
    }

    std::optional<Value> value(const Key& key) const {
        std::lock_guard guard(mutex_);
        auto found = index_.find(key);
        if (found == index_.end()) return std::nullopt;
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->second;
    }

    // Stores the value under the key, replacing an earlier one.
    void setValue(Value newValue, const Key& key) {
        std::lock_guard guard(mutex_);
        if (auto found = index_.find(key); found != index_.end()) {
            found->second->second = std::move(newValue);
            entries_.splice(entries_.begin(), entries_, found->second);
            return;
        }
        entries_.emplace_front(key, std::move(newValue));
        index_.emplace(key, entries_.begin());
        evictOverLimit();
    }

    void removeValue(const Key& key) {
        std::lock_guard guard(mutex_);
        if (auto found = index_.find(key); found != index_.end()) {
            entries_.erase(found->second);
            index_.erase(found);
        }
    }

    void removeAll() {
        std::lock_guard guard(mutex_);
        index_.clear();
        entries_.clear();
    }

    // Optional form of the subscript.
    std::optional<Value> operator[](const Key& key) const { return value(key); }

    // Writing a value stores it; writing nullopt removes the entry.
    void assign(const Key& key, std::optional<Value> newValue) {
        if (newValue) {
            setValue(std::move(*newValue), key);
        } else {
            removeValue(key);
        }
    }

    // Reads the optional, lets body change it (body(std::optional<Value>&)),
    // and writes it back by the rule of assign().
    template <class Body>
    void modify(const Key& key, Body&& body) {
        std::optional<Value> current = value(key);
        std::forward<Body>(body)(current);
        assign(key, std::move(current));
    }

    // Default form of the subscript: the stored value, or makeDefault()
    // when absent. Never stores the default.
    template <class MakeDefault>
    Value value(const Key& key, MakeDefault&& makeDefault) const {
        if (auto stored = value(key)) return std::move(*stored);
        return std::forward<MakeDefault>(makeDefault)();
    }

    // Default form of modify: reads (the default when absent), lets body
    // change it (body(Value&)) and always stores the result.
    template <class MakeDefault, class Body>
    void modify(const Key& key, MakeDefault&& makeDefault, Body&& body) {
        Value current = value(key, std::forward<MakeDefault>(makeDefault));
        std::forward<Body>(body)(current);
        setValue(std::move(current), key);
    }

private:
    using Entries = std::list<std::pair<Key, Value>>;

    void evictOverLimit() {
        if (countLimit_ == 0) return;
        while (index_.size() > countLimit_) {
            index_.erase(entries_.back().first);
            entries_.pop_back();
        }
    }

    const bool usesDiscardableContent_;
    mutable std::mutex mutex_;
    // Most recently used first.
    mutable Entries entries_;
    std::unordered_map<Key, typename Entries::iterator, Hash, KeyEqual> index_;
    std::size_t countLimit_ = 0;
};

}  // namespace nvk
