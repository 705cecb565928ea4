/*
 * Builds on/off controls whose look comes from a style in the environment, with the checkbox as
 * the default. The toggle's body packs the label, current value and binding into a configuration
 * and lets the style draw it. The three styles here draw from that value and hand their content to
 * one shared button wrapper, which writes the opposite value through the binding. Accessibility is
 * added around the result, so a style need not supply the role or state.
 */
#include "nvk/ui/Toggle.h"

#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace nvk::ui {

namespace {

struct ToggleView {
    View label;
    Binding<bool> isOn;
    View body(ViewContext& ctx) const {
        const auto& style = ctx.environment<ToggleStyleKey>();
        // The value is read once here, so drawing and accessibility agree within one evaluation;
        // the binding goes along for writing.
        ToggleStyleConfiguration config{label, isOn.get(), isOn};
        // Toggles inside a custom style's body take the default look again.
        View control = style ? style->makeBody(ctx, config) | environment<ToggleStyleKey>(nullptr)
                             : CheckboxToggleStyle().makeBody(ctx, config);
        // A checkbox unless a style draws it otherwise (a switch, a button).
        const bool checkBox = !style || dynamic_cast<const CheckboxToggleStyle*>(style.get());
        // One element whatever the style draws: named by the label, in the
        // keyboard order and pressed where its switch is (a style may lay
        // the label and the switch out apart), its value in words.
        return withAccessibility(control | accessibilityElement(AccessibilityChildBehavior::combine),
                                 {.value = config.isOn ? "on" : "off",
                                  .role = checkBox ? AccessibilityRole::checkBox : AccessibilityRole::toggle,
                                  .checked = config.isOn ? AccessibilityCheckedState::checked
                                                         : AccessibilityCheckedState::unchecked});
    }
};

// The whole control takes clicks, the gaps between its parts included.
View flipping(View content, const ToggleStyleConfiguration& c) {
    // The action reads the binding when pressed, not the value captured for drawing, so two
    // presses before a rebuild turn off to on and back to off.
    return Button(std::move(content) | background(Rectangle().fill(Color::clear)), [binding = c.binding] { binding.set(!binding.get()); }) |
           buttonStyle(PlainButtonStyle{});
}

}  // namespace

View CheckboxToggleStyle::makeBody(ViewContext& ctx, const ToggleStyleConfiguration& c) const {
    bool dark = ctx.colorScheme() == ColorScheme::dark;
    // The border's opacity drops to 0 when on, leaving the accent fill and checkmark; when off,
    // the outline marks the box.
    View box = ZStack({RoundedRectangle(3).fill(c.isOn ? Color::accentColor : (dark ? Color::grayscale(1, 0.2) : Color::white)),
                       RoundedRectangle(3).strokeBorder(Color::black.opacity(c.isOn ? 0 : 0.25), 0.5),
                       If(c.isOn, Image("checkmark") | resizable() | frame(10, 10) | foregroundStyle(Color::white))}) |
               frame(14, 14);
    return flipping(HStack({.spacing = 6}, {box, c.label}), c);
}

View SwitchToggleStyle::makeBody(ViewContext& ctx, const ToggleStyleConfiguration& c) const {
    bool dark = ctx.colorScheme() == ColorScheme::dark;
    Color track = c.isOn ? Color::accentColor : (dark ? Color::grayscale(1, 0.25) : Color::grayscale(0, 0.1));
    View knob = Circle().fill(Color::white) | frame(18, 18) | padding(1);
    // The knob with its padding is 18 + 2 = 20 points, the full track height. In a 38 point track,
    // changing the alignment moves it by 38 - 20 = 18 points.
    View control = ZStack(c.isOn ? Alignment::trailing : Alignment::leading, {Capsule().fill(track), knob}) |
                   frame(38, 20);
    return flipping(HStack({.spacing = 8}, {c.label, control}), c);
}

View ButtonToggleStyle::makeBody(ViewContext& ctx, const ToggleStyleConfiguration& c) const {
    bool dark = ctx.colorScheme() == ColorScheme::dark;
    Color fill = c.isOn ? Color::accentColor.opacity(0.3) : (dark ? Color::grayscale(1, 0.2) : Color::white);
    // Padding and the minimum height come before the backgrounds, so the fill and outline cover
    // the enlarged area, not just the label.
    return flipping(c.label | padding(EdgeInsets{3, 10, 3, 10}) | frame(FlexibleFrame{.minHeight = 22}) |
                        background(RoundedRectangle(5).fill(fill)) |
                        background(RoundedRectangle(5).stroke(Color::black.opacity(dark ? 0 : 0.12), 0.5)),
                    c);
}

View Toggle(View label, Binding<bool> isOn) { return ToggleView{std::move(label), std::move(isOn)}; }

View Toggle(std::string title, Binding<bool> isOn) { return Toggle(Text(std::move(title)), std::move(isOn)); }

View withToggleStyle(View content, std::shared_ptr<const ToggleStyle> style) {
    // The writer holds a share of the style. A null style is allowed: toggles inside then fall
    // back to the checkbox, even under an outer style.
    return environmentWriter(std::move(content), [style = std::move(style)](EnvironmentValues& env) {
        env.set<ToggleStyleKey>(style);
    });
}

}  // namespace nvk::ui
