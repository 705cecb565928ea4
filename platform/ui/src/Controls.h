#pragma once
// Control descriptions the graph routes input to.

#include <functional>
#include <optional>

#include "nvk/ui/Accessibility.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/View.h"

namespace nvk::ui::detail {

struct ButtonNodeData {
    bool isPressed = false;
};

class ButtonDesc final : public CompositeDescBase {
public:
    ButtonDesc(View label, std::function<void()> action, std::optional<ButtonRole> role)
        : label_(std::move(label)), action_(std::move(action)), role_(role) {}
    const void* typeKey() const override {
        static const char key = 0;
        return &key;
    }
    View evaluate(ViewContext& ctx) const override;
    std::optional<AccessibilityElement> accessibilityElement(const Node& node) const override;
    void trigger() const {
        if (action_) action_();
    }

private:
    View label_;
    std::function<void()> action_;
    std::optional<ButtonRole> role_;
};

}  // namespace nvk::ui::detail
