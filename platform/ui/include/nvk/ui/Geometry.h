#pragma once
// Geometry of the declarative view layer: points, top-left origin, y grows
// downward. Values are doubles in points; the host multiplies by its scale.

#include <algorithm>
#include <cmath>
#include <limits>

#include "nvk/Geometry.h"

namespace nvk::ui {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Points, sizes and rectangles are the project's one set (nvk/Geometry.h).
using nvk::Point;
using nvk::Rect;
using nvk::Size;

struct EdgeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;

    static EdgeInsets all(double v) { return {v, v, v, v}; }
    double horizontal() const { return leading + trailing; }
    double vertical() const { return top + bottom; }
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// Edge sets for padding and similar modifiers.
enum class Edge : unsigned { top = 1, leading = 2, bottom = 4, trailing = 8 };
struct EdgeSet {
    unsigned bits = 0;
    constexpr EdgeSet() = default;
    constexpr EdgeSet(Edge e) : bits(static_cast<unsigned>(e)) {}
    constexpr bool contains(Edge e) const { return (bits & static_cast<unsigned>(e)) != 0; }
    friend constexpr EdgeSet operator|(EdgeSet a, EdgeSet b) { EdgeSet r; r.bits = a.bits | b.bits; return r; }
    static constexpr EdgeSet all() { EdgeSet r; r.bits = 15; return r; }
    static constexpr EdgeSet horizontal() { return EdgeSet(Edge::leading) | Edge::trailing; }
    static constexpr EdgeSet vertical() { return EdgeSet(Edge::top) | Edge::bottom; }
};

// A point in a unit square: (0,0) is the top-left corner, (1,1) bottom-right.
struct UnitPoint {
    double x = 0.5;
    double y = 0.5;
    static constexpr UnitPoint center() { return {0.5, 0.5}; }
    static constexpr UnitPoint topLeading() { return {0, 0}; }
    static constexpr UnitPoint top() { return {0.5, 0}; }
    static constexpr UnitPoint bottom() { return {0.5, 1}; }
    static constexpr UnitPoint leading() { return {0, 0.5}; }
    static constexpr UnitPoint trailing() { return {1, 0.5}; }
    friend bool operator==(const UnitPoint&, const UnitPoint&) = default;
};

// An affine transform in the Core Graphics layout: x' = a*x + c*y + tx,
// y' = b*x + d*y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Scale about an anchor point.
    static Affine scale(double sx, double sy, Point anchor) {
        return {sx, 0, 0, sy, anchor.x - sx * anchor.x, anchor.y - sy * anchor.y};
    }
    // this applied after `first`.
    Affine concat(const Affine& first) const {
        return {a * first.a + c * first.b, b * first.a + d * first.b,
                a * first.c + c * first.d, b * first.c + d * first.d,
                a * first.tx + c * first.ty + tx, b * first.tx + d * first.ty + ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Affine inverted() const {
        double det = a * d - b * c;
        if (det == 0) return {};
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    friend bool operator==(const Affine&, const Affine&) = default;
};

}  // namespace nvk::ui
