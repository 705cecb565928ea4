#pragma once
// Insets from a rectangle's edges, in points: top, left, bottom, right.

namespace nvk {

struct NSEdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    static NSEdgeInsets zero() { return {}; }
    friend bool operator==(const NSEdgeInsets&, const NSEdgeInsets&) = default;
    friend NSEdgeInsets operator+(const NSEdgeInsets& a, const NSEdgeInsets& b) {
        return {a.top + b.top, a.left + b.left, a.bottom + b.bottom, a.right + b.right};
    }
};

}  // namespace nvk
