#pragma once
// The design system's action row: an optional icon (an image or an SVG
// rasterised at the display scale, optionally on a circular backdrop), a
// title with an optional outlined badge, an optional subtitle and a
// trailing accessory. Every visual choice comes from the environment's
// ActionIconStyle; pressing dims the row or shrinks it slightly.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "nvk/NorvIKFont.h"
#include "nvk/SVGImageSource.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/View.h"

namespace nvk {

struct ActionIconStyle {
    struct PressedStyle {
        struct Opacity {
            std::optional<ui::Animation> animation;
        };
        struct Scale {};
        std::variant<Opacity, Scale> value;
        static PressedStyle opacity(std::optional<ui::Animation> a) { return {Opacity{std::move(a)}}; }
        static PressedStyle scale() { return {Scale{}}; }
    };
    struct Shadow {
        ui::Color color;
        double radius;
        double x;
        double y;
    };

    ui::TextAlignment multilineTextAlignment = ui::TextAlignment::leading;
    PressedStyle pressedStyle = PressedStyle::opacity(ui::Animation::easeOut(0.2));
    bool iconBackground = false;
    double iconSize = 24;
    double iconFontSize = 18;
    double padding = 0;
    double iconAndLabelSpacing = 20;
    double titleAndSubtitleSpacing = 2;
    ui::TemplateRenderingMode svgIconRenderingMode = ui::TemplateRenderingMode::template_;
    ui::Color iconForegroundStyle;
    ui::Color titleForegroundStyle;
    ui::Color subtitleForegroundStyle;
    std::optional<int> subtitleNumberOfLines = 3;
    std::optional<int> subtitleAxNumberOfLines{};
    NorvIKFont titleFont;
    double subtitleFontSize = 14;
    ui::Color badgeForegroundStyle;
    ui::Color badgeBorderColor;
    ui::Color background;
    Shadow lightShadow{ui::Color::black.opacity(0.1), 8, 0, 4};
    ui::Color darkStroke;
    std::optional<double> maxWidth = ui::kInfinity;

    // The default style (the tokens of the table in use).
    ActionIconStyle();

    ActionIconStyle accented(bool accented) const;
    ActionIconStyle warningBadge(bool warning) const;
};

struct ActionIconStyleKey {
    using Value = ActionIconStyle;
    static Value defaultValue() { return ActionIconStyle(); }
    static bool equal(const Value&, const Value&) { return false; }
};
inline auto actionIconStyle(ActionIconStyle style) { return ui::environment<ActionIconStyleKey>(std::move(style)); }

struct ActionIconButton {
    std::optional<std::string> title;
    std::optional<std::string> subtitle;
    std::optional<std::string> badge;
    std::optional<SVGOrImage> icon;
    ui::View trailingAccessory;
    std::function<void()> action;

    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
