#pragma once
// chunked(collection, n): the consecutive slices of at most n elements, in
// order; only the last may be shorter, an empty collection gives none.
// Slices are subranges of the collection, so they keep its positions (a
// slice of a slice counts from the outer collection's start). A size below
// 1 is a caller's error: it throws ChunkSizeError and reads nothing. The
// end of each slice is found by comparing n with the elements left, so a
// size near the largest integer cannot overflow.

#include "nvk/Error.h"

#include <cstddef>
#include <ranges>
#include <vector>

namespace nvk {

struct ChunkSizeError {
    static constexpr std::string_view errorDomain = "FoundationUtilities.ChunkSizeError";
    std::ptrdiff_t size = 0;
    std::int64_t errorCode() const { return 0; }
    std::string errorDescription() const { return "Chunk size must be at least 1, got " + std::to_string(size); }
};

template <std::ranges::random_access_range C>
auto chunked(C& collection, std::ptrdiff_t n) {
    using Slice = std::ranges::subrange<std::ranges::iterator_t<C>>;
    if (n < 1) raise(ChunkSizeError{n});
    std::vector<Slice> slices;
    auto start = std::ranges::begin(collection);
    const auto end = std::ranges::end(collection);
    while (start != end) {
        const auto next = (end - start) <= n ? end : start + n;
        slices.emplace_back(start, next);
        start = next;
    }
    return slices;
}

}  // namespace nvk
