/*
 * Asks GTK and Xlib for a widget's X window id and for the window manager's bottom-to-top list of
 * clients. Both functions check for GTK's X11 backend before any X call and answer 0 or an empty
 * list on another one.
 */
#include "nvk/test/XWindows.h"

#include <gtk/gtk.h>
// After GTK: Xlib's names stay in this file.
#include <gdk/x11/gdkx.h>
#include <X11/Xatom.h>

namespace nvk::test {

XWindowId xWindowIdOf(GtkWidget* widget) {
    // A window is its own native; any other widget is shown in its toplevel's.
    GtkNative* native = !widget ? nullptr : GTK_IS_NATIVE(widget) ? GTK_NATIVE(widget) : gtk_widget_get_native(widget);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return 0;
    return gdk_x11_surface_get_xid(surface);
}

std::vector<XWindowId> clientStacking() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return {};
    Display* x = gdk_x11_display_get_xdisplay(display);
    Atom list = XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<XWindowId> windows;
    if (XGetWindowProperty(x, DefaultRootWindow(x), list, 0, 1024, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        // Xlib hands over format-32 data as an array of C longs, 8 bytes each on 64-bit Linux,
        // hence the cast to Window.
        auto* ids = reinterpret_cast<::Window*>(data);
        windows.assign(ids, ids + count);
    }
    if (data) XFree(data);
    return windows;
}

}  // namespace nvk::test
