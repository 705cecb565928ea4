#pragma once
// A popover as a model: the responder after its content view controller,
// holding whether its anchor arrow is hidden (whether it animates is its
// window's animation behaviour). The
// GTK host's popover presentation follows it (a GtkPopover's arrow); the
// popover's window is an NSWindow whose content view controller's next
// responder is the popover, as on the platform. Main thread only.

#include "nvk/NSResponder.h"

#include <functional>

namespace nvk {

class NSPopover : public NSResponder {
public:
    bool shouldHideAnchor() const { return shouldHideAnchor_; }
    void setShouldHideAnchor(bool hide);
    // Told after every change (the host's popover).
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    bool shouldHideAnchor_ = false;
    std::function<void()> changed_;
};

}  // namespace nvk
