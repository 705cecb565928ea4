#pragma once
// An easing curve over the unit interval: progress 0...1 to an amount
// 0...1 (the timing curves of animations, and eased gradients).

#include "nvk/ui/Geometry.h"

namespace nvk::ui {

class UnitCurve {
public:
    static UnitCurve linear() { return UnitCurve(Kind::linear); }
    static UnitCurve easeIn() { return bezier({0.42, 0}, {1, 1}); }
    static UnitCurve easeOut() { return bezier({0, 0}, {0.58, 1}); }
    static UnitCurve easeInOut() { return bezier({0.42, 0}, {0.58, 1}); }
    static UnitCurve circularEaseIn() { return UnitCurve(Kind::circularIn); }
    static UnitCurve circularEaseOut() { return UnitCurve(Kind::circularOut); }
    static UnitCurve circularEaseInOut() { return UnitCurve(Kind::circularInOut); }
    // A cubic Bézier from (0, 0) to (1, 1) with these control points.
    static UnitCurve bezier(Point c1, Point c2) {
        UnitCurve u(Kind::bezier);
        u.c1_ = c1;
        u.c2_ = c2;
        return u;
    }

    // The amount at `progress`, which is clamped to 0...1 first.
    double value(double progress) const;

    friend bool operator==(const UnitCurve&, const UnitCurve&) = default;

private:
    enum class Kind { linear, bezier, circularIn, circularOut, circularInOut };
    explicit UnitCurve(Kind k) : kind_(k) {}
    Kind kind_;
    Point c1_{};
    Point c2_{};
};

}  // namespace nvk::ui
