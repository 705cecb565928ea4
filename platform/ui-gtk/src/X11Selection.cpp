/*
 * Each call asks the X server afresh, with nothing cached; built against a GTK without the X11
 * backend, it is a constant 0.
 */
#include "X11Selection.h"

#include <gtk/gtk.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace nvk::ui {

unsigned long x11SelectionOwner(GdkClipboard* clipboard) {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_clipboard_get_display(clipboard);
    // The Xlib calls below need an X11 display.
    if (!GDK_IS_X11_DISPLAY(display)) return 0;
    const char* selection = clipboard == gdk_display_get_primary_clipboard(display) ? "PRIMARY" : "CLIPBOARD";
    return XGetSelectionOwner(gdk_x11_display_get_xdisplay(display),
                              gdk_x11_get_xatom_by_name_for_display(display, selection));
#else
    (void)clipboard;
    return 0;
#endif
}

}  // namespace nvk::ui
