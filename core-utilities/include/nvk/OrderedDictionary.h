#pragma once
// A dictionary that keeps its keys in insertion order: iteration visits the
// entries in the order their keys were first stored, a new key is appended
// at the end, storing under a present key changes the value in place, and
// erasing a key keeps the order of the others (storing it again appends
// it). The interface is the standard map's (find, try_emplace,
// insert_or_assign, erase, operator[]), so the dictionary helpers accept
// it like std::map and std::unordered_map; value_type is
// std::pair<const Key, Value>, so keys cannot change behind the index.
//
// Lookup is a hash lookup; iterators and references stay valid until their
// entry is erased. A value type; not safe to share between threads while
// one of them writes.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <list>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace nvk {

template <class Key, class Value, class Hash = std::hash<Key>, class KeyEqual = std::equal_to<Key>>
class OrderedDictionary {
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<const Key, Value>;
    using size_type = std::size_t;
    using iterator = typename std::list<value_type>::iterator;
    using const_iterator = typename std::list<value_type>::const_iterator;

    OrderedDictionary() = default;
    // A repeated key keeps its first position and takes the last value.
    OrderedDictionary(std::initializer_list<value_type> entries) {
        for (const auto& [key, value] : entries) insert_or_assign(key, value);
    }
    OrderedDictionary(const OrderedDictionary& other) : entries_(other.entries_) { reindex(); }
    OrderedDictionary& operator=(const OrderedDictionary& other) {
        if (this != &other) {
            entries_ = other.entries_;
            reindex();
        }
        return *this;
    }
    // Moving a list keeps its iterators valid, so the index moves along.
    OrderedDictionary(OrderedDictionary&&) noexcept = default;
    OrderedDictionary& operator=(OrderedDictionary&&) noexcept = default;
    ~OrderedDictionary() = default;

    iterator begin() noexcept { return entries_.begin(); }
    iterator end() noexcept { return entries_.end(); }
    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    size_type size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }

    iterator find(const Key& key) {
        const auto found = index_.find(key);
        return found == index_.end() ? entries_.end() : found->second;
    }
    const_iterator find(const Key& key) const {
        const auto found = index_.find(key);
        return found == index_.end() ? entries_.end() : const_iterator(found->second);
    }
    bool contains(const Key& key) const { return index_.contains(key); }
    size_type count(const Key& key) const { return index_.count(key); }

    Value& at(const Key& key) {
        const auto found = find(key);
        if (found == end()) throw std::out_of_range("OrderedDictionary::at: no such key");
        return found->second;
    }
    const Value& at(const Key& key) const {
        const auto found = find(key);
        if (found == end()) throw std::out_of_range("OrderedDictionary::at: no such key");
        return found->second;
    }

    // Stores a value built from args unless the key is present.
    template <class... Args>
    std::pair<iterator, bool> try_emplace(const Key& key, Args&&... args) {
        if (const auto found = index_.find(key); found != index_.end()) return {found->second, false};
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        return {appended(), true};
    }

    template <class V>
    std::pair<iterator, bool> insert_or_assign(const Key& key, V&& value) {
        if (const auto found = index_.find(key); found != index_.end()) {
            found->second->second = std::forward<V>(value);
            return {found->second, false};
        }
        entries_.emplace_back(key, std::forward<V>(value));
        return {appended(), true};
    }

    Value& operator[](const Key& key) { return try_emplace(key).first->second; }

    size_type erase(const Key& key) {
        const auto found = index_.find(key);
        if (found == index_.end()) return 0;
        entries_.erase(found->second);
        index_.erase(found);
        return 1;
    }
    iterator erase(const_iterator position) {
        index_.erase(position->first);
        return entries_.erase(position);
    }

    // Equal when they hold equal entries in the same order.
    friend bool operator==(const OrderedDictionary& a, const OrderedDictionary& b) { return a.entries_ == b.entries_; }

private:
    // Indexes the entry just appended; drops it again if indexing throws.
    iterator appended() {
        auto last = std::prev(entries_.end());
        try {
            index_.emplace(last->first, last);
        } catch (...) {
            entries_.pop_back();
            throw;
        }
        return last;
    }
    void reindex() {
        index_.clear();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) index_.emplace(it->first, it);
    }

    std::list<value_type> entries_;
    std::unordered_map<Key, iterator, Hash, KeyEqual> index_;
};

}  // namespace nvk
