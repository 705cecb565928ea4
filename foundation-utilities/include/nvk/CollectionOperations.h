#pragma once
// Building lookup tables from key sets, splitting a sequence by a
// predicate, and set membership as a writable Boolean. Pure; the functions
// given are called during the call only, never kept.

#include "nvk/OrderedDictionary.h"
#include "nvk/OrderedSet.h"

#include <functional>
#include <ranges>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace nvk {

// Dictionary(keys:value:): each key with value(key), called once per key
// in the keys' order.
template <class Key, class Hash, class Eq, class F>
auto dictionaryFromKeys(const std::unordered_set<Key, Hash, Eq>& keys, F&& value) {
    std::unordered_map<Key, std::decay_t<std::invoke_result_t<F&, const Key&>>, Hash, Eq> result;
    result.reserve(keys.size());
    for (const auto& key : keys) result.try_emplace(key, std::invoke(value, key));
    return result;
}

// OrderedDictionary(keys:value:): the same, in the ordered set's order.
template <class Key, class Hash, class F>
auto orderedDictionaryFromKeys(const OrderedSet<Key, Hash>& keys, F&& value) {
    OrderedDictionary<Key, std::decay_t<std::invoke_result_t<F&, const Key&>>, Hash> result;
    for (const auto& key : keys) result.try_emplace(key, std::invoke(value, key));
    return result;
}

// The elements for which the predicate holds, then the others, each in
// the sequence's order; the predicate is called once per element.
template <std::ranges::input_range Sequence, class Predicate>
auto partitioned(Sequence&& sequence, Predicate&& predicate) {
    using Element = std::ranges::range_value_t<Sequence>;
    std::pair<std::vector<Element>, std::vector<Element>> parts;
    for (auto&& element : sequence) {
        if (std::invoke(predicate, std::as_const(element))) {
            parts.first.push_back(element);
        } else {
            parts.second.push_back(element);
        }
    }
    return parts;
}

// member(set, element): reads as whether the set holds it; assigning true
// inserts it, false removes it (nothing when absent).
template <class Set>
class SetMembership {
public:
    SetMembership(Set& set, typename Set::value_type element) : set_(set), element_(std::move(element)) {}
    operator bool() const { return set_.contains(element_); }
    SetMembership& operator=(bool member) {
        if (member) {
            set_.insert(element_);
        } else {
            set_.erase(element_);
        }
        return *this;
    }
    // Reads, lets body change the Boolean, writes it back.
    template <class Body>
    void modify(Body&& body) {
        bool member = *this;
        std::invoke(std::forward<Body>(body), member);
        *this = member;
    }

private:
    Set& set_;
    typename Set::value_type element_;
};

template <class Set>
SetMembership<Set> member(Set& set, typename Set::value_type element) {
    return SetMembership<Set>(set, std::move(element));
}

}  // namespace nvk
