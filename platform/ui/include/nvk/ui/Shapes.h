#pragma once
// Shapes: values that make a path in a rectangle. As views they fill the
// space offered (10 points per unspecified dimension) and draw that path,
// filled with the foreground style unless told otherwise:
//
//   Capsule{RoundedCornerStyle::continuous}.fill(Color::accentColor)
//   RoundedRectangle{8}.stroke(Color::gray, 1)
//   Circle{}                       // filled with the foreground style
//
// fill/stroke are shape operations (they make the view); view modifiers
// are then applied with `|`.

#include <concepts>
#include <functional>
#include <memory>
#include <optional>

#include "nvk/ui/DisplayList.h"
#include "nvk/ui/Gradient.h"
#include "nvk/ui/Path.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

template <class S>
concept Shape = requires(const S& s, Rect r) {
    { s.path(r) } -> std::same_as<Path>;
};
template <class S>
concept InsettableShape = Shape<S> && requires(const S& s, double amount) {
    { s.inset(amount) } -> Shape;
};

// How a shape view paints its path; no fill colour means the foreground.
struct ShapePaint {
    bool fill = true;
    std::optional<Color> color{};
    FillRule rule = FillRule::nonZero;
    StrokeStyle stroke;
    // A gradient fill instead of a colour.
    std::shared_ptr<const GradientStyle> gradient{};
};

View shapeView(std::function<Path(Rect)> path, ShapePaint paint, const void* typeKey);

template <class Derived>
struct ShapeViews {
    View fill(std::optional<Color> color = std::nullopt, FillRule rule = FillRule::nonZero) const {
        return make(ShapePaint{true, color, rule, {}});
    }
    View fill(const GradientStyle& gradient, FillRule rule = FillRule::nonZero) const {
        return make(ShapePaint{true, std::nullopt, rule, {}, std::make_shared<const GradientStyle>(gradient)});
    }
    // A gradient used as the fill: linear from the top to the bottom edge.
    View fill(const Gradient& gradient) const { return fill(LinearGradient{gradient}); }
    View stroke(std::optional<Color> color, StrokeStyle style) const {
        return make(ShapePaint{false, color, FillRule::nonZero, std::move(style)});
    }
    View stroke(std::optional<Color> color, double lineWidth = 1) const {
        StrokeStyle s;
        s.lineWidth = lineWidth;
        return stroke(color, s);
    }
    // A stroke drawn inside the shape's bounds.
    View strokeBorder(std::optional<Color> color, double lineWidth = 1) const {
        const auto& self = static_cast<const Derived&>(*this);
        return self.inset(lineWidth / 2).stroke(color, lineWidth);
    }
    View strokeBorder(std::optional<Color> color, StrokeStyle style) const {
        const auto& self = static_cast<const Derived&>(*this);
        return self.inset(style.lineWidth / 2).stroke(color, style);
    }
    operator View() const { return fill(); }  // NOLINT: a shape is a view

private:
    View make(ShapePaint paint) const {
        Derived copy = static_cast<const Derived&>(*this);
        static const char key = 0;
        return shapeView([copy](Rect r) { return copy.path(r); }, std::move(paint), &key);
    }
};

struct Rectangle : ShapeViews<Rectangle> {
    double insetAmount = 0;
    Path path(Rect r) const {
        return Path(r.insetBy(insetAmount, insetAmount));
    }
    Rectangle inset(double amount) const { return Rectangle{{}, insetAmount + amount}; }
};

struct RoundedRectangle : ShapeViews<RoundedRectangle> {
    double cornerRadius = 0;
    RoundedCornerStyle style = RoundedCornerStyle::continuous;
    double insetAmount = 0;
    RoundedRectangle() = default;
    explicit RoundedRectangle(double radius, RoundedCornerStyle s = RoundedCornerStyle::continuous, double inset = 0)
        : cornerRadius(radius), style(s), insetAmount(inset) {}
    Path path(Rect r) const {
        Path p;
        p.addRoundedRect(r.insetBy(insetAmount, insetAmount), std::max(0.0, cornerRadius - insetAmount), style);
        return p;
    }
    RoundedRectangle inset(double amount) const { return RoundedRectangle(cornerRadius, style, insetAmount + amount); }
};

// Fully rounded ends along the shorter side.
struct Capsule : ShapeViews<Capsule> {
    RoundedCornerStyle style = RoundedCornerStyle::circular;
    double insetAmount = 0;
    Capsule() = default;
    explicit Capsule(RoundedCornerStyle s, double inset = 0) : style(s), insetAmount(inset) {}
    Path path(Rect r) const {
        Rect i = r.insetBy(insetAmount, insetAmount);
        Path p;
        p.addRoundedRect(i, std::min(i.width(), i.height()) / 2, style);
        return p;
    }
    Capsule inset(double amount) const { return Capsule(style, insetAmount + amount); }
};

// The largest circle centred in the rectangle.
struct Circle : ShapeViews<Circle> {
    double insetAmount = 0;
    Path path(Rect r) const {
        double d = std::min(r.width(), r.height());
        Rect sq(r.midX() - d / 2, r.midY() - d / 2, d, d);
        Path p;
        p.addEllipse(sq.insetBy(insetAmount, insetAmount));
        return p;
    }
    Circle inset(double amount) const { return Circle{{}, insetAmount + amount}; }
};

struct Ellipse : ShapeViews<Ellipse> {
    double insetAmount = 0;
    Path path(Rect r) const {
        Path p;
        p.addEllipse(r.insetBy(insetAmount, insetAmount));
        return p;
    }
    Ellipse inset(double amount) const { return Ellipse{{}, insetAmount + amount}; }
};

struct RectangleCornerRadii {
    double topLeading = 0;
    double bottomLeading = 0;
    double bottomTrailing = 0;
    double topTrailing = 0;
    friend bool operator==(const RectangleCornerRadii&, const RectangleCornerRadii&) = default;
};

// A rectangle with a radius of its own at each corner.
struct UnevenRoundedRectangle : ShapeViews<UnevenRoundedRectangle> {
    RectangleCornerRadii radii;
    RoundedCornerStyle style = RoundedCornerStyle::continuous;
    double insetAmount = 0;
    Path path(Rect r) const {
        auto shrink = [this](double v) { return std::max(0.0, v - insetAmount); };
        Path p;
        p.addUnevenRoundedRect(r.insetBy(insetAmount, insetAmount),
                               {shrink(radii.topLeading), shrink(radii.bottomLeading), shrink(radii.bottomTrailing),
                                shrink(radii.topTrailing)},
                               style);
        return p;
    }
    UnevenRoundedRectangle inset(double amount) const {
        return UnevenRoundedRectangle{{}, radii, style, insetAmount + amount};
    }
};

// A shape from a function of the rectangle.
struct PathShape : ShapeViews<PathShape> {
    std::function<Path(Rect)> make;
    Path path(Rect r) const { return make ? make(r) : Path(); }
};

// The part of a shape's outline between two fractions of its length
// (0...1, clamped); stroke it to draw a partial outline.
template <Shape S>
struct TrimmedShape : ShapeViews<TrimmedShape<S>> {
    S shape;
    double from = 0;
    double to = 1;
    Path path(Rect r) const { return shape.path(r).trimmed(from, to); }
};
template <Shape S>
TrimmedShape<S> trim(S shape, double from, double to) {
    return TrimmedShape<S>{{}, std::move(shape), from, to};
}

// A type-erased shape.
class AnyShape : public ShapeViews<AnyShape> {
public:
    template <Shape S>
        requires(!std::same_as<S, AnyShape>)
    AnyShape(S shape)  // NOLINT: implicit by design
        : path_([shape](Rect r) { return shape.path(r); }) {}
    Path path(Rect r) const { return path_(r); }

private:
    std::function<Path(Rect)> path_;
};

}  // namespace nvk::ui
