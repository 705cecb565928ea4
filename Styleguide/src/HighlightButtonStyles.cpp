/*
 * Gives buttons several looks for press and hover. The configurable style draws a fill behind the
 * label and an overlay above it, with opacities worked out from press, hover and a forced
 * highlight; the simpler ones change the label's opacity, colour its background on hover, or leave
 * it alone. Where hover counts, onHover writes it to view state, and makeBody reads it back to
 * choose the look.
 */
#include "nvk/HighlightButtonStyles.h"

#include "nvk/AssetTokens.h"
#include "nvk/ColorUtilities.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/PlatformVersion.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/GeometryReader.h"

namespace nvk {

HighlightButtonStyle HighlightButtonStyle::standard(bool forceHighlight) {
    using namespace ui;
    // The two shapes have different types, so each is wrapped in AnyShape to let one expression
    // choose between them at run time.
    AnyShape shape = platformVersionAtLeast(26)
                         ? AnyShape(Capsule(RoundedCornerStyle::continuous))
                         : AnyShape(RoundedRectangle(6, RoundedCornerStyle::continuous));
    return HighlightButtonStyle(Assets::Color::OneOff::appForeground().opacity(0.05), ui::Color::clear, std::nullopt,
                                std::move(shape), EdgeInsets{}, true, forceHighlight);
}

HighlightButtonStyle HighlightButtonStyle::grayRectangle() {
    using namespace ui;
    return HighlightButtonStyle(colorFromNSColor(Assets::NSColor::OneOff::gray0874()), ui::Color::clear, std::nullopt,
                                AnyShape(Rectangle{}), EdgeInsets{}, false, false);
}

HighlightButtonStyle::Opacities HighlightButtonStyle::opacities(bool isPressed, bool isHovered) const {
    using namespace ui;
    // Hover affects the background only. With hover highlighting on, a hovered button gets {1, 0}
    // and a pressed one {1, 1}; forceHighlight gives {1, 1} whatever the pointer does.
    bool highlighted = isPressed || (highlightsOnHover && isHovered) || forceHighlight;
    return {highlighted ? 1.0 : 0.0, isPressed || forceHighlight ? 1.0 : 0.0};
}

ui::View HighlightButtonStyle::makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const {
    using namespace ui;
    auto hoveredOn = ctx.state(false);
    const Opacities o = opacities(configuration.isPressed, hoveredOn.get());
    // The animation is keyed to whether the background shows. Going from hover to press changes
    // the overlay but not that key, as the background is already at 1.
    View body = configuration.label | contentShape(shape) |
                background(shape.fill(fill) | opacity(o.background) | padding(backgroundPadding)) |
                overlay(shape.fill(pressedOverlay) | opacity(o.overlay)) |
                ui::animation(animation, o.background > 0);
    // Without the hover handler nothing sets hoveredOn, so it stays false.
    if (!highlightsOnHover) return body;
    return std::move(body) | onHover([hoveredOn](bool h) { hoveredOn.set(h); });
}

ui::View NonAnimatedHighlightButtonStyle::makeBody(ui::ViewContext&, const ui::ButtonStyleConfiguration& configuration) const {
    using namespace ui;
    // The class's own opacity hides the modifier of the same name, so both are written out in
    // full. The empty animation, keyed to the press, makes the change immediate.
    return configuration.label | contentShape(Rectangle{}) | ui::opacity(NonAnimatedHighlightButtonStyle::opacity(configuration.isPressed)) |
           ui::animation(std::nullopt, configuration.isPressed);
}

ui::View PlainNoHighlightButtonStyle::makeBody(ui::ViewContext&, const ui::ButtonStyleConfiguration& configuration) const {
    using namespace ui;
    return configuration.label;
}

PlainHighlightOnHoverButtonStyle::PlainHighlightOnHoverButtonStyle()
    : highlightColor(Assets::Color::OneOff::appForeground().opacity(0.5)) {}

ui::View PlainHighlightOnHoverButtonStyle::makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const {
    using namespace ui;
    auto hovering = ctx.state(false);
    // A clear colour stands in when the pointer is away, so the background view is there in both
    // states.
    return configuration.label | background(View(hovering.get() ? highlightColor : ui::Color::clear)) |
           onHover([hovering](bool h) { hovering.set(h); });
}

}  // namespace nvk
