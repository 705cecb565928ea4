#pragma once
// The geometry values of the whole project: points, sizes and rectangles
// in 64-bit floating point, top-left origin, y growing downward. The view
// layer (nvk::ui) lays out and draws with them; they compare and hash, so
// they can key maps and sets. Equality is floating-point equality field by
// field (NaN is unequal to itself, -0.0 equals 0.0); hashing feeds the
// fields in order as bit patterns with either zero fed as +0.0, so equal
// values hash alike.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>

namespace nvk {

// The 64-bit floating-point geometry scalar.
using CGFloat = double;

struct Point {
    CGFloat x = 0;
    CGFloat y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
};

struct Size {
    CGFloat width = 0;
    CGFloat height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) : origin{x, y}, size{w, h} {}

    CGFloat minX() const { return origin.x; }
    CGFloat minY() const { return origin.y; }
    CGFloat maxX() const { return origin.x + size.width; }
    CGFloat maxY() const { return origin.y + size.height; }
    CGFloat midX() const { return origin.x + size.width / 2; }
    CGFloat midY() const { return origin.y + size.height / 2; }
    CGFloat width() const { return size.width; }
    CGFloat height() const { return size.height; }
    Point center() const { return {midX(), midY()}; }
    // Half-open at the max edges, like Core Graphics.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    Rect insetBy(CGFloat dx, CGFloat dy) const {
        return {origin.x + dx, origin.y + dy, std::max(0.0, size.width - 2 * dx), std::max(0.0, size.height - 2 * dy)};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The names the core utilities gave the hashable values.
using HashableSize = Size;
using HashablePoint = Point;
using HashableRect = Rect;

namespace detail {
inline std::uint64_t geometryBits(CGFloat v) noexcept { return v == 0 ? std::uint64_t{0} : std::bit_cast<std::uint64_t>(v); }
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
struct std::hash<nvk::Size> {
    std::size_t operator()(const nvk::Size& s) const noexcept { return nvk::detail::hashGeometry({s.width, s.height}); }
};
template <>
struct std::hash<nvk::Point> {
    std::size_t operator()(const nvk::Point& p) const noexcept { return nvk::detail::hashGeometry({p.x, p.y}); }
};
template <>
struct std::hash<nvk::Rect> {
    std::size_t operator()(const nvk::Rect& r) const noexcept {
        return nvk::detail::hashGeometry({r.origin.x, r.origin.y, r.size.width, r.size.height});
    }
};
