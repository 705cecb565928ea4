/*
 * A button whose title doubles as its accessibility label and whose action runs on a click.
 */
#include "nvk/NSButton.h"

namespace nvk {

std::shared_ptr<NSButton> NSButton::make(std::string title, Action action) {
    return std::make_shared<NSButton>(std::move(title), std::move(action));
}

NSButton::NSButton(std::string title, Action action) : title_(std::move(title)), action_(std::move(action)) {
    setAccessibilityElement(true);
    setAccessibilityRole("AXButton");
    setAccessibilityLabel(title_);
}

void NSButton::setTitle(std::string title) {
    title_ = std::move(title);
    setAccessibilityLabel(title_);
    setNeedsDisplay(true);
}

void NSButton::performClick() {
    if (!enabled_ || !action_) return;
    // The action may release the button or replace action_, so the view and a copy of the action
    // are held during the call.
    auto keepAlive = sharedView();
    auto action = action_;
    action(*this);
}

}  // namespace nvk
