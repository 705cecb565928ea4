#pragma once
// Plain geometry values that compare and hash, so they can key maps and
// sets. Equality is floating-point equality field by field (NaN is unequal
// to itself, -0.0 equals 0.0); hashing feeds the fields in order as bit
// patterns with either zero fed as +0.0, so equal values hash alike.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace nvk {

// The 64-bit floating-point geometry scalar.
using CGFloat = double;

struct HashableSize {
    CGFloat width = 0;
    CGFloat height = 0;
    friend bool operator==(const HashableSize&, const HashableSize&) = default;
};

struct HashablePoint {
    CGFloat x = 0;
    CGFloat y = 0;
    friend bool operator==(const HashablePoint&, const HashablePoint&) = default;
};

struct HashableRect {
    HashablePoint origin;
    HashableSize size;
    friend bool operator==(const HashableRect&, const HashableRect&) = default;
};

namespace detail {
inline std::uint64_t geometryBits(CGFloat v) noexcept {
    return v == 0 ? std::uint64_t{0} : std::bit_cast<std::uint64_t>(v);
}
inline std::size_t hashGeometry(std::initializer_list<CGFloat> fields) noexcept {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over the 64-bit words
    for (CGFloat field : fields) {
        h ^= geometryBits(field);
        h *= 0x100000001b3ULL;
        h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
}
}  // namespace detail

}  // namespace nvk

template <>
struct std::hash<nvk::HashableSize> {
    std::size_t operator()(const nvk::HashableSize& s) const noexcept {
        return nvk::detail::hashGeometry({s.width, s.height});
    }
};
template <>
struct std::hash<nvk::HashablePoint> {
    std::size_t operator()(const nvk::HashablePoint& p) const noexcept {
        return nvk::detail::hashGeometry({p.x, p.y});
    }
};
template <>
struct std::hash<nvk::HashableRect> {
    std::size_t operator()(const nvk::HashableRect& r) const noexcept {
        return nvk::detail::hashGeometry({r.origin.x, r.origin.y, r.size.width, r.size.height});
    }
};
