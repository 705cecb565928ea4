#pragma once
// The design system's small geometric building blocks: a shape inset by
// edge insets, shapes drawn in a fixed design box and the arithmetic that
// fits them into a rectangle, a downward triangle with rounded corners,
// the standard rounded rectangle, and the tertiary fill that adapts to the
// platform version, the background material and the colour scheme.

#include <optional>

#include "nvk/ui/Color.h"
#include "nvk/ui/DisplayList.h"
#include "nvk/ui/Environment.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

// Moves each edge of the drawing rectangle inwards by its inset (leading is
// always the left edge); insets larger than the rectangle hand the wrapped
// shape a rectangle of negative size, unchanged.
template <ui::Shape S>
struct EdgeInsettableShape : ui::ShapeViews<EdgeInsettableShape<S>> {
    S shape;
    ui::EdgeInsets insets;
    EdgeInsettableShape(S s, ui::EdgeInsets i) : shape(std::move(s)), insets(i) {}
    ui::Path path(ui::Rect r) const {
        return shape.path(ui::Rect(r.minX() + insets.leading, r.minY() + insets.top,
                                   r.width() - (insets.leading + insets.trailing),
                                   r.height() - (insets.top + insets.bottom)));
    }
};

// Which far edge a design coordinate is anchored to.
enum class FloatingEdge { bottom, trailing };
enum class Dimension { width, height };

// A shape whose path coordinates are given in a design box of
// `S::designSize`.
template <class S>
concept IllustratedShape = ui::Shape<S> && requires {
    { S::designSize } -> std::convertible_to<ui::Size>;
};

namespace illustrated {
inline double extent(ui::Size s, Dimension d) { return d == Dimension::width ? s.width : s.height; }
}  // namespace illustrated

template <IllustratedShape S>
double scaleFactor(Dimension along, ui::Rect r) {
    return illustrated::extent(r.size, along) / illustrated::extent(S::designSize, along);
}
template <IllustratedShape S>
ui::Affine scaleTransform(Dimension along, ui::Rect r) {
    double s = scaleFactor<S>(along, r);
    return ui::Affine::scale(s, s);
}
// Measured along the shorter side (a square along its height); centred,
// the design box is treated as a square of its extent in that dimension.
template <IllustratedShape S>
ui::Affine fittingTransform(ui::Rect r, bool centered) {
    Dimension d = r.width() < r.height() ? Dimension::width : Dimension::height;
    double s = scaleFactor<S>(d, r);
    if (!centered) return ui::Affine::scale(s, s);
    double h = s * illustrated::extent(S::designSize, d) * 0.5;
    return ui::Affine::translation(r.midX() - h, r.midY() - h).concat(ui::Affine::scale(s, s));
}
// Scales the path into the rectangle along `along`; anchored, then moves it
// by s × (design extent − the rectangle's maximum) in that dimension.
template <IllustratedShape S>
void fit(ui::Path& path, ui::Rect r, Dimension along, bool anchored) {
    double s = scaleFactor<S>(along, r);
    path = path.transformed(ui::Affine::scale(s, s));
    if (!anchored) return;
    double tx = along == Dimension::width ? s * (S::designSize.width - r.maxX()) : 0;
    double ty = along == Dimension::height ? s * (S::designSize.height - r.maxY()) : 0;
    path = path.transformed(ui::Affine::translation(tx, ty));
}
// The coordinate's distance from the design box's far edge, unscaled,
// measured from the rectangle's far edge.
template <IllustratedShape S>
double floatingCoordinate(double v, FloatingEdge edge, ui::Rect r) {
    return edge == FloatingEdge::trailing ? r.maxX() - (S::designSize.width - v)
                                          : r.maxY() - (S::designSize.height - v);
}
template <IllustratedShape S>
ui::Point floatingPoint(ui::Point p, FloatingEdge edge, ui::Rect r) {
    return edge == FloatingEdge::trailing ? ui::Point{floatingCoordinate<S>(p.x, edge, r), p.y}
                                          : ui::Point{p.x, floatingCoordinate<S>(p.y, edge, r)};
}

// A triangle pointing down: the two top corners rounded by `cornerRadius`,
// the bottom point cut by a curve of `bottomRadius`.
struct TriangleShape : ui::ShapeViews<TriangleShape> {
    double cornerRadius = 0;
    double bottomRadius = 0;
    TriangleShape() = default;
    TriangleShape(double corner, double bottom) : cornerRadius(corner), bottomRadius(bottom) {}
    ui::Path path(ui::Rect r) const;
    TriangleShape inset(double) const { return *this; }
};

inline constexpr double kStandardCornerRadius = 12;
inline ui::RoundedRectangle standardRoundedRectangle() {
    return ui::RoundedRectangle(kStandardCornerRadius, ui::RoundedCornerStyle::continuous);
}

// A resolved shape style: a colour drawn with a blend mode.
struct ResolvedShapeStyle {
    ui::Color color;
    ui::BlendMode blendMode = ui::BlendMode::normal;
    friend bool operator==(const ResolvedShapeStyle&, const ResolvedShapeStyle&) = default;
};

// From 26: the app foreground at 0.08 over a background material (plus
// darker in light, plus lighter in dark) and 0.05 without one; before 26
// the tertiary background, whatever the material and the scheme.
struct AdaptiveTertiaryStyle {
    ResolvedShapeStyle resolve(const ui::EnvironmentValues& env) const;
};
// A filled shape in the style, resolved in the view's environment.
ui::View filled(ui::AnyShape shape, AdaptiveTertiaryStyle style);

}  // namespace nvk
