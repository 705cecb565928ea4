/*
 * Injects key presses into the X server and runs the GLib main loop until their effect is painted.
 * The display check comes first, since the timing code uses Xlib calls that only work on GDK's X11
 * backend. Timing then shares one paint counter between the frame clock's handler and the waiting
 * loop.
 */
#include "KeyToRepaint.h"

#include <gdk/x11/gdkx.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "nvk/ui/GtkHost.h"

namespace nvk::ui::bench {

bool haveX11Display() {
    // An unset or empty DISPLAY returns false before GTK is started; the last test rejects a
    // Wayland display.
    const char* display = std::getenv("DISPLAY");
    return display && *display && initializeGtk() && GDK_IS_X11_DISPLAY(gdk_display_get_default());
}

void typeAndTime(benchmark::State& state, GtkWindow* window, GtkWidget* editor, const std::function<bool()>& grew) {
    Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const auto xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
    XSetInputFocus(x, xid, RevertToParent, CurrentTime);
    gtk_widget_grab_focus(editor);
    runMainLoopUntil([&] { return gtk_window_is_active(window) && gtk_widget_has_focus(editor); }, 10);
    // The predicate is never true, so this just runs the loop for half a second, letting start-up
    // work settle.
    runMainLoopUntil([] { return false; }, 0.5);

    std::uint64_t paints = 0;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(editor);
    const gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                                ++*static_cast<std::uint64_t*>(data);
                                            }),
                                            &paints);
    const ::KeyCode a = XKeysymToKeycode(x, XK_a);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        XTestFakeKeyEvent(x, a, True, CurrentTime);
        XTestFakeKeyEvent(x, a, False, CurrentTime);
        // Xlib buffers requests; the loop below could otherwise wait on keys still unsent.
        XFlush(x);
        std::uint64_t paintsAtChange = 0;
        while (true) {
            g_main_context_iteration(nullptr, TRUE);
            // Zero means no edit seen yet. If 7 paints are counted when the edit shows, the wait
            // ends at 8.
            if (!paintsAtChange && grew()) paintsAtChange = paints + 1;
            if (paintsAtChange && paints >= paintsAtChange) break;
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Typing pace: let the frame clock fall idle before the next key.
        runMainLoopUntil([] { return false; }, 0.05);
    }
    // The handler writes to the local counter, so it must go before this function returns.
    g_signal_handler_disconnect(clock, handler);
}

}  // namespace nvk::ui::bench
