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
};

// The platform look: a rounded, lightly filled bezel around the label.
class DefaultButtonStyle final : public ButtonStyle {
public:
    View makeBody(ViewContext& ctx, const ButtonStyleConfiguration& configuration) const override;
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
