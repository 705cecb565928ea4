#pragma once
// OrderedSet<T>: a set that remembers insertion order. Iteration yields the
// elements in the order they were first inserted; inserting an element that
// is already present changes nothing. Lookup and insertion are O(1) on
// average (a hash index beside the element vector); each element is stored
// twice, so keep it for small and medium sets of cheap-to-copy values.

#include <cstddef>
#include <initializer_list>
#include <unordered_set>
#include <utility>
#include <vector>

namespace nvk {

template <class T, class Hash = std::hash<T>>
class OrderedSet {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;

    OrderedSet() = default;
    OrderedSet(std::initializer_list<T> elements) {
        for (const auto& e : elements) insert(e);
    }
    template <class It>
    OrderedSet(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }

    // True when the element was added; false when it was already present.
    bool insert(T element) {
        if (!index_.insert(element).second) return false;
        elements_.push_back(std::move(element));
        return true;
    }
    bool contains(const T& element) const { return index_.contains(element); }

    std::size_t size() const noexcept { return elements_.size(); }
    bool empty() const noexcept { return elements_.empty(); }
    const_iterator begin() const noexcept { return elements_.begin(); }
    const_iterator end() const noexcept { return elements_.end(); }
    const T& operator[](std::size_t i) const { return elements_[i]; }
    const std::vector<T>& elements() const noexcept { return elements_; }

    // Equal when the same elements are in the same order.
    friend bool operator==(const OrderedSet& a, const OrderedSet& b) { return a.elements_ == b.elements_; }

private:
    std::vector<T> elements_;
    std::unordered_set<T, Hash> index_;
};

}  // namespace nvk
