#pragma once
// Raw pointer presses on a declarative view.
//  - onClick lays an AppKit view over the content that calls a handler for
//    the press and the release of the left, right and middle buttons with
//    the event (click count, location and modifier flags are the event's).
//    A right press or release without its handler goes to the superclass's
//    left-button method; other-button events go to the middle handlers only
//    for button number 2, every other button to the superclass. A handler
//    replaced by an update is used from the next event on.
//  - onPressDown calls its action once as a press begins, however long the
//    press lasts or however far it moves; a new press calls it again.
// Main thread only.

#include "nvk/NSView.h"
#include "nvk/ui/View.h"

#include <functional>
#include <memory>

namespace nvk {

using ClickHandler = std::function<void(const NSEvent&)>;

struct ClickHandlers {
    ClickHandler leftMouseDown;
    ClickHandler leftMouseUp;
    ClickHandler rightMouseDown;
    ClickHandler rightMouseUp;
    ClickHandler middleMouseDown;
    ClickHandler middleMouseUp;
};

// The overlay's AppKit view.
class ClickableView : public NSView {
public:
    explicit ClickableView(ClickHandlers initial) : NSView(Rect{}), handlers(std::move(initial)) {}
    ClickHandlers handlers;

    void mouseDown(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;
    void rightMouseDown(const NSEvent& event) override;
    void rightMouseUp(const NSEvent& event) override;
    void otherMouseDown(const NSEvent& event) override;
    void otherMouseUp(const NSEvent& event) override;
};

ui::View withClickHandlers(ui::View content, ClickHandlers handlers);
inline auto onClick(ClickHandlers handlers) {
    return ui::decorator([handlers = std::move(handlers)](ui::View c) { return withClickHandlers(std::move(c), handlers); });
}

ui::View withPressDownAction(ui::View content, std::function<void()> action);
inline auto onPressDown(std::function<void()> action) {
    return ui::decorator([action = std::move(action)](ui::View c) { return withPressDownAction(std::move(c), action); });
}

}  // namespace nvk
