#pragma once
// Buttons and button styles. A button runs its action when a press that
// began on it ends on it; while pressed, its style is re-evaluated with
// isPressed true. Disabled buttons (IsEnabledKey false) ignore presses.
//
// A style makes the button's body from its configuration; it is evaluated
// as part of the button, so `ctx.state` in a style is per button:
//
//   struct MyStyle : ButtonStyle {
//       View makeBody(ViewContext& ctx, const ButtonStyleConfiguration& c) const override {
//           auto hovering = ctx.state(false);
//           return c.label | padding(8) | background(Capsule{}.fill(Color::accentColor))
//                | onHover([hovering](bool h) { hovering.set(h); })
//                | scaleEffect(c.isPressed ? 0.95 : 1);
//       }
//   };
//   Button("Retry", retry) | buttonStyle(MyStyle{});

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "nvk/ui/Environment.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

enum class ButtonRole { destructive, cancel };

struct ButtonStyleConfiguration {
    View label;
    std::optional<ButtonRole> role{};
    bool isPressed = false;
};

class ButtonStyle {
public:
    virtual ~ButtonStyle() = default;
    virtual View makeBody(ViewContext& ctx, const ButtonStyleConfiguration& configuration) const = 0;
    // Where the focus ring goes around a button of this style laid out in
    // `frame`: the frame, unless the style draws past it.
    virtual Rect focusRingFrame(const EnvironmentValues& env, Rect frame) const {
        (void)env;
        return frame;
    }
    // Whether a style set inside this one draws within it (the inner
    // style's body becomes this style's label) instead of taking its place.
    virtual bool wrapsInnerStyles() const { return false; }
};

// The platform look: a rounded, lightly filled bezel around the label. A
// menu under this style shows its own pop-up look.
class DefaultButtonStyle final : public ButtonStyle {
public:
    View makeBody(ViewContext& ctx, const ButtonStyleConfiguration& configuration) const override;
};
// The same bezel, drawn around whatever a style set inside it draws: set
// around a view whose buttons have a look of their own, it outlines them
// (as the accessibility setting to show button shapes asks).
class BorderedButtonStyle final : public ButtonStyle {
public:
    View makeBody(ViewContext& ctx, const ButtonStyleConfiguration& configuration) const override;
    bool wrapsInnerStyles() const override { return true; }
};
// The label alone, dimmed while pressed.
class PlainButtonStyle final : public ButtonStyle {
public:
    View makeBody(ViewContext& ctx, const ButtonStyleConfiguration& configuration) const override;
};

struct ButtonStyleKey {
    using Value = std::shared_ptr<const ButtonStyle>;
    static Value defaultValue() { return std::make_shared<DefaultButtonStyle>(); }
};

View Button(View label, std::function<void()> action, std::optional<ButtonRole> role = std::nullopt);
View Button(std::string title, std::function<void()> action, std::optional<ButtonRole> role = std::nullopt);

// The innermost style wins, unless the one around it wraps inner styles.
View withButtonStyle(View content, std::shared_ptr<const ButtonStyle> style);
inline auto buttonStyle(std::shared_ptr<const ButtonStyle> style) {
    return decorator([style = std::move(style)](View c) { return withButtonStyle(std::move(c), style); });
}
template <class S>
    requires std::derived_from<S, ButtonStyle>
auto buttonStyle(S style) {
    return buttonStyle(std::shared_ptr<const ButtonStyle>(std::make_shared<S>(std::move(style))));
}

}  // namespace nvk::ui
