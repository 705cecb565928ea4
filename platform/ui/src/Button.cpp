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

namespace {

View buttonBezel(ViewContext& ctx, const ButtonStyleConfiguration& c) {
    bool dark = ctx.colorScheme() == ColorScheme::dark;
    Color fill = dark ? Color::grayscale(1, c.isPressed ? 0.3 : 0.2) : Color::grayscale(c.isPressed ? 0.85 : 1);
    return c.label | padding(EdgeInsets{3, 10, 3, 10}) | frame(FlexibleFrame{.minHeight = 22}) |
           background(RoundedRectangle(5).fill(fill)) |
           background(RoundedRectangle(5).stroke(Color::black.opacity(dark ? 0 : 0.12), 0.5));
}

// An inner style drawn inside an outer one that wraps it.
class WrappedButtonStyle final : public ButtonStyle {
public:
    WrappedButtonStyle(std::shared_ptr<const ButtonStyle> outer, std::shared_ptr<const ButtonStyle> inner)
        : outer_(std::move(outer)), inner_(std::move(inner)) {}
    View makeBody(ViewContext& ctx, const ButtonStyleConfiguration& c) const override {
        ButtonStyleConfiguration wrapped = c;
        wrapped.label = inner_->makeBody(ctx, c);
        return outer_->makeBody(ctx, wrapped);
    }
    Rect focusRingFrame(const EnvironmentValues& env, Rect frame) const override { return outer_->focusRingFrame(env, frame); }
    const std::shared_ptr<const ButtonStyle>& outer() const { return outer_; }

private:
    std::shared_ptr<const ButtonStyle> outer_;
    std::shared_ptr<const ButtonStyle> inner_;
};

}  // namespace

View DefaultButtonStyle::makeBody(ViewContext& ctx, const ButtonStyleConfiguration& c) const { return buttonBezel(ctx, c); }

View BorderedButtonStyle::makeBody(ViewContext& ctx, const ButtonStyleConfiguration& c) const { return buttonBezel(ctx, c); }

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
    // The wrapped style is made once per outer style, so the environment
    // keeps its value (and the buttons below their bodies) from one update
    // to the next.
    struct Wrapped {
        std::weak_ptr<const ButtonStyle> outer;
        std::shared_ptr<const ButtonStyle> style;
    };
    auto cache = std::make_shared<Wrapped>();
    return environmentWriter(std::move(content), [style = std::move(style), cache](EnvironmentValues& env) {
        // The style that wraps the ones inside it, if any: the outer style,
        // or the one an outer pair is wrapped in (it wraps this one instead).
        std::shared_ptr<const ButtonStyle> outer = env.get<ButtonStyleKey>();
        if (auto* pair = dynamic_cast<const WrappedButtonStyle*>(outer.get())) outer = pair->outer();
        if (!outer || !outer->wrapsInnerStyles() || !style || style->wrapsInnerStyles()) {
            env.set<ButtonStyleKey>(style);
            return;
        }
        if (cache->outer.lock() != outer || !cache->style) *cache = Wrapped{outer, std::make_shared<WrappedButtonStyle>(outer, style)};
        env.set<ButtonStyleKey>(cache->style);
    });
}

}  // namespace nvk::ui
