/*
 * Provides a padded button look that shrinks when pressed, and a round arrow button for scrolling
 * to an edge. Factory functions preset the first look's padding, press scale, shape and
 * background. The arrow button builds an icon label and leaves drawing to its own style, which
 * picks glass or a filled circle by platform version and a flag. The scrolling itself is left to
 * the action it was given.
 */
#include "nvk/ScrollToEdgeButton.h"

#include "nvk/AssetTokens.h"
#include "nvk/AvailabilityModifiers.h"
#include "nvk/LabelConveniences.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/PlatformVersion.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Effects.h"

namespace nvk {

ScaleAndHighlightButtonStyle ScaleAndHighlightButtonStyle::cardCapsule() {
    using namespace ui;
    return ScaleAndHighlightButtonStyle(EdgeInsets{14, 16, 14, 16}, 0.975, AnyShape(Capsule(RoundedCornerStyle::continuous)),
                                        std::nullopt, Assets::Color::OneOff::backgroundCard());
}

ScaleAndHighlightButtonStyle ScaleAndHighlightButtonStyle::compactCardCapsule() {
    using namespace ui;
    return ScaleAndHighlightButtonStyle(EdgeInsets{9.5, 14, 9.5, 14}, 0.975,
                                        AnyShape(Capsule(RoundedCornerStyle::continuous)), std::nullopt,
                                        Assets::Color::OneOff::backgroundCard());
}

ScaleAndHighlightButtonStyle ScaleAndHighlightButtonStyle::shadowedRoundedRectangle(ui::Color color) {
    using namespace ui;
    return ScaleAndHighlightButtonStyle(
        EdgeInsets{6, 12, 6, 12}, 0.975, AnyShape(RoundedRectangle(5, RoundedCornerStyle::continuous)), std::nullopt,
        [color](const AnyShape& s) {
            // The shade is looked up when the background is built, whereas the fill colour was
            // captured when the style was created.
            const Color shade = Assets::Color::OneOff::appForeground();
            return s.fill(color) | shadow(shade.opacity(0.05), 0, 0, 0) | shadow(shade.opacity(0.3), 1.25, 0, 0.5);
        });
}

ui::View ScaleAndHighlightButtonStyle::makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const {
    using namespace ui;
    // Label and background scale together, but contentShape comes after the scale, so the hit area
    // keeps its full size during a press and a pointer at the rim does not slip off. The ui::
    // prefixes are needed where members such as padding and background hide the modifiers.
    View body = configuration.label | ui::padding(padding) | ui::background(background) |
                scaleEffect(configuration.isPressed ? pressScale : 1) | ui::animation(animation, configuration.isPressed) |
                contentShape(shape);
    // Applied from outside, so parts of the label that set their own foreground keep it.
    if (!ctx.environment<IsEnabledKey>()) body = std::move(body) | foregroundStyle(Assets::Color::OneOff::gray6422());
    return body;
}

ui::View ScrollToEdgeButtonStyle::makeBody(ui::ViewContext&, const ui::ButtonStyleConfiguration& configuration) const {
    using namespace ui;
    View base = configuration.label | frame(iconSize, iconSize) | ui::padding(padding);
    View body;
    // The glass branch adds no press scale or shadow here; pressScale takes effect only in the
    // other branch.
    if (platformVersionAtLeast(26) && allowsLiquidGlass) {
        body = glassEffectIfAvailable(std::move(base), GlassIfAvailable::regular, AnyShape(Circle{}));
    } else {
        // The shadows follow the scale, so their radii and offsets do not shrink with the press.
        body = std::move(base) | background(Circle{}.fill(Assets::Color::OneOff::inputMessageBackground())) |
               scaleEffect(configuration.isPressed ? pressScale : 1) | shadow(Color::black.opacity(0.12), 4, 0, 2) |
               shadow(Color::black.opacity(0.16), 1, 0, 0) | compositingGroup() |
               ui::animation(Animation::spring(0.5, 1, 0), configuration.isPressed);
    }
    // Limits hits to the circle, so the corners of the square frame do not respond.
    return std::move(body) | contentShape(Circle{});
}

ui::View ScrollToEdgeButton::label() const {
    using namespace ui;
    // Only the icon is drawn. The same strings are repeated as the accessibility label in body, so
    // change both together.
    const bool top = edge == ScrollEdge::top;
    return labelWithTitleAndImage(top ? "Scroll to top" : "Scroll to bottom",
                                  top ? Assets::Image::NorvIK::Symbols::arrowUpLg() : Assets::Image::NorvIK::Symbols::arrowDownLg()) |
           nvk::font(NorvIKFont::subheadline().bold()) | labelStyle(IconOnlyLabelStyle{});
}

ui::View ScrollToEdgeButton::body(ui::ViewContext&) const {
    using namespace ui;
    // The button scales from the edge it scrolls to: a bottom button appears at 0.6 of its size,
    // held at its lower edge, and grows upwards.
    const UnitPoint anchor = edge == ScrollEdge::bottom ? UnitPoint::bottom() : UnitPoint::top();
    return Button(label(), action) | accessibilityLabel(edge == ScrollEdge::top ? "Scroll to top" : "Scroll to bottom") |
           buttonStyle(ScrollToEdgeButtonStyle(allowsLiquidGlass)) |
           transition(AnyTransition::scale(0.6, anchor).combined(AnyTransition::opacity())
                          .animation(Animation::spring(0.2, 1, 0)));
}

}  // namespace nvk
