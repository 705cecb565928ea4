#pragma once
// A value together with its position. Equality and hashing take the index
// first, then the value; the identity (id()) is the value's alone.

#include "nvk/Hashing.h"

#include <concepts>
#include <cstdint>
#include <utility>

namespace nvk {

template <class T>
struct Indexed {
    std::int64_t index = 0;
    T value;

    Indexed(std::int64_t position, T element) : index(position), value(std::move(element)) {}

    // The identity of the value, when it has one (an `id` member or id()).
    decltype(auto) id() const
        requires requires(const T& v) { v.id; } || requires(const T& v) { v.id(); }
    {
        if constexpr (requires(const T& v) { v.id(); }) {
            return value.id();
        } else {
            return (value.id);
        }
    }

    friend bool operator==(const Indexed& a, const Indexed& b) requires std::equality_comparable<T> {
        return a.index == b.index && a.value == b.value;
    }
};

}  // namespace nvk

template <class T>
    requires nvk::Hashable<T>
struct std::hash<nvk::Indexed<T>> {
    std::size_t operator()(const nvk::Indexed<T>& indexed) const noexcept {
        std::size_t seed = 0;
        nvk::hashCombine(seed, indexed.index);
        nvk::hashCombine(seed, indexed.value);
        return seed;
    }
};
