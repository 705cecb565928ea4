/*
 * Styles the installer's buttons: a capsule behind the label, coloured by role and colour scheme,
 * that fades under the pointer and shrinks while pressed. makeBody reads the hover state once and
 * hands it to both colour functions, and its hover handler writes that same state back.
 */
#include "nvk/InstallerButtonStyle.h"

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk {
namespace {

double hoverFactor(bool isHovering) { return isHovering ? 0.8 : 1.0; }

}  // namespace

ui::Color InstallerButtonStyle::foregroundColor(std::optional<ui::ButtonRole> role, bool isHovering) {
    // A button without a role compares unequal to destructive and so gets white, like those of
    // other roles.
    const ui::Color base = role == ui::ButtonRole::destructive ? ui::Color::black : ui::Color::white;
    return base.opacity(hoverFactor(isHovering));
}

ui::Color InstallerButtonStyle::backgroundColor(std::optional<ui::ButtonRole> role, ui::ColorScheme colorScheme,
                                                bool isHovering) {
    ui::Color base = ui::Color::accentColor;
    if (role == ui::ButtonRole::destructive) {
        // Only destructive buttons depend on the scheme; the others keep the accent colour in
        // light and dark.
        base = colorScheme == ui::ColorScheme::dark ? ui::Color::white.opacity(0.75) : ui::Color::black.opacity(0.1);
    }
    return base.opacity(hoverFactor(isHovering));
}

ui::View InstallerButtonStyle::makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const {
    auto isHovering = ctx.state(false);
    const auto scheme = ctx.colorScheme();
    const bool hovering = isHovering.get();
    // Order matters: both frames come before the background, so the capsule fills the widened,
    // 32-high area and not just the text, and the scale comes last to shrink label and capsule
    // together.
    return configuration.label                                                         //
           | ui::foregroundStyle(foregroundColor(configuration.role, hovering))       //
           | ui::frame(ui::FlexibleFrame{.minWidth = 100})                            //
           | ui::frame(ui::FrameSize{.height = 32})                                   //
           | ui::background(ui::Capsule(ui::RoundedCornerStyle::continuous)
                                .fill(backgroundColor(configuration.role, scheme, hovering)))  //
           | ui::onHover([isHovering](bool inside) { isHovering.set(inside); })        //
           | ui::scaleEffect(configuration.isPressed ? 0.95 : 1.0);
}

}  // namespace nvk
