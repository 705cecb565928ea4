/*
 * Turns mouse events on a view into a click, a secondary click, a window drag or the title bar's
 * double-click action. The representable host copies its options onto the view at an update, and
 * the handlers read them there. A single press stores its location and clears the drag flag, a
 * drag measures from that location, and the release reads the flag to tell a click from a drag, so
 * the handlers depend on the order down, dragged, up.
 */
#include "nvk/WindowInteractionView.h"

#include "nvk/TitleBarDoubleClickSetting.h"
#include "nvk/ui/NSViewRepresentable.h"

#include <cmath>

namespace nvk {

namespace {
// The platform's raw modifier bits the view tests.
constexpr std::uint64_t kControlBit = 0x40000;
constexpr std::uint64_t kCommandBit = 0x100000;
constexpr std::uint64_t kShiftBit = 0x20000;

struct WindowInteractionHost {
    WindowInteractionViewRepresentable options;

    std::shared_ptr<WindowInteractionView> makeNSView(ui::NSViewRepresentableContext<WindowInteractionHost>&) const {
        return WindowInteractionView::make();
    }
    void updateNSView(WindowInteractionView& view, ui::NSViewRepresentableContext<WindowInteractionHost>&) const {
        view.clickAction = options.clickAction;
        view.secondaryClickAction = options.secondaryClickAction;
        view.isDoubleClickEnabled = options.isDoubleClickEnabled;
        view.ignoresDoubleClickWithCommandOrShiftModifiers = options.ignoresDoubleClickWithCommandOrShiftModifiers;
    }
};
}  // namespace

void WindowInteractionView::rightMouseDown(const NSEvent&) {
    // The copy keeps the function alive during the call, even if the action replaces
    // secondaryClickAction.
    if (auto action = secondaryClickAction) action();
}

void WindowInteractionView::handleMouseDown(const NSEvent& event) {
    const std::uint64_t flags = event.modifierFlags().rawValue;
    if (event.clickCount() == 1) {
        mouseDownLocation_ = event.locationInWindow();
        didDragDuringSingleClick_ = false;
        if (flags & kControlBit) {
            if (auto action = secondaryClickAction) action();
            return;
        }
        // With no click action there is nothing to tell a drag from, so the press starts it at
        // once. With one, the drag waits for handleMouseDragged to pass the threshold.
        if (!clickAction) {
            if (auto w = window()) w->performWindowDrag(event);
        }
        return;
    }
    if (event.clickCount() == 2 && isDoubleClickEnabled) {
        // Either bit is enough: flags of 0x20000 or 0x100000 both stop the double click.
        if (ignoresDoubleClickWithCommandOrShiftModifiers && (flags & (kCommandBit | kShiftBit))) return;
        if (auto w = window()) performTitleBarDoubleClickAction(*w);
    }
}

void WindowInteractionView::handleMouseDragged(const NSEvent& event) {
    if (event.clickCount() != 1 || !clickAction || !mouseDownLocation_) return;
    const Point p = event.locationInWindow();
    // Straight-line distance: a move of 3 across and 4 down counts as 5. A distance equal to the
    // threshold is still a click.
    if (std::hypot(p.x - mouseDownLocation_->x, p.y - mouseDownLocation_->y) <= kDragThreshold) return;
    didDragDuringSingleClick_ = true;
    if (auto w = window()) w->performWindowDrag(event);
}

void WindowInteractionView::handleMouseUp(const NSEvent& event) {
    if (event.clickCount() == 1 && !didDragDuringSingleClick_) {
        if (auto action = clickAction) action();
    } else {
        // The release after a drag clears the flag without running the click action.
        didDragDuringSingleClick_ = false;
    }
    mouseDownLocation_.reset();
}

void performTitleBarDoubleClickAction(NSWindow& window) {
    const auto action = TitleBarDoubleClickSetting::action();
    if (!action) return;
    if (*action == "Minimize") {
        window.miniaturize();
    } else if (*action == "Maximize") {
        window.zoom();
    }
    // "Fill" fills the screen only on windows that offer it; these do not.
}

ui::View windowInteractionRegion(WindowInteractionViewRepresentable options) {
    return ui::representable(WindowInteractionHost{std::move(options)});
}

}  // namespace nvk
