/*
 * Draws a button label inside a capsule, either filled or outlined. The two factories choose the
 * colours and the border flag, and makeBody combines them with the padding rule and the press and
 * hover state.
 */
#include "nvk/CapsuleButtonStyle.h"

#include "ControlSupport.h"
#include "nvk/AssetTokens.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

CapsuleButtonStyle CapsuleButtonStyle::filled() {
    using namespace ui;
    return CapsuleButtonStyle(false, Assets::Color::OneOff::mainSurfacePrimary(), Assets::Color::OneOff::appForeground(),
                              false, BlendMode::normal, std::nullopt);
}

CapsuleButtonStyle CapsuleButtonStyle::outlined() {
    using namespace ui;
    return CapsuleButtonStyle(false, Assets::Color::OneOff::appForeground(),
                              Assets::Color::OneOff::appForeground().opacity(0.05), true, BlendMode::normal, std::nullopt);
}

// An explicit height preset wins. Without one the width decides: full-width buttons get the
// regular padding, the others the compact one.
double CapsuleButtonStyle::verticalPadding() const {
    using namespace ui;
    if (heightPreset) return *heightPreset == Height::regular ? regularVerticalPadding : compactVerticalPadding;
    return fullWidth ? regularVerticalPadding : compactVerticalPadding;
}

ui::View CapsuleButtonStyle::makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const {
    using namespace ui;
    auto hovering = ctx.state(false);
    const Capsule capsule(RoundedCornerStyle::continuous);
    // The border is a faint line in the label's own colour. Only the filled form reacts to
    // pressing and hovering, through the opacity of its fill.
    View background = bordered ? capsule.strokeBorder(foregroundColor.opacity(0.15), 1)
                               : capsule.fill(backgroundColor.opacity(fillOpacity(configuration.isPressed, hovering.get()))) |
                                     blendMode(backgroundBlendMode);
    // The order matters: the paddings come before the content shape and the background, so both
    // the touch area and the drawn capsule cover the padded label and not just its text.
    return configuration.label | control_support::fontWeight(FontWeight::semibold) |
           multilineTextAlignment(TextAlignment::center) |
           frame(FlexibleFrame{.maxWidth = fullWidth ? std::optional<double>(kInfinity) : std::nullopt}) |
           padding(EdgeInsets{0, horizontalPadding, 0, horizontalPadding}) |
           padding(EdgeInsets{verticalPadding(), 0, verticalPadding(), 0}) | contentShape(capsule) |
           foregroundStyle(foregroundColor) | ui::background(std::move(background)) |
           onHover([hovering](bool h) { hovering.set(h); });
}

}  // namespace nvk
