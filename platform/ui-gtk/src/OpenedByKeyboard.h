#pragma once
// Whether a window shown now (a sheet, a modal window, an alert) was opened
// from the keyboard, so it takes focus on its first control with its ring,
// as Tab would put it, and the keyboard goes on there. Main thread only.

#include "nvk/NSApplication.h"
#include "nvk/NSEvent.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/ViewGraph.h"

namespace nvk::ui {

// The event being handled is a key, or the window opened over (`opener`,
// may be null) shows its focus ring: by the time the new window shows, the
// current event can already be the pointer's motion over it.
inline bool openedByKeyboard(GtkHost* opener) {
    const auto app = NSApplication::shared();
    const bool byKey = app && app->currentEvent() &&
                       (app->currentEvent()->type() == NSEventType::keyDown ||
                        app->currentEvent()->type() == NSEventType::keyUp);
    return byKey || (opener && opener->graph().showsFocusRing());
}

}  // namespace nvk::ui
