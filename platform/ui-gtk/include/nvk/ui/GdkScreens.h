#pragma once
// The desktop's displays as NSScreen values: one per GdkMonitor, in GDK's
// order (the first is the primary screen), with global coordinates turned
// to the platform's y-upward space from the bottom of the primary screen.
// The visible frame is the work area where the desktop publishes one (X11
// _NET_WORKAREA), else the frame. The screen number is the monitor's
// position plus one. Main thread only; call initializeGtk() first.
//
// setX11WindowFrame moves and sizes a realized toplevel on X11; on other
// window systems the compositor places windows and only the size applies.

#include "nvk/NSScreen.h"

typedef struct _GtkWindow GtkWindow;

namespace nvk::ui {

class GdkScreenSource final : public NSScreen::Source {
public:
    std::vector<std::shared_ptr<NSScreen>> screens() override;
};

// frame: the content rectangle in global y-upward coordinates. Returns
// false when the window is not realized or not on X11.
bool setX11WindowFrame(GtkWindow* window, nvk::Rect frame);
// The content rectangle of a realized X11 toplevel in global y-upward
// coordinates; none elsewhere.
std::optional<nvk::Rect> x11WindowFrame(GtkWindow* window);

}  // namespace nvk::ui
