#include "X11Selection.h"

#include <gtk/gtk.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace nvk::ui {

bool x11SelectionHasOwner(GdkClipboard* clipboard) {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_clipboard_get_display(clipboard);
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    const char* selection = clipboard == gdk_display_get_primary_clipboard(display) ? "PRIMARY" : "CLIPBOARD";
    return XGetSelectionOwner(gdk_x11_display_get_xdisplay(display),
                              gdk_x11_get_xatom_by_name_for_display(display, selection)) != None;
#else
    (void)clipboard;
    return false;
#endif
}

}  // namespace nvk::ui
