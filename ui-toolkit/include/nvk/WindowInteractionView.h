#pragma once
// Makes any region of a window behave like its title bar: dragging the
// region moves the window (the window system moves it, from the press),
// a double click performs the user's title-bar double-click action, and
// single and secondary clicks can still be reported. With a click action a
// drag starts only once the pointer is more than 3 points from the press;
// without one at once. Main thread only.
//
// The secondary click is a right-button press, or a left press with the
// Control flag. On this desktop the Ctrl key gives the Command flag and
// Super gives Control (NSEvent.cpp), so the left-button form is Super-click,
// which window managers often keep for themselves (moving or resizing the
// window) before the window sees it: the right button is the one that
// always reaches it. Ctrl-click is a plain click with Command held.

#include "nvk/NSWindow.h"
#include "nvk/NonDrawingView.h"
#include "nvk/ui/View.h"

#include <functional>
#include <memory>
#include <optional>

namespace nvk {

class WindowInteractionView : public NonDrawingView {
public:
    static std::shared_ptr<WindowInteractionView> make(Rect frame = {}) {
        return std::make_shared<WindowInteractionView>(frame);
    }
    explicit WindowInteractionView(Rect frame = {}) : NonDrawingView(frame) {}

    std::function<void()> clickAction;
    std::function<void()> secondaryClickAction;
    bool isDoubleClickEnabled = true;
    bool ignoresDoubleClickWithCommandOrShiftModifiers = false;

    bool acceptsFirstMouse(const NSEvent*) const override { return true; }
    void mouseDown(const NSEvent& event) override { handleMouseDown(event); }
    void mouseDragged(const NSEvent& event) override { handleMouseDragged(event); }
    void mouseUp(const NSEvent& event) override { handleMouseUp(event); }
    void rightMouseDown(const NSEvent& event) override;

    void handleMouseDown(const NSEvent& event);
    void handleMouseDragged(const NSEvent& event);
    void handleMouseUp(const NSEvent& event);

    bool didDragDuringSingleClick() const { return didDragDuringSingleClick_; }
    const std::optional<Point>& mouseDownLocation() const { return mouseDownLocation_; }

    // Straight-line travel from the press beyond which a drag starts.
    static constexpr double kDragThreshold = 3.0;

private:
    bool didDragDuringSingleClick_ = false;
    std::optional<Point> mouseDownLocation_;
};

// The user's title-bar double-click action on the window: "Minimize"
// minimises it, "Maximize" zooms it, "Fill" would fill the screen where the
// window offers that (this one does not), anything else or no setting does
// nothing. The setting is TitleBarDoubleClickSetting's.
void performTitleBarDoubleClickAction(NSWindow& window);

struct WindowInteractionViewRepresentable {
    std::function<void()> clickAction;
    std::function<void()> secondaryClickAction;
    bool isDoubleClickEnabled = true;
    bool ignoresDoubleClickWithCommandOrShiftModifiers = false;
};

// The region, filling what layout gives it.
ui::View windowInteractionRegion(WindowInteractionViewRepresentable options);

}  // namespace nvk
