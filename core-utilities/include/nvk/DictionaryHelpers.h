#pragma once
// Combining keyed collections: merging with an explicit rule for keys on
// both sides, dropping absent optional values, building dictionaries from
// sequences, and reading or writing several keys at once.
//
// Every operation is generic over KeyedSubscripting maps: std::map,
// std::unordered_map and OrderedDictionary. With an OrderedDictionary, new
// keys are appended in incoming order and existing keys keep their place,
// so the ordered forms are these same functions given an ordered map type.
// Pure functions of their arguments; safe on any thread.

#include "nvk/AnyValue.h"
#include "nvk/OptionalProtocol.h"
#include "nvk/ValueHelpers.h"

#include <functional>
#include <optional>
#include <ranges>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nvk {

enum class DictionaryMergeBehavior {
    existing,  // on a key present on both sides, keep the receiver's value
    new_,      // on a key present on both sides, take the incoming value
};

template <class M>
concept KeyedSubscripting = requires(M& map, const M& constMap, const typename M::key_type& key,
                                     const typename M::mapped_type& value) {
    typename M::key_type;
    typename M::mapped_type;
    constMap.find(key) != constMap.end();
    map.insert_or_assign(key, value);
    map.try_emplace(key, value);
    map.erase(key);
};

// Merges incoming (another map, or any range of (key, value) pairs) into
// dictionary, in incoming order. A repeated incoming key counts as present
// from its first occurrence on, so `existing` keeps the first and `new_`
// the last.
template <KeyedSubscripting M, std::ranges::input_range Incoming>
void merge(M& dictionary, const Incoming& incoming, DictionaryMergeBehavior behavior) {
    for (const auto& [key, value] : incoming) {
        if (behavior == DictionaryMergeBehavior::new_) {
            dictionary.insert_or_assign(key, value);
        } else {
            dictionary.try_emplace(key, value);
        }
    }
}

template <KeyedSubscripting M, std::ranges::input_range Incoming>
M merging(M dictionary, const Incoming& incoming, DictionaryMergeBehavior behavior) {
    merge(dictionary, incoming, behavior);
    return dictionary;
}

// Removes the entries whose value is an absent optional. On maps of
// AnyValue, where being an optional is a run-time property, a present
// optional is also re-stored as its wrapped value (one level of wrapping
// is lost). Maps of other value types are left unchanged.
template <KeyedSubscripting M>
void compact(M& dictionary) {
    using Value = typename M::mapped_type;
    if constexpr (OptionalProtocol<Value>) {
        std::vector<typename M::key_type> absent;
        for (const auto& [key, value] : dictionary) {
            if (!value.has_value()) absent.push_back(key);
        }
        for (const auto& key : absent) dictionary.erase(key);
    } else if constexpr (std::is_same_v<Value, AnyValue>) {
        // Decide from a snapshot, then write: the map is not changed while walked.
        std::vector<typename M::key_type> absent;
        std::vector<std::pair<typename M::key_type, AnyValue>> unwrapped;
        for (const auto& [key, value] : dictionary) {
            auto inner = value.unwrapOptional();
            if (!inner) continue;
            if (inner->hasValue()) {
                unwrapped.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                       std::forward_as_tuple(std::move(*inner)));
            } else {
                absent.push_back(key);
            }
        }
        for (const auto& key : absent) dictionary.erase(key);
        for (auto& [key, value] : unwrapped) dictionary.insert_or_assign(key, std::move(value));
    }
}

template <KeyedSubscripting M>
M compacted(const M& dictionary) {
    return with(dictionary, [](M& copy) { compact(copy); });
}

// The present values of a map of optionals, under the same keys (in the
// same order for an ordered map).
template <template <class...> class Map, class K, class W, class... Rest>
Map<K, W> unwrappingValues(const Map<K, std::optional<W>, Rest...>& dictionary) {
    Map<K, W> result;
    for (const auto& [key, value] : dictionary) {
        if (value.has_value()) result.try_emplace(key, *value);
    }
    return result;
}

template <class K, class V>
struct KeyValuePair {
    K key;
    std::optional<V> value;
    friend bool operator==(const KeyValuePair&, const KeyValuePair&) = default;
};

// One pair per key, in key order: the value stored under it now, or none.
template <KeyedSubscripting M, std::ranges::input_range Keys>
std::vector<KeyValuePair<typename M::key_type, typename M::mapped_type>> subscript(const M& dictionary,
                                                                                  const Keys& keys) {
    std::vector<KeyValuePair<typename M::key_type, typename M::mapped_type>> pairs;
    for (const auto& key : keys) {
        const auto found = dictionary.find(key);
        if (found == dictionary.end()) {
            pairs.push_back({key, std::nullopt});
        } else {
            pairs.push_back({key, found->second});
        }
    }
    return pairs;
}

// Walks keys and pairs together, stopping at the shorter, and stores each
// pair's value under the key from `keys` (the pair's own key is ignored);
// an absent value removes the key.
template <KeyedSubscripting M, std::ranges::input_range Keys, std::ranges::input_range Pairs>
void assignSubscript(M& dictionary, const Keys& keys, const Pairs& pairs) {
    auto pair = std::ranges::begin(pairs);
    for (auto key = std::ranges::begin(keys); key != std::ranges::end(keys) && pair != std::ranges::end(pairs);
         ++key, ++pair) {
        if (pair->value.has_value()) {
            dictionary.insert_or_assign(*key, *pair->value);
        } else {
            dictionary.erase(*key);
        }
    }
}

// A map from keyOf(element) to element; on a repeated key the stored value
// becomes combine(stored, element). Exceptions from either function pass
// on and no partial result is returned.
template <template <class...> class Map = std::unordered_map, std::ranges::input_range Sequence, class KeyOf,
          class Combine>
auto keyed(const Sequence& sequence, KeyOf&& keyOf, Combine&& combine) {
    using Element = std::ranges::range_value_t<Sequence>;
    using Key = std::decay_t<std::invoke_result_t<KeyOf&, const Element&>>;
    Map<Key, Element> result;
    for (const auto& element : sequence) {
        Key key = std::invoke(keyOf, element);
        const auto found = result.find(key);
        if (found == result.end()) {
            result.try_emplace(std::move(key), element);
        } else {
            Element combined = std::invoke(combine, found->second, element);
            result.insert_or_assign(std::move(key), std::move(combined));
        }
    }
    return result;
}

// A map from each key to the elements with that key, in sequence order.
template <template <class...> class Map = std::unordered_map, std::ranges::input_range Sequence, class KeyOf>
auto grouped(const Sequence& sequence, KeyOf&& keyOf) {
    using Element = std::ranges::range_value_t<Sequence>;
    using Key = std::decay_t<std::invoke_result_t<KeyOf&, const Element&>>;
    Map<Key, std::vector<Element>> result;
    for (const auto& element : sequence) {
        Key key = std::invoke(keyOf, element);
        auto found = result.find(key);
        if (found == result.end()) {
            result.try_emplace(std::move(key), std::vector<Element>{element});
        } else {
            found->second.push_back(element);
        }
    }
    return result;
}

}  // namespace nvk
