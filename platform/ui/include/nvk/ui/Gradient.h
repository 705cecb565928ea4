#pragma once
// Gradients: colour stops and the three ways of laying them out. A
// gradient style is a view (it fills the space offered) and a fill of
// shapes (`Circle{}.fill(RadialGradient{...})`). Angles are in radians,
// 0 towards the trailing edge, growing clockwise.

#include <numbers>
#include <variant>
#include <vector>

#include "nvk/ui/Color.h"
#include "nvk/ui/Geometry.h"

namespace nvk::ui {

class View;

struct Gradient {
    struct Stop {
        Color color;
        double location = 0;
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    std::vector<Stop> stops;

    Gradient() = default;
    explicit Gradient(std::vector<Stop> s) : stops(std::move(s)) {}
    // Evenly spaced: the first at 0, the last at 1 (one colour sits at 0).
    static Gradient colors(const std::vector<Color>& colors);

    friend bool operator==(const Gradient&, const Gradient&) = default;
};

struct LinearGradient {
    Gradient gradient;
    UnitPoint startPoint = UnitPoint::top();
    UnitPoint endPoint = UnitPoint::bottom();
    operator View() const;  // NOLINT: a gradient is a view
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

struct RadialGradient {
    Gradient gradient;
    UnitPoint center = UnitPoint::center();
    double startRadius = 0;
    double endRadius = 0;
    operator View() const;  // NOLINT
    friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
};

// Colours swept around the centre from startAngle to endAngle; outside
// that range the nearer end colour.
struct AngularGradient {
    Gradient gradient;
    UnitPoint center = UnitPoint::center();
    double startAngle = 0;
    double endAngle = 2 * std::numbers::pi;
    operator View() const;  // NOLINT
    friend bool operator==(const AngularGradient&, const AngularGradient&) = default;
};

using GradientStyle = std::variant<LinearGradient, RadialGradient, AngularGradient>;

}  // namespace nvk::ui
