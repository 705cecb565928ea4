/*
 * Computes in-memory hashes for the account models. hashMembers folds a type's members into one
 * seed through hashOf, which picks a Hasher by type; the container specializations call hashOf
 * again for their contents, so nested types work to any depth. A type without a specialization
 * needs a hashValue() method or a std::hash.
 */
#pragma once
// Hashing of the account models' members: optionals feed a presence
// marker, lists their elements in order, maps an order-independent sum of
// their entries (so equal maps hash equally whatever their bucket order),
// defaulted fields their wrapped value only.

#include "nvk/Date.h"
#include "nvk/ResilientCodableDictionary.h"
#include "nvk/ResilientDefaultValueDecodable.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace nvk::account_models {

// Depends on order, and unsigned wraparound is intended. The added constant makes a zero count:
// combining 0 into seed 0 gives the constant itself, not 0.
inline void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Spreads a hash so that summing entries does not cancel.
inline std::size_t hashMix(std::size_t value) {
    // The shifts bring high bits down and the odd multiplier carries low bits up. Each step is
    // reversible in 64 bits, so distinct inputs stay distinct.
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    return value;
}

// Declared ahead of the specializations, which call it, and defined after them.
template <class T>
std::size_t hashOf(const T& value);

template <class T>
struct Hasher {
    static std::size_t hash(const T& value) {
        // A type's own hashValue() wins over std::hash.
        if constexpr (requires { value.hashValue(); }) return value.hashValue();
        else return std::hash<T>{}(value);
    }
};
template <>
struct Hasher<Date> {
    static std::size_t hash(const Date& value) { return std::hash<Date::rep>{}(value.time_since_epoch().count()); }
};
template <class T>
struct Hasher<std::optional<T>> {
    static std::size_t hash(const std::optional<T>& value) {
        // Absent gives 0. A present value starts from 1 and is combined, so even one whose hash is
        // 0 does not hash like an absent one.
        std::size_t seed = value ? 1 : 0;
        if (value) hashCombine(seed, hashOf(*value));
        return seed;
    }
};
template <class T>
struct Hasher<std::vector<T>> {
    static std::size_t hash(const std::vector<T>& value) {
        std::size_t seed = value.size();
        for (const auto& element : value) hashCombine(seed, hashOf(element));
        return seed;
    }
};
template <class Map>
std::size_t unorderedMapHash(const Map& map) {
    std::size_t sum = map.size();
    for (const auto& [key, element] : map) {
        // Key and element are combined in order before the sum, so swapping the elements of two
        // keys changes the entries being added.
        std::size_t entry = hashOf(key);
        hashCombine(entry, hashOf(element));
        sum += hashMix(entry);
    }
    return sum;
}
template <class K, class V, class H, class E, class A>
struct Hasher<std::unordered_map<K, V, H, E, A>> {
    static std::size_t hash(const std::unordered_map<K, V, H, E, A>& value) { return unorderedMapHash(value); }
};
template <class K, class V, class C, class A>
struct Hasher<std::map<K, V, C, A>> {
    static std::size_t hash(const std::map<K, V, C, A>& value) { return unorderedMapHash(value); }
};
template <class K, class V>
struct Hasher<ResilientCodableDictionary<K, V>> {
    static std::size_t hash(const ResilientCodableDictionary<K, V>& value) { return unorderedMapHash(value.values); }
};
template <class P>
struct Hasher<ResilientDefaultValueDecodable<P>> {
    static std::size_t hash(const ResilientDefaultValueDecodable<P>& value) { return hashOf(value.wrappedValue()); }
};

template <class T>
std::size_t hashOf(const T& value) {
    return Hasher<T>::hash(value);
}

// The members in order, each through hashOf.
template <class... Members>
std::size_t hashMembers(const Members&... members) {
    // The comma fold runs left to right, so the same values in another order generally hash
    // differently.
    std::size_t seed = 0;
    (hashCombine(seed, hashOf(members)), ...);
    return seed;
}

}  // namespace nvk::account_models
