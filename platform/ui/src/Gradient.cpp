/*
 * Evaluates timing curves over 0 to 1 and lays gradient styles out in a frame for drawing. A
 * gradient converts to a View by filling a Rectangle with itself; gradientFill later turns that
 * style into a draw command, with stops resolved for the colour scheme and unit points mapped into
 * the frame. UnitCurve::value stands apart from the gradients and shares no state with them.
 */
#include "nvk/ui/Gradient.h"

#include <algorithm>
#include <cmath>

#include "GradientFill.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/UnitCurve.h"

namespace nvk::ui {

namespace {

// The curve runs from (0, 0) to (1, 1), so x has to be turned into the parameter t before y can be
// read. With c1 = (0.5, 0), c2 = (0.5, 1) and x = 0.5, the first guess t = 0.5 already gives x =
// 0.5, and y is 0.5.
double bezierValue(Point c1, Point c2, double x) {
    // Solve x(t) = x by Newton's method, bisection as the fallback.
    auto coord = [](double a, double b, double t) {
        double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    auto slope = [](double a, double b, double t) {
        double u = 1 - t;
        return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
    };
    double t = x;
    for (int i = 0; i < 8; ++i) {
        double err = coord(c1.x, c2.x, t) - x;
        double d = slope(c1.x, c2.x, t);
        if (std::abs(err) < 1e-9) return coord(c1.y, c2.y, t);
        // On a nearly flat stretch err / d would throw t far off, so bisection takes over.
        if (std::abs(d) < 1e-9) break;
        t = std::clamp(t - err / d, 0.0, 1.0);
    }
    // Halving needs x(t) to rise throughout, which holds while both control points have x within 0
    // to 1.
    double lo = 0, hi = 1;
    t = x;
    for (int i = 0; i < 60; ++i) {
        double v = coord(c1.x, c2.x, t);
        if (std::abs(v - x) < 1e-12) break;
        (v < x ? lo : hi) = t;
        t = (lo + hi) / 2;
    }
    return coord(c1.y, c2.y, t);
}

std::vector<std::pair<double, RGBA>> resolveStops(const Gradient& g, ColorScheme scheme) {
    std::vector<std::pair<double, RGBA>> out;
    out.reserve(g.stops.size());
    for (const auto& s : g.stops) out.emplace_back(s.location, s.color.resolve(scheme));
    // Stable, so two stops at one location keep their given order and a hard colour edge keeps its
    // direction.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

Point pointIn(Rect r, UnitPoint u) { return {r.minX() + u.x * r.width(), r.minY() + u.y * r.height()}; }

View gradientView(const GradientStyle& style) { return Rectangle{}.fill(style); }

}  // namespace

double UnitCurve::value(double progress) const {
    // The clamp also keeps the square roots below from going negative.
    double x = std::clamp(progress, 0.0, 1.0);
    switch (kind_) {
    case Kind::linear: return x;
    case Kind::bezier: return bezierValue(c1_, c2_, x);
    case Kind::circularIn: return 1 - std::sqrt(1 - x * x);
    case Kind::circularOut: return std::sqrt(1 - (1 - x) * (1 - x));
    case Kind::circularInOut:
        return x < 0.5 ? (1 - std::sqrt(1 - 4 * x * x)) / 2 : (1 + std::sqrt(1 - (2 * x - 2) * (2 * x - 2))) / 2;
    }
    return x;
}

// Spreads the colours evenly: three land at 0, 0.5 and 1. A single colour sits at 0, which avoids
// dividing by zero.
Gradient Gradient::colors(const std::vector<Color>& colors) {
    Gradient g;
    const auto n = colors.size();
    for (std::size_t i = 0; i < n; ++i)
        g.stops.push_back({colors[i], n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0});
    return g;
}

LinearGradient::operator View() const { return gradientView(*this); }
RadialGradient::operator View() const { return gradientView(*this); }
AngularGradient::operator View() const { return gradientView(*this); }

namespace detail {

draw::FillGradient gradientFill(const GradientStyle& style, Rect frame, Path path, FillRule rule, ColorScheme scheme) {
    draw::FillGradient f{std::move(path), rule, draw::GradientKind::linear, {}, {}, {}};
    if (auto* l = std::get_if<LinearGradient>(&style)) {
        f.stops = resolveStops(l->gradient, scheme);
        f.start = pointIn(frame, l->startPoint);
        f.end = pointIn(frame, l->endPoint);
    } else if (auto* r = std::get_if<RadialGradient>(&style)) {
        f.kind = draw::GradientKind::radial;
        f.stops = resolveStops(r->gradient, scheme);
        // A centre has no direction, so both ends are the same point.
        f.start = f.end = pointIn(frame, r->center);
        f.startRadius = r->startRadius;
        f.endRadius = r->endRadius;
    } else if (auto* a = std::get_if<AngularGradient>(&style)) {
        f.kind = draw::GradientKind::angular;
        f.stops = resolveStops(a->gradient, scheme);
        f.start = f.end = pointIn(frame, a->center);
        f.startAngle = a->startAngle;
        f.endAngle = a->endAngle;
    }
    return f;
}

}  // namespace detail

}  // namespace nvk::ui
