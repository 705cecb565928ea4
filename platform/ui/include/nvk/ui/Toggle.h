#pragma once
// Toggles: a label and an on/off value behind a binding, drawn by the
// environment's toggle style: a checkbox before the label (the default),
// a switch after it, or a button that stays pressed while on. A click
// anywhere on the control flips the value; a disabled toggle ignores
// clicks.

#include <memory>
#include <string>

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

struct ToggleStyleConfiguration {
    View label;
    bool isOn = false;
    Binding<bool> binding;
    // Flips the value through the binding.
    void toggle() const { binding.set(!binding.get()); }
};

class ToggleStyle {
public:
    virtual ~ToggleStyle() = default;
    virtual View makeBody(ViewContext& ctx, const ToggleStyleConfiguration& configuration) const = 0;
};

class CheckboxToggleStyle final : public ToggleStyle {
public:
    View makeBody(ViewContext& ctx, const ToggleStyleConfiguration& configuration) const override;
};
class SwitchToggleStyle final : public ToggleStyle {
public:
    View makeBody(ViewContext& ctx, const ToggleStyleConfiguration& configuration) const override;
};
class ButtonToggleStyle final : public ToggleStyle {
public:
    View makeBody(ViewContext& ctx, const ToggleStyleConfiguration& configuration) const override;
};

struct ToggleStyleKey {
    using Value = std::shared_ptr<const ToggleStyle>;
    static Value defaultValue() { return nullptr; }  // checkbox
};

View Toggle(View label, Binding<bool> isOn);
View Toggle(std::string title, Binding<bool> isOn);

View withToggleStyle(View content, std::shared_ptr<const ToggleStyle> style);
inline auto toggleStyle(std::shared_ptr<const ToggleStyle> style) {
    return decorator([style = std::move(style)](View c) { return withToggleStyle(std::move(c), style); });
}
template <class S>
    requires std::derived_from<S, ToggleStyle>
auto toggleStyle(S style) {
    return toggleStyle(std::shared_ptr<const ToggleStyle>(std::make_shared<S>(std::move(style))));
}

}  // namespace nvk::ui
