/*
 * Draws a tappable row: an optional icon, a title with an optional badge, an optional subtitle and
 * a trailing accessory. The look comes from an ActionIconStyle read from the environment, so a
 * parent can restyle the buttons below it by setting one key. The style's own methods return
 * changed copies, which lets callers derive an accented or warning look first. The body hands that
 * same style value to iconView for the icon and to pressStyle for the press feedback.
 */
#include "nvk/ActionIconButton.h"

#include "nvk/AssetTokens.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/RoundedRectangleButtonStyle.h"
#include "nvk/View+Loading.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/DynamicTypeSize.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/GeometryReader.h"

namespace nvk {

// Takes the starting colours and title font from the design tokens; members not listed here keep
// the defaults of their declarations.
ActionIconStyle::ActionIconStyle()
    : iconForegroundStyle(Assets::Color::QuorREL::Icon::primary()),
      titleForegroundStyle(Assets::Color::QuorREL::Text::primary()),
      subtitleForegroundStyle(Assets::Color::QuorREL::Text::secondary()),
      titleFont(NorvIKFont::style(nvk::Font::TextStyle::body, std::nullopt, NorvIKFont::SizeDesign::defaultDesign(), {})),
      badgeForegroundStyle(Assets::Color::QuorREL::Text::secondary()),
      badgeBorderColor(Assets::Color::QuorREL::Border::default_()), background(Assets::Color::QuorREL::Bg::primary()),
      darkStroke(Assets::Color::QuorREL::Border::default_()) {}

// Works on a copy, so the receiver is unchanged. False returns the style as it stands and does not
// undo an earlier accent. The badge keeps its own colours.
ActionIconStyle ActionIconStyle::accented(bool accented) const {
    using namespace ui;
    ActionIconStyle copy = *this;
    if (accented) {
        copy.iconForegroundStyle = Assets::Color::QuorREL::Icon::accent();
        copy.titleForegroundStyle = Assets::Color::QuorREL::Text::accent();
        copy.subtitleForegroundStyle = Assets::Color::QuorREL::Text::accent();
    }
    return copy;
}

// Changes badge colours only, which accented() leaves alone, so the two calls can be chained in
// either order.
ActionIconStyle ActionIconStyle::warningBadge(bool warning) const {
    using namespace ui;
    ActionIconStyle copy = *this;
    if (warning) {
        copy.badgeForegroundStyle = Assets::Color::QuorREL::Text::Status::warning();
        copy.badgeBorderColor = Assets::Color::QuorREL::Border::Status::warning();
    }
    return copy;
}

namespace {

// The opacity choice passes 1.0 and 0.4 with the animation it carries; any other choice passes
// 0.975 and 1.0 with a fixed spring.
ScaleButtonStyle pressStyle(const ActionIconStyle::PressedStyle& p) {
    using namespace ui;
    if (auto* o = std::get_if<ActionIconStyle::PressedStyle::Opacity>(&p.value))
        return ScaleButtonStyle(1.0, 0.4, std::nullopt, o->animation, AnyShape(Rectangle{}));
    return ScaleButtonStyle(0.975, 1.0, std::nullopt, Animation::spring(0.5, 1.0, 0), AnyShape(Rectangle{}));
}

ui::View iconView(const ActionIconStyle& s, const SVGOrImage& icon, double displayScale, ui::ColorScheme scheme) {
    using namespace ui;
    View image;
    if (auto* svg = std::get_if<SVGOrImage::SVGCase>(&icon.value())) {
        auto drawn = svg->loader.image(svg->svg, s.svgIconRenderingMode, std::nullopt, displayScale);
        // When the loader gives no image, an empty view takes the same iconSize frame, so the text
        // beside it does not shift.
        image = (drawn ? *drawn : View()) | frame(s.iconSize, s.iconSize) | aspectRatio(std::nullopt, ContentMode::fit);
    } else {
        image = std::get<SVGOrImage::ImageCase>(icon.value()).image |
                nvk::font(NorvIKFont::size(s.iconFontSize, nvk::Font::Weight::regular(), NorvIKFont::SizeDesign::defaultDesign())) |
                frame(s.iconSize, s.iconSize);
    }
    // Padding comes before the backdrop, so the circle is laid out around the icon plus its
    // padding; the other order would draw it tight to the icon.
    image = std::move(image) | foregroundStyle(s.iconForegroundStyle) | padding(s.padding);
    if (!s.iconBackground) return image;
    View backdrop;
    // The light scheme sets the circle off with a shadow, any other scheme with an outline one
    // unit wide.
    if (scheme == ColorScheme::light) {
        backdrop = Circle{}.fill(s.background) | shadow(s.lightShadow.color, s.lightShadow.radius, s.lightShadow.x, s.lightShadow.y);
    } else {
        StrokeStyle stroke;
        stroke.lineWidth = 1;
        backdrop = Circle{}.fill(s.background) | overlay(Circle{}.stroke(s.darkStroke, stroke));
    }
    return std::move(image) | background(std::move(backdrop));
}

}  // namespace

ui::View ActionIconButton::body(ui::ViewContext& ctx) const {
    using namespace ui;
    const ActionIconStyle s = ctx.environment<ActionIconStyleKey>();
    const double displayScale = ctx.environment<DisplayScaleKey>();
    const ColorScheme scheme = ctx.environment<ColorSchemeKey>();
    const bool axSize = isAccessibilitySize(ctx.environment<DynamicTypeSizeKey>());

    // A missing title still yields a Text, so the column has a first row in every case. Title and
    // subtitle each carry their own loading capsule, which lets it follow the size of that text.
    View titleText = Text(title.value_or("")) | foregroundStyle(s.titleForegroundStyle) | nvk::font(s.titleFont) |
                     lineLimit(3) | loadingShape(AnyShape(Capsule(RoundedCornerStyle::continuous)));
    View titleRow = std::move(titleText);
    if (badge) {
        StrokeStyle stroke;
        stroke.lineWidth = 1;
        View badgeView = Text(*badge) |
                         nvk::font(NorvIKFont::style(nvk::Font::TextStyle::caption2, nvk::Font::Weight::semibold(),
                                                     NorvIKFont::SizeDesign::defaultDesign(), {})) |
                         foregroundStyle(s.badgeForegroundStyle) | padding(EdgeInsets{4, 8, 3, 8}) |
                         overlay(Capsule(RoundedCornerStyle::continuous).stroke(s.badgeBorderColor, stroke));
        // The old row is moved into the new stack's children before the assignment replaces it.
        // Without a badge the bare title is used and no extra stack is made.
        titleRow = HStack({.alignment = VerticalAlignment::center, .spacing = 12}, {std::move(titleRow), std::move(badgeView)});
    }
    std::vector<View> column{std::move(titleRow)};
    // No subtitle means no second row, and so no titleAndSubtitleSpacing under the title.
    // Accessibility text sizes change only this row's line limit; the title stays at three lines.
    if (subtitle)
        column.push_back(Text(*subtitle) |
                         nvk::font(NorvIKFont::size(s.subtitleFontSize, nvk::Font::Weight::regular(),
                                                    NorvIKFont::SizeDesign::defaultDesign())) |
                         foregroundStyle(s.subtitleForegroundStyle) |
                         lineLimit(axSize ? s.subtitleAxNumberOfLines : s.subtitleNumberOfLines) |
                         loadingShape(AnyShape(Capsule(RoundedCornerStyle::continuous))));
    View textColumn = VStack({.alignment = HorizontalAlignment::leading, .spacing = s.titleAndSubtitleSpacing},
                             std::move(column)) |
                      multilineTextAlignment(s.multilineTextAlignment) |
                      frame(FlexibleFrame{.maxWidth = s.maxWidth, .alignment = Alignment::leading});
    std::vector<View> row;
    if (icon) row.push_back(iconView(s, *icon, displayScale, scheme));
    // The inner stack keeps the gap before the accessory at 10 whatever iconAndLabelSpacing is;
    // that spacing separates the icon from this pair.
    row.push_back(HStack({.alignment = VerticalAlignment::center, .spacing = 10}, {std::move(textColumn), trailingAccessory}));
    return Button(HStack({.alignment = VerticalAlignment::center, .spacing = s.iconAndLabelSpacing}, std::move(row)), action) |
           buttonStyle(pressStyle(s.pressedStyle));
}

}  // namespace nvk
