/*
 * Delivers raw mouse events and press-down actions to handlers. For clicks, a platform view laid
 * over the content looks up the handler for the button and direction, and passes the event on to
 * NSView if there is none. The press-down action works differently: it uses a long press gesture
 * of zero duration and a flag that allows one call per press.
 */
#include "nvk/View+OnClick.h"

#include "nvk/ui/Gesture.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"

#include <limits>

namespace nvk {

namespace {

// AppKit numbers the buttons from 0: left, right, then middle.
constexpr int kMiddleButton = 2;

// Each call takes a copy: a handler may replace the handlers.
void call(const ClickHandler& handler, const NSEvent& event) {
    // An empty handler is ignored.
    if (auto copy = handler) copy(event);
}

struct ClickableViewRepresentable {
    ClickHandlers handlers;

    std::shared_ptr<ClickableView> makeNSView(ui::NSViewRepresentableContext<ClickableViewRepresentable>&) const {
        return std::make_shared<ClickableView>(handlers);
    }
    void updateNSView(ClickableView& view, ui::NSViewRepresentableContext<ClickableViewRepresentable>&) const {
        // Replaces the whole set, so a handler dropped from the new description stops being
        // called.
        view.handlers = handlers;
    }
};

struct OnPressDown {
    std::function<void()> onDown;
    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        struct Fired {
            bool value = false;
        };
        // Not view state: the flag flips on every press and must not
        // evaluate the view again.
        auto fired = ctx.stateObject<Fired>([] { return new Fired(); });
        ui::LongPressGesture press;
        // Zero duration makes the gesture report pressing at once, and the unlimited distance
        // keeps a drag from ending it.
        press.minimumDuration = 0;
        press.maximumDistance = std::numeric_limits<double>::infinity();
        return std::move(content) | ui::gesture(press.onPressingChanged([fired, onDown = onDown](bool pressing) {
                   if (!pressing) {
                       // Release or cancellation rearms the flag for the next press.
                       fired->value = false;
                       return;
                   }
                   if (fired->value) return;
                   // Set before the call, so a further pressing report raised from inside the
                   // action does not run it again.
                   fired->value = true;
                   if (onDown) onDown();
               }));
    }
};

}  // namespace

void ClickableView::mouseDown(const NSEvent& event) {
    // A handled event stops here and is not passed to NSView, so it does not travel up the
    // responder chain.
    if (handlers.leftMouseDown) return call(handlers.leftMouseDown, event);
    NSView::mouseDown(event);
}

void ClickableView::mouseUp(const NSEvent& event) {
    if (handlers.leftMouseUp) return call(handlers.leftMouseUp, event);
    NSView::mouseUp(event);
}

void ClickableView::rightMouseDown(const NSEvent& event) {
    if (handlers.rightMouseDown) return call(handlers.rightMouseDown, event);
    NSView::mouseDown(event);
}

void ClickableView::rightMouseUp(const NSEvent& event) {
    if (handlers.rightMouseUp) return call(handlers.rightMouseUp, event);
    NSView::mouseUp(event);
}

void ClickableView::otherMouseDown(const NSEvent& event) {
    // AppKit sends this for every button beyond left and right. The number is checked so that a
    // side button, such as 3, goes to NSView even when a middle handler is set.
    if (handlers.middleMouseDown && event.buttonNumber() == kMiddleButton) return call(handlers.middleMouseDown, event);
    NSView::otherMouseDown(event);
}

void ClickableView::otherMouseUp(const NSEvent& event) {
    if (handlers.middleMouseUp && event.buttonNumber() == kMiddleButton) return call(handlers.middleMouseUp, event);
    NSView::otherMouseUp(event);
}

ui::View withClickHandlers(ui::View content, ClickHandlers handlers) {
    // The platform view must lie above the content to be hit first.
    return std::move(content) |
           ui::overlay(ui::representable(ClickableViewRepresentable{std::move(handlers)}), ui::Alignment::center);
}

ui::View withPressDownAction(ui::View content, std::function<void()> action) {
    // A gesture on the content itself, with no platform view in between.
    return std::move(content) | OnPressDown{std::move(action)};
}

}  // namespace nvk
