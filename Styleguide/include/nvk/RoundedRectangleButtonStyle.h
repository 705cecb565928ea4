#pragma once
// Three button styles: an underlined text link; a filled rounded rectangle
// with an optional border, a list of paddings and a background drawn per
// state; and a button that shrinks (and optionally fades) while pressed and
// fades when disabled.

#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "nvk/ui/Animation.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/Font.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

// Gray text, white while pressed, underlined in the text colour.
class NorvIKLinkButtonStyle final : public ui::ButtonStyle {
public:
    ui::View makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const override;
};

// Paddings applied in order: the first innermost. A missing length is the
// platform's default padding.
using EdgeInsetList = std::vector<std::pair<ui::EdgeSet, std::optional<double>>>;
ui::View edgeInsetList(ui::View content, const EdgeInsetList& insets);

class RoundedRectangleButtonStyle final : public ui::ButtonStyle {
public:
    struct Border {
        // Points, or device pixels (times the environment's pixel length).
        struct Points { double value; };
        struct Pixels { double value; };
        ui::Color color;
        std::variant<Points, Pixels> width;
        // The drawn width in points at a display scale.
        double lineWidth(double displayScale) const;
    };
    struct ButtonState {
        bool isEnabled;
        bool isPressed;
    };
    using Background = std::function<ui::View(const ButtonState&)>;
    struct Constants {
        Constants() = delete;
    };

    // Accent background, white semibold text, 16 all round, full width,
    // corner radius 12, darkened while pressed.
    RoundedRectangleButtonStyle();
    RoundedRectangleButtonStyle(std::optional<ui::Color> foregroundColor, std::optional<ui::Color> backgroundColor,
                                std::optional<Border> border, double cornerRadius, std::optional<ui::FontWeight> fontWeight,
                                std::optional<double> maxWidth, std::optional<double> minHeight, bool fadesWhenPressed,
                                EdgeInsetList insets = {{ui::EdgeSet::all(), 16.0}});
    RoundedRectangleButtonStyle(std::optional<ui::Color> foregroundColor, Background background, std::optional<Border> border,
                                double cornerRadius, std::optional<ui::FontWeight> fontWeight,
                                std::optional<double> maxWidth, std::optional<double> minHeight,
                                EdgeInsetList insets = {{ui::EdgeSet::all(), 16.0}});

    static RoundedRectangleButtonStyle primary();
    static RoundedRectangleButtonStyle secondary();

    struct StandardLayers {
        double baseOpacity;   // of the colour
        double blackOpacity;  // of the black layer over it
        friend bool operator==(const StandardLayers&, const StandardLayers&) = default;
    };
    static StandardLayers standardLayers(const ButtonState& state, bool fadesWhenPressed);
    // The colour (none: the accent) with the layers above.
    static ui::View standardBackground(const ButtonState& state, std::optional<ui::Color> color, bool fadesWhenPressed);

    ui::View makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const override;

    std::optional<ui::Color> foregroundColor;
    std::optional<Border> border;
    double cornerRadius = 12;
    std::optional<ui::FontWeight> fontWeight;
    std::optional<double> minHeight;
    std::optional<double> maxWidth;
    EdgeInsetList insets;
    Background background;

private:
    // The standard background's colour and fading, drawn as rounded
    // rectangles: no clip layer needed (a caller's background is clipped).
    struct Standard {
        std::optional<ui::Color> color;
        bool fadesWhenPressed;
    };
    std::optional<Standard> standard_;
};

class ScaleButtonStyle final : public ui::ButtonStyle {
public:
    // 0.975 while pressed at full opacity, a critically damped spring, a
    // rectangular hit area.
    ScaleButtonStyle();
    ScaleButtonStyle(double scaleValue, double opacityValue, std::optional<double> disabledOpacityValue,
                     std::optional<ui::Animation> animationValue, ui::AnyShape shapeValue)
        : scale(scaleValue), opacity(opacityValue), disabledOpacity(disabledOpacityValue), animation(std::move(animationValue)),
          shape(std::move(shapeValue)) {}

    struct Look {
        double scale;
        double opacity;  // pressed and disabled opacities multiplied
        friend bool operator==(const Look&, const Look&) = default;
    };
    Look look(bool isPressed, bool isEnabled, ui::ColorScheme scheme) const;

    ui::View makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const override;

    double scale;
    double opacity;
    std::optional<double> disabledOpacity;
    std::optional<ui::Animation> animation;
    ui::AnyShape shape;
};

}  // namespace nvk
