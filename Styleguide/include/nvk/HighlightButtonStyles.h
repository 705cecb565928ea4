#pragma once
// Button styles that draw their own feedback: HighlightButtonStyle paints
// its shape behind the label while hovered, pressed or forced on (and an
// overlay while pressed or forced); three fixed variants fade while
// pressed, show nothing, or tint on hover.

#include <optional>

#include "nvk/ui/Animation.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

class HighlightButtonStyle final : public ui::ButtonStyle {
public:
    HighlightButtonStyle(ui::Color fillValue, ui::Color pressedOverlayValue, std::optional<ui::Animation> animationValue, ui::AnyShape shapeValue,
                         ui::EdgeInsets backgroundPaddingValue, bool highlightsOnHoverValue, bool forceHighlightValue)
        : fill(fillValue), pressedOverlay(pressedOverlayValue), animation(std::move(animationValue)), shape(std::move(shapeValue)),
          backgroundPadding(backgroundPaddingValue), highlightsOnHover(highlightsOnHoverValue), forceHighlight(forceHighlightValue) {}

    // The centre menu's preset: a capsule from platform 26, else a 6-point
    // rounded rectangle; the foreground at 0.05 on hover or press.
    static HighlightButtonStyle standard(bool forceHighlight);
    static HighlightButtonStyle grayRectangle();

    struct Opacities {
        double background;
        double overlay;
        friend bool operator==(const Opacities&, const Opacities&) = default;
    };
    // Hover counts only when the style tracks it.
    Opacities opacities(bool isPressed, bool isHovered) const;

    ui::View makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const override;

    ui::Color fill;
    ui::Color pressedOverlay;
    std::optional<ui::Animation> animation;
    ui::AnyShape shape;
    ui::EdgeInsets backgroundPadding;
    bool highlightsOnHover;
    bool forceHighlight;
};

// The label at 0.3 while pressed, never animated.
class NonAnimatedHighlightButtonStyle final : public ui::ButtonStyle {
public:
    static double opacity(bool isPressed) { return isPressed ? 0.3 : 1.0; }
    ui::View makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const override;
};

// The label unchanged: no feedback of its own.
class PlainNoHighlightButtonStyle final : public ui::ButtonStyle {
public:
    ui::View makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const override;
};

// A background of the highlight colour while the pointer is over it.
class PlainHighlightOnHoverButtonStyle final : public ui::ButtonStyle {
public:
    PlainHighlightOnHoverButtonStyle();  // the foreground at 0.5
    explicit PlainHighlightOnHoverButtonStyle(ui::Color highlightColorValue) : highlightColor(highlightColorValue) {}
    ui::View makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const override;
    ui::Color highlightColor;
};

}  // namespace nvk
