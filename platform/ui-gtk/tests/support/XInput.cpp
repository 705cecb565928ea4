/*
 * Drives the real X pointer for tests and converts between widget points and X device pixels. Most
 * input goes through the xdotool program, which runs while the main loop keeps turning;
 * moveAndRelease sends its events directly through the XTest extension. inXWindow and screenRectOf
 * supply the coordinates, and restAt also waits until GTK has reported the pointer at its target.
 */
#include "nvk/test/XInput.h"

#include "nvk/test/XWindows.h"

#include <gtk/gtk.h>
// After GTK: Xlib's names stay in this file.
#include <gdk/x11/gdkx.h>
#include <X11/extensions/XTest.h>

#include "nvk/ui/GtkHost.h"

#include <algorithm>
#include <cmath>

namespace nvk::test {

bool xdotoolAvailable() {
    // GTK has to be initialized before the default display can be asked for its type.
    if (!ui::initializeGtk() || !GDK_IS_X11_DISPLAY(gdk_display_get_default())) return false;
    char* path = g_find_program_in_path("xdotool");
    const bool found = path != nullptr;
    g_free(path);
    return found;
}

// True when xdotool started and exited with status 0. The main loop runs during the wait, so
// callbacks of the window under test may fire before this returns.
bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid,
                       &error)) {
        if (error) g_error_free(error);
        return false;
    }
    struct Exit {
        bool done = false;
        int status = -1;
    } exit;
    g_child_watch_add(
        pid,
        +[](GPid child, int status, gpointer data) {
            auto* e = static_cast<Exit*>(data);
            e->done = true;
            e->status = status;
            g_spawn_close_pid(child);
        },
        &exit);
    // The watch must fire before `exit` goes: wait for it without a limit
    // once the time is up (xdotool itself ends).
    ui::runMainLoopUntil([&] { return exit.done; }, 20);
    while (!exit.done) g_main_context_iteration(nullptr, TRUE);
    return g_spawn_check_wait_status(exit.status, nullptr);
}

std::string xWindowOf(GtkWidget* widget) { return std::to_string(xWindowIdOf(widget)); }

namespace {
// Device pixels a point: X counts device pixels, GTK points.
int scaleOf(GtkWidget* widget) {
    GtkNative* native = gtk_widget_get_native(widget);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    // At least 1, and 1 for a widget without a surface, so callers can divide by it.
    return surface ? std::max(1, gdk_surface_get_scale_factor(surface)) : 1;
}
}  // namespace

// Adds the offset of the native's content inside its surface, then scales: an offset of 10, a
// point 20 into the window and scale 2 give (10 + 20) * 2 = 60. Returns (-1, -1) when the point
// cannot be converted.
ui::Point inXWindow(GtkWidget* widget, ui::Point p) {
    GtkNative* native = gtk_widget_get_native(widget);
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(p.x), static_cast<float>(p.y));
    graphene_point_t out;
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &in, &out)) return {-1, -1};
    const double scale = scaleOf(widget);
    return {(sx + out.x) * scale, (sy + out.y) * scale};
}

std::string devicePixels(GtkWidget* widget, double points) {
    return std::to_string(static_cast<int>(std::lround(points * scaleOf(widget))));
}

// The result is in points from the root window's top left corner. Only the position is divided by
// the scale, since GTK already gives width and height in points.
std::optional<ui::Rect> screenRectOf(GtkWidget* widget) {
    GtkNative* native = gtk_widget_get_native(widget);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    const ui::Point origin = inXWindow(widget, {0, 0});
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display),
                               static_cast<int>(origin.x), static_cast<int>(origin.y), &x, &y, &child))
        return std::nullopt;
    const double scale = scaleOf(widget);
    return ui::Rect(x / scale, y / scale, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
}

// The arguments in then follow the move in the same xdotool command, so a click, for example,
// needs no second process.
bool pointAt(GtkWidget* widget, ui::Point p, std::vector<std::string> then) {
    ui::Point q = inXWindow(widget, p);
    std::vector<std::string> args{"mousemove", "--window", xWindowOf(widget), std::to_string(static_cast<int>(q.x)),
                                  std::to_string(static_cast<int>(q.y))};
    args.insert(args.end(), then.begin(), then.end());
    return xdotool(std::move(args));
}

// Moves the pointer and waits up to 5 s for GTK to notice it. The target is kept in the native
// widget's coordinates, since the controller sits there.
bool restAt(GtkWidget* widget, ui::Point p) {
    auto* native = GTK_WIDGET(gtk_widget_get_native(widget));
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(p.x), static_cast<float>(p.y));
    graphene_point_t target;
    if (!native || !gtk_widget_compute_point(widget, native, &in, &target)) return false;
    struct Watch {
        double x, y;
        bool arrived = false;
    } watch{target.x, target.y};
    // X places the pointer on whole device pixels.
    auto near = [](const Watch& w, double x, double y) { return std::abs(x - w.x) <= 1.5 && std::abs(y - w.y) <= 1.5; };
    // Any report of the pointer there counts: after a grab ends GTK may
    // follow the real motion with a crossing at the place it last knew.
    GtkEventController* motion = gtk_event_controller_motion_new();
    // In the capture phase the native sees the motion before its children, so a child that handles
    // the event cannot hide it.
    gtk_event_controller_set_propagation_phase(motion, GTK_PHASE_CAPTURE);
    auto record = +[](GtkEventControllerMotion*, double x, double y, gpointer data) {
        auto* w = static_cast<Watch*>(data);
        if (std::abs(x - w->x) <= 1.5 && std::abs(y - w->y) <= 1.5) w->arrived = true;
    };
    g_signal_connect(motion, "enter", G_CALLBACK(record), &watch);
    g_signal_connect(motion, "motion", G_CALLBACK(record), &watch);
    gtk_widget_add_controller(native, motion);
    // Already there, the window has seen it come: no event follows.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(native));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
    double sx = 0, sy = 0, tx = 0, ty = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(native), &tx, &ty);
    // The device position is in surface coordinates; taking off the surface transform makes it
    // comparable with the target.
    if (surface && pointer && gdk_surface_get_device_position(surface, pointer, &sx, &sy, nullptr) &&
        near(watch, sx - tx, sy - ty))
        watch.arrived = true;
    const bool arrived = pointAt(widget, p) && ui::runMainLoopUntil([&] { return watch.arrived; }, 5);
    // The handlers point at watch on this stack frame, so the controller has to go before
    // returning.
    gtk_widget_remove_controller(native, motion);
    return arrived;
}

// Sends no press: the button is expected to be down already, as at the end of a drag. True means
// the events were sent, not that GTK has handled them.
bool moveAndRelease(GtkWidget* widget, const std::vector<ui::Point>& path, unsigned button) {
    // Empty for a surface that is not X11, which also guards the X display call below.
    auto rect = screenRectOf(widget);
    if (!rect) return false;
    Display* display = gdk_x11_display_get_xdisplay(gtk_widget_get_display(widget));
    int ignored = 0;
    if (!XTestQueryExtension(display, &ignored, &ignored, &ignored, &ignored)) return false;
    const double scale = scaleOf(widget);
    // Screen position and path point are both in points, so they are added before scaling: (100 +
    // 15) * 2 = 230. The moves are queued without running the main loop in between.
    for (const auto& p : path)
        XTestFakeMotionEvent(display, -1, static_cast<int>((rect->minX() + p.x) * scale),
                             static_cast<int>((rect->minY() + p.y) * scale), CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    // Xlib buffers requests; without the flush they could wait here until a later call sends them.
    XFlush(display);
    return true;
}

}  // namespace nvk::test
