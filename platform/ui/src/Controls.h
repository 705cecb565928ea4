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
    std::optional<ButtonRole> role() const { return role_; }

private:
    View label_;
    std::function<void()> action_;
    std::optional<ButtonRole> role_;
};

// A view with parts that take clicks of their own (links in text, menus):
// the graph asks the innermost such view under the pointer which part a
// point hits, and clicks that part when a press ends on the same part.
// A secondary click runs at once (context menus open on the press).
class ClickTarget {
public:
    virtual ~ClickTarget() = default;
    virtual std::optional<int> clickPart(const Node& node, Point location, bool secondary) const = 0;
    virtual void click(const Node& node, int part, Point location, bool secondary) const = 0;
    // What Space or Return does to the view when it has keyboard focus;
    // false: nothing.
    virtual bool activate(const Node&) const { return false; }
};

inline const ClickTarget* asClickTarget(const Node& node) { return dynamic_cast<const ClickTarget*>(node.desc.get()); }

}  // namespace nvk::ui::detail
