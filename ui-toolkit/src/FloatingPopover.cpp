/*
 * Finds the window hosting the content through a background helper view, then hides the anchor of
 * the popover that owns it and optionally turns off its animation.
 */
#include "nvk/FloatingPopover.h"

#include "nvk/NSPopover.h"
#include "nvk/NSViewController.h"
#include "nvk/View+FindWindow.h"
#include "nvk/ui/Modifiers.h"

namespace nvk {

ui::View FloatingPopoverViewModifier::body(ui::View content) const {
    // Copied so that the callback does not depend on this modifier's lifetime.
    const bool a = animates;
    return std::move(content) |
           ui::background(windowFinder(nullptr, [a](const std::shared_ptr<NSWindow>& window) { configurePopoverWindow(window, a); }));
}

void FloatingPopoverViewModifier::configurePopoverWindow(const std::shared_ptr<NSWindow>& window, bool animates) {
    if (!window) return;
    if (!animates) window->setAnimationBehavior(NSWindowAnimationBehavior::none);
    const auto& controller = window->contentViewController();
    if (!controller) return;
    // The popover is reached as the content view controller's next responder.
    auto responder = controller->nextResponder();
    if (!responder) return;
    if (auto popover = std::dynamic_pointer_cast<NSPopover>(responder)) popover->setShouldHideAnchor(true);
}

}  // namespace nvk
