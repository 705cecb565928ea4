#pragma once
// Feeding several values to one hash, in order, the way a hasher does.

#include <cstddef>
#include <functional>

namespace nvk {

template <class T>
void hashCombine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
concept Hashable = requires(const T& value) {
    { std::hash<T>{}(value) } -> std::convertible_to<std::size_t>;
};

}  // namespace nvk
