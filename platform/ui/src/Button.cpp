#include "nvk/ui/Button.h"

#include "Controls.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace nvk::ui {

namespace detail {

View ButtonDesc::evaluate(ViewContext& ctx) const {
    const auto& style = ctx.environment<ButtonStyleKey>();
    ButtonStyleConfiguration config{label_, role_, ctx.node().dataAs<ButtonNodeData>().isPressed};
    if (!style) return DefaultButtonStyle().makeBody(ctx, config);
    return style->makeBody(ctx, config);
}

std::optional<AccessibilityElement> ButtonDesc::accessibilityElement(const Node& node) const {
    AccessibilityElement e;
    e.role = AccessibilityRole::button;
    e.frame = node.frame;
    e.isEnabled = node.env.get<IsEnabledKey>();
    return e;
}

}  // namespace detail

View DefaultButtonStyle::makeBody(ViewContext& ctx, const ButtonStyleConfiguration& c) const {
    bool dark = ctx.colorScheme() == ColorScheme::dark;
    Color fill = dark ? Color::grayscale(1, c.isPressed ? 0.3 : 0.2) : Color::grayscale(c.isPressed ? 0.85 : 1);
    return c.label | padding(EdgeInsets{3, 10, 3, 10}) | frame(FlexibleFrame{.minHeight = 22}) |
           background(RoundedRectangle(5).fill(fill)) |
           background(RoundedRectangle(5).stroke(Color::black.opacity(dark ? 0 : 0.12), 0.5));
}

View PlainButtonStyle::makeBody(ViewContext&, const ButtonStyleConfiguration& c) const {
    return c.label | opacity(c.isPressed ? 0.6 : 1);
}

// Every button takes keyboard focus (Tab reaches it, Space presses it)
// unless a view around it is made not focusable.
View Button(View label, std::function<void()> action, std::optional<ButtonRole> role) {
    return withFocusable(View(detail::makeDesc<detail::ButtonDesc>(std::move(label), std::move(action), role)), true,
                         std::nullopt);
}

View Button(std::string title, std::function<void()> action, std::optional<ButtonRole> role) {
    return Button(Text(std::move(title)), std::move(action), role);
}

View withButtonStyle(View content, std::shared_ptr<const ButtonStyle> style) {
    return environmentWriter(std::move(content), [style = std::move(style)](EnvironmentValues& env) {
        env.set<ButtonStyleKey>(style);
    });
}

}  // namespace nvk::ui
