/*
 * Routes an event to the handler for its type, and the handlers defined here pass it on to the
 * next responder. A class that handles an event itself ends its journey unless it calls the
 * inherited handler. Where there is no next responder, the event is dropped.
 */
#include "nvk/NSResponder.h"

namespace nvk {

#define NVK_PASS_ON(method) \
    void NSResponder::method(const NSEvent& event) { \
        if (auto next = nextResponder()) next->method(event); \
    }
NVK_PASS_ON(mouseDown)
NVK_PASS_ON(mouseUp)
NVK_PASS_ON(mouseDragged)
NVK_PASS_ON(mouseMoved)
NVK_PASS_ON(rightMouseDown)
NVK_PASS_ON(rightMouseUp)
NVK_PASS_ON(otherMouseDown)
NVK_PASS_ON(otherMouseUp)
NVK_PASS_ON(scrollWheel)
NVK_PASS_ON(keyDown)
NVK_PASS_ON(keyUp)
NVK_PASS_ON(flagsChanged)
#undef NVK_PASS_ON

void NSResponder::dispatch(const NSEvent& event) {
    switch (event.type()) {
    case NSEventType::leftMouseDown: mouseDown(event); break;
    case NSEventType::leftMouseUp: mouseUp(event); break;
    case NSEventType::leftMouseDragged: mouseDragged(event); break;
    case NSEventType::mouseMoved: mouseMoved(event); break;
    case NSEventType::rightMouseDown: rightMouseDown(event); break;
    case NSEventType::rightMouseUp: rightMouseUp(event); break;
    case NSEventType::otherMouseDown: otherMouseDown(event); break;
    case NSEventType::otherMouseUp: otherMouseUp(event); break;
    case NSEventType::scrollWheel: scrollWheel(event); break;
    case NSEventType::keyDown: keyDown(event); break;
    case NSEventType::keyUp: keyUp(event); break;
    case NSEventType::flagsChanged: flagsChanged(event); break;
    // Types without a handler stop here and are not offered to the next responder.
    default: break;
    }
}

}  // namespace nvk
