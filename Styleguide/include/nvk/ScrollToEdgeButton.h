#pragma once
// ScaleAndHighlightButtonStyle pads the label over a caller's background,
// shrinks it while pressed, hits only inside its shape and greys it when
// disabled. ScrollToEdgeButton is the small round arrow button that jumps
// to the top or bottom of a scroll view (the caller scrolls): 18 + 2 × 7.5
// = 33 points across, glass from platform 26 when allowed, else a flat
// shadowed circle.

#include <functional>
#include <optional>

#include "nvk/ui/Animation.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

class ScaleAndHighlightButtonStyle final : public ui::ButtonStyle {
public:
    ScaleAndHighlightButtonStyle(ui::EdgeInsets paddingValue, double pressScaleValue, ui::AnyShape shapeValue,
                                 std::optional<ui::Animation> animationValue,
                                 const std::function<ui::View(const ui::AnyShape&)>& backgroundValue)
        : padding(paddingValue), pressScale(pressScaleValue), shape(shapeValue), animation(std::move(animationValue)),
          background(backgroundValue(shapeValue)) {}
    // The shape filled with a colour.
    ScaleAndHighlightButtonStyle(ui::EdgeInsets paddingValue, double pressScaleValue, ui::AnyShape shapeValue,
                                 std::optional<ui::Animation> animationValue, ui::Color fill)
        : ScaleAndHighlightButtonStyle(paddingValue, pressScaleValue, shapeValue, std::move(animationValue),
                                       [fill](const ui::AnyShape& s) { return s.fill(fill); }) {}

    static ScaleAndHighlightButtonStyle cardCapsule();
    static ScaleAndHighlightButtonStyle compactCardCapsule();
    static ScaleAndHighlightButtonStyle compact() { return compactCardCapsule(); }
    static ScaleAndHighlightButtonStyle shadowedRoundedRectangle(ui::Color color);

    ui::View makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const override;

    ui::EdgeInsets padding;
    double pressScale;
    ui::AnyShape shape;
    std::optional<ui::Animation> animation;
    ui::View background;
};

enum class ScrollEdge { top, bottom };

class ScrollToEdgeButtonStyle final : public ui::ButtonStyle {
public:
    explicit ScrollToEdgeButtonStyle(bool allowsLiquidGlassValue) : allowsLiquidGlass(allowsLiquidGlassValue) {}
    ui::View makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const override;

    double pressScale = 0.9;
    bool allowsLiquidGlass;
    double iconSize = 18;  // relative to subheadline
    double padding = 7.5;  // relative to subheadline
};

struct ScrollToEdgeButton {
    ScrollEdge edge;
    bool allowsLiquidGlass;
    std::function<void()> action;
    // "Scroll to top" / "Scroll to bottom" (verbatim) with the arrow, icon only.
    ui::View label() const;
    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
