#pragma once

// What the X server holds of a test's windows: their ids and the window
// manager's stacking. Xlib's macros and global names (None, Bool, Window,
// Status, ...) stay in XWindows.cpp, out of the test files; called on the
// main thread, where GTK runs.

#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace nvk::test {

// An X window id (Xlib's Window, an XID).
using XWindowId = unsigned long;

// The X window of the widget's toplevel; 0 when it has none or the display
// is not X11.
XWindowId xWindowIdOf(GtkWidget* widget);

// The client windows bottom to top, as the window manager publishes them
// (_NET_CLIENT_LIST_STACKING on the root window); empty without one.
std::vector<XWindowId> clientStacking();

}  // namespace nvk::test
