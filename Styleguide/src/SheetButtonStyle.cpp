/*
 * Styles a sheet's buttons as capsules whose colours come from a role and whose padding and font
 * come from a size. makeBody joins the press state, a hover state it keeps itself and the enabled
 * flag from the environment, and asks backgroundColor for the matching fill. Roles can also be
 * turned into strings and back.
 */
#include "nvk/SheetButtonStyle.h"

#include "ControlSupport.h"
#include "nvk/AssetTokens.h"
#include "nvk/NorvIKFontView.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/GeometryReader.h"

namespace nvk {

// sheetButtonRole compares against these strings, so changing one also changes the input it
// accepts.
std::string_view rawValue(SheetButtonRole role) {
    using namespace ui;
    switch (role) {
        case SheetButtonRole::primary: return "primary";
        case SheetButtonRole::secondary: return "secondary";
        case SheetButtonRole::tertiary: return "tertiary";
        case SheetButtonRole::outline: return "outline";
    }
    return "primary";
}

// The match is exact, case included: "outline" gives a role, "Outline" gives none.
std::optional<SheetButtonRole> sheetButtonRole(std::string_view raw) {
    using namespace ui;
    for (auto role : kAllSheetButtonRoles)
        if (rawValue(role) == raw) return role;
    return std::nullopt;
}

ui::Color backgroundColor(SheetButtonRole role, bool isHighlighted, bool opaque, bool isDisabled) {
    using namespace ui;
    const ui::Color foreground = Assets::Color::OneOff::appForeground();
    switch (role) {
        case SheetButtonRole::primary: return foreground.opacity(isHighlighted || isDisabled ? 0.7 : 1.0);
        case SheetButtonRole::secondary:
            return Assets::Color::OneOff::systemSecondaryBackgroundMac().opacity(isHighlighted || isDisabled ? 0.7 : 1.0);
        case SheetButtonRole::tertiary: return foreground.opacity(isHighlighted ? 0.1 : 0);
        case SheetButtonRole::outline: return isHighlighted ? foreground.opacity(opaque ? 0.2 : 0.04) : ui::Color::clear;
    }
    return ui::Color::clear;
}

// Extra padding is added to the base edge by edge: a regular size with 4 extra leading gets 24 + 4
// = 28 there.
ui::EdgeInsets SheetButtonSize::padding() const {
    using namespace ui;
    const bool regular = std::holds_alternative<Regular>(value_);
    const EdgeInsets base = regular ? EdgeInsets{12, 24, 12, 24} : EdgeInsets{8, 14, 8, 14};
    const EdgeInsets extra = regular ? std::get<Regular>(value_).extraPadding : std::get<Compact>(value_).extraPadding;
    return {base.top + extra.top, base.leading + extra.leading, base.bottom + extra.bottom, base.trailing + extra.trailing};
}

NorvIKFont SheetButtonSize::font() const {
    using namespace ui;
    if (auto* r = std::get_if<Regular>(&value_)) return r->font;
    return NorvIKFont::footnote();
}

ui::View SheetButtonStyle::makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const {
    using namespace ui;
    auto hoveredOn = ctx.state(false);
    const bool highlighted = configuration.isPressed || hoveredOn.get();
    const bool disabled = !ctx.environment<IsEnabledKey>();
    const Capsule capsule(RoundedCornerStyle::continuous);
    // Order matters here. Padding comes before the hit shape and the capsules, so both include it.
    // The second background lies behind the first and, for an opaque button, keeps what is under
    // the button from showing through a translucent role fill. The last step keeps highlight
    // changes from animating.
    View body = configuration.label |
                frame(FlexibleFrame{.maxWidth = fullWidth ? std::optional<double>(kInfinity) : std::nullopt}) |
                multilineTextAlignment(TextAlignment::center) | padding(size.padding()) | contentShape(Rectangle{}) |
                // The weight is written inside the font so that it applies to it.
                control_support::fontWeight(titleWeight) | nvk::font(size.font()) |
                foregroundStyle(role == SheetButtonRole::primary ? Assets::Color::OneOff::mainSurfacePrimary()
                                                                 : Assets::Color::OneOff::appForeground()) |
                background(capsule.fill(backgroundColor(role, highlighted, opaque, disabled))) |
                background(capsule.fill(opaque ? Assets::Color::OneOff::mainSurfacePrimary() : ui::Color::clear)) |
                ui::animation(std::nullopt, highlighted);
    // At rest an outline button's role fill is clear, so this border is what shows its edge.
    if (role == SheetButtonRole::outline) {
        StrokeStyle stroke;
        stroke.lineWidth = 1;
        body = std::move(body) | overlay(Capsule(RoundedCornerStyle::continuous, 0.5).stroke(Assets::Color::OneOff::border(), stroke));
    }
    return std::move(body) | onHover([hoveredOn](bool h) { hoveredOn.set(h); });
}

}  // namespace nvk
