#pragma once
// The responder chain: every view and view controller is a responder; an
// event method a responder does not handle passes the event to its next
// responder. A view's next responder is its view controller when it is a
// controller's view, else its superview; a controller's next responder is
// its view's superview. The window's first responder is where key events
// start. Main thread only.

#include "nvk/NSEvent.h"

#include <memory>

namespace nvk {

class NSResponder : public std::enable_shared_from_this<NSResponder> {
public:
    NSResponder() = default;
    virtual ~NSResponder() = default;
    NSResponder(const NSResponder&) = delete;
    NSResponder& operator=(const NSResponder&) = delete;

    virtual std::shared_ptr<NSResponder> nextResponder() const { return next_.lock(); }
    void setNextResponder(const std::shared_ptr<NSResponder>& next) { next_ = next; }

    virtual bool acceptsFirstResponder() const { return false; }
    // Asked when becoming or leaving first responder; false refuses.
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    virtual void mouseDown(const NSEvent& event);
    virtual void mouseUp(const NSEvent& event);
    virtual void mouseDragged(const NSEvent& event);
    virtual void mouseMoved(const NSEvent& event);
    virtual void rightMouseDown(const NSEvent& event);
    virtual void rightMouseUp(const NSEvent& event);
    virtual void otherMouseDown(const NSEvent& event);
    virtual void otherMouseUp(const NSEvent& event);
    virtual void scrollWheel(const NSEvent& event);
    virtual void keyDown(const NSEvent& event);
    virtual void keyUp(const NSEvent& event);
    virtual void flagsChanged(const NSEvent& event);

    // Sends the event to the method its type names.
    void dispatch(const NSEvent& event);

protected:
    // The explicitly set next responder, which views and controllers
    // consult before their structural one.
    std::shared_ptr<NSResponder> explicitNextResponder() const { return next_.lock(); }

private:
    std::weak_ptr<NSResponder> next_;
};

}  // namespace nvk
