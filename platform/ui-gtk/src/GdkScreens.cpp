#include "nvk/ui/GdkScreens.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>
#endif

#include "nvk/ContainedCall.h"

namespace nvk::ui {

namespace {
// The height of the first monitor: global y flips around it.
double primaryHeight(GdkDisplay* display) {
    GListModel* monitors = gdk_display_get_monitors(display);
    if (g_list_model_get_n_items(monitors) == 0) return 0;
    auto* first = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
    GdkRectangle g;
    gdk_monitor_get_geometry(first, &g);
    g_object_unref(first);
    return g.y + g.height;
}

nvk::Rect flip(const GdkRectangle& r, double height) {
    return {double(r.x), height - double(r.y + r.height), double(r.width), double(r.height)};
}

bool sameProperties(const NSScreen& screen, const NSScreen::Properties& p) {
    return screen.frame() == p.frame && screen.visibleFrame() == p.visibleFrame &&
           screen.backingScaleFactor() == p.backingScaleFactor &&
           screen.maximumFramesPerSecond() == p.maximumFramesPerSecond && screen.localizedName() == p.localizedName &&
           screen.deviceDescription() == p.deviceDescription;
}

#ifdef GDK_WINDOWING_X11
// X11 counts device pixels; GDK (and the screens) count points, device
// pixels divided by the surface's scale (GDK_SCALE).
double surfaceScale(GdkSurface* surface) { return std::max(1, gdk_surface_get_scale_factor(surface)); }

// The window manager's decoration around a client window
// (_NET_FRAME_EXTENTS), device pixels; none before a manager has framed it
// or where none runs.
struct FrameExtents {
    long left = 0, right = 0, top = 0, bottom = 0;
};

std::optional<FrameExtents> frameExtents(GdkDisplay* display, ::Window xid) {
    Display* x = gdk_x11_display_get_xdisplay(display);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display);
    const int status = XGetWindowProperty(x, xid, gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS"), 0,
                                          4, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    std::optional<FrameExtents> extents;
    if (status == Success && data && type == XA_CARDINAL && format == 32 && count == 4) {
        const auto* v = reinterpret_cast<const long*>(data);
        extents = FrameExtents{v[0], v[1], v[2], v[3]};
    }
    if (data) XFree(data);
    return extents;
}

// A frame asked for before the window manager framed the window: where
// the client was to land, moved there again once the decoration is known.
constexpr const char* kUnframedRequest = "nvk-frame-before-decoration";
#endif
}  // namespace

std::vector<std::shared_ptr<NSScreen>> GdkScreenSource::screens() {
    std::vector<std::shared_ptr<NSScreen>> screens;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return screens;
    double height = primaryHeight(display);
    GListModel* monitors = gdk_display_get_monitors(display);
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
        auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        NSScreen::Properties p;
        p.frame = flip(geometry, height);
        p.visibleFrame = p.frame;
#ifdef GDK_WINDOWING_X11
        if (GDK_IS_X11_MONITOR(monitor)) {
            GdkRectangle work;
            gdk_x11_monitor_get_workarea(monitor, &work);
            if (work.width > 0 && work.height > 0) p.visibleFrame = flip(work, height);
        }
#endif
        p.backingScaleFactor = gdk_monitor_get_scale_factor(monitor);
        p.maximumFramesPerSecond = (gdk_monitor_get_refresh_rate(monitor) + 500) / 1000;
        const char* model = gdk_monitor_get_model(monitor);
        const char* connector = gdk_monitor_get_connector(monitor);
        p.localizedName = model && *model ? model : connector && *connector ? connector : "Display";
        p.deviceDescription["NSScreenNumber"] = static_cast<std::uint32_t>(i + 1);
        p.deviceDescription["NSDeviceSize"] = nvk::Size{double(geometry.width), double(geometry.height)};
        // A screen that has not changed is the same object, so a window
        // sees a change of screen only when there is one.
        auto same = std::find_if(last_.begin(), last_.end(), [&](const auto& s) { return sameProperties(*s, p); });
        screens.push_back(same != last_.end() ? *same : NSScreen::make(std::move(p)));
        g_object_unref(monitor);
    }
    last_ = screens;
    return screens;
}

bool setX11WindowFrame(GtkWindow* window, nvk::Rect frame) {
#ifdef GDK_WINDOWING_X11
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
    GdkDisplay* display = gdk_surface_get_display(surface);
    double height = primaryHeight(display);
    const double scale = surfaceScale(surface);
    Display* x = gdk_x11_display_get_xdisplay(display);
    const ::Window xid = gdk_x11_surface_get_xid(surface);
    // A position asked of a decorating window manager is its frame's (the
    // window's gravity is GTK's north-west): the frame goes where the
    // client is to land less the decoration, and the client lands there.
    // Before the manager framed the window the decoration is not known;
    // the frame watch places the window again once it is.
    const auto extents = frameExtents(display, xid);
    if (extents) {
        g_object_set_data(G_OBJECT(window), kUnframedRequest, nullptr);
    } else {
        g_object_set_data_full(G_OBJECT(window), kUnframedRequest, new nvk::Rect(frame),
                               [](gpointer p) { delete static_cast<nvk::Rect*>(p); });
    }
    const long left = extents ? extents->left : 0, top = extents ? extents->top : 0;
    const int width = int(std::max(1.0, std::round(frame.width() * scale)));
    const int tall = int(std::max(1.0, std::round(frame.height() * scale)));
    // The window manager keeps a window at least its minimum size
    // (WM_NORMAL_HINTS), which GTK lowers only at its next layout: lowered
    // here first, so that a smaller frame applies now.
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(x, xid, &hints, &supplied) && (hints.flags & PMinSize) &&
        (hints.min_width > width || hints.min_height > tall)) {
        hints.min_width = std::min(hints.min_width, width);
        hints.min_height = std::min(hints.min_height, tall);
        XSetWMNormalHints(x, xid, &hints);
    }
    XMoveResizeWindow(x, xid, int(std::lround(frame.minX() * scale)) - int(left),
                      int(std::lround((height - frame.maxY()) * scale)) - int(top), unsigned(width), unsigned(tall));
    XFlush(x);
    return true;
#else
    (void)window;
    (void)frame;
    return false;
#endif
}

bool setX11WindowAbove(GtkWindow* window, bool above) {
#ifdef GDK_WINDOWING_X11
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
    Display* x = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = gdk_x11_surface_get_xid(surface);
    event.xclient.message_type = XInternAtom(x, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = above ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(x, "_NET_WM_STATE_ABOVE", False));
    event.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(x);
    return true;
#else
    (void)window;
    (void)above;
    return false;
#endif
}

std::uint32_t presentationTime(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (surface && GDK_IS_X11_SURFACE(surface)) {
        const std::uint32_t now = gdk_x11_get_server_time(surface);
        // The window's own user time too: the window manager weighs it
        // when the window maps, before any activation request.
        gdk_x11_surface_set_user_time(surface, now);
        return now;
    }
#else
    (void)window;
#endif
    return GDK_CURRENT_TIME;
}

bool centreX11WindowOver(GtkWindow* window, GtkWindow* parent) {
#ifdef GDK_WINDOWING_X11
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    GdkSurface* parentSurface = parent ? gtk_native_get_surface(GTK_NATIVE(parent)) : nullptr;
    if (!surface || !parentSurface || !GDK_IS_X11_SURFACE(surface) || !GDK_IS_X11_SURFACE(parentSurface)) return false;
    GdkDisplay* display = gdk_surface_get_display(surface);
    Display* x = gdk_x11_display_get_xdisplay(display);
    ::Window child;
    int px = 0, py = 0;
    XWindowAttributes over;
    const ::Window xid = gdk_x11_surface_get_xid(surface);
    const ::Window parentXid = gdk_x11_surface_get_xid(parentSurface);
    if (!XGetWindowAttributes(x, parentXid, &over)) return false;
    XTranslateCoordinates(x, parentXid, DefaultRootWindow(x), 0, 0, &px, &py, &child);
    // In points from here on, as GTK and the monitors count.
    const int scale = static_cast<int>(surfaceScale(parentSurface));
    px /= scale, py /= scale, over.width /= scale, over.height /= scale;
    // The size GTK lays the window out at (the X window may not have it yet).
    const int width = std::max(gtk_widget_get_width(GTK_WIDGET(window)), 1);
    const int height = std::max(gtk_widget_get_height(GTK_WIDGET(window)), 1);
    int left = px + (over.width - width) / 2;
    int top = py + (over.height - height) / 2;
    // A decorating window manager places its frame where the client is
    // moved, so the move is less the decoration (once the window is
    // framed), and the decoration too stays on the screen.
    const auto extents = frameExtents(display, xid).value_or(FrameExtents{});
    const int decorLeft = int(extents.left) / scale, decorTop = int(extents.top) / scale;
    const int decorRight = int(extents.right) / scale, decorBottom = int(extents.bottom) / scale;
    // Kept on the parent's screen (its work area where the desktop has one).
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, parentSurface)) {
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        if (GDK_IS_X11_MONITOR(monitor)) {
            GdkRectangle work;
            gdk_x11_monitor_get_workarea(monitor, &work);
            if (work.width > 0 && work.height > 0) area = work;
        }
        left = std::max(area.x + decorLeft, std::min(left, area.x + area.width - width - decorRight));
        top = std::max(area.y + decorTop, std::min(top, area.y + area.height - height - decorBottom));
    }
    XMoveWindow(x, xid, left * scale - int(extents.left), top * scale - int(extents.top));
    XFlush(x);
    return true;
#else
    (void)window;
    (void)parent;
    return false;
#endif
}

std::optional<nvk::Rect> x11WindowFrame(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
    GdkDisplay* display = gdk_surface_get_display(surface);
    Display* x = gdk_x11_display_get_xdisplay(display);
    ::Window child;
    int rx = 0, ry = 0;
    XWindowAttributes attributes;
    ::Window xid = gdk_x11_surface_get_xid(surface);
    if (!XGetWindowAttributes(x, xid, &attributes)) return std::nullopt;
    XTranslateCoordinates(x, xid, DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
    double height = primaryHeight(display);
    const double scale = surfaceScale(surface);
    return nvk::Rect{rx / scale, height - (ry + attributes.height) / scale, attributes.width / scale,
                     attributes.height / scale};
#else
    (void)window;
    return std::nullopt;
#endif
}

std::optional<nvk::Point> x11ScreenPoint(GdkSurface* surface, double x, double y) {
#ifdef GDK_WINDOWING_X11
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
    GdkDisplay* display = gdk_surface_get_display(surface);
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    ::Window child;
    int rx = 0, ry = 0;
    if (!XTranslateCoordinates(xdisplay, gdk_x11_surface_get_xid(surface), DefaultRootWindow(xdisplay), 0, 0, &rx, &ry,
                               &child))
        return std::nullopt;
    const double scale = surfaceScale(surface);
    return nvk::Point{rx / scale + x, primaryHeight(display) - (ry / scale + y)};
#else
    (void)surface;
    (void)x;
    (void)y;
    return std::nullopt;
#endif
}

#ifdef GDK_WINDOWING_X11
namespace {

// The pointer on the default X display's first screen, in its pixels, and
// the keys and buttons held; none where the display is not X11's or the
// pointer is on another X screen.
struct X11Pointer {
    Display* display;
    int rootX, rootY;
    unsigned mask;
};
std::optional<X11Pointer> queryX11Pointer() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
    Display* x = gdk_x11_display_get_xdisplay(display);
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned mask = 0;
    if (!XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask))
        return std::nullopt;
    return X11Pointer{x, rootX, rootY, mask};
}

}  // namespace
#endif

std::optional<nvk::Point> x11PointerLocation() {
#ifdef GDK_WINDOWING_X11
    const auto pointer = queryX11Pointer();
    if (!pointer) return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    // One scale for the whole display on X11: the monitors' (GDK_SCALE).
    GListModel* monitors = gdk_display_get_monitors(display);
    if (g_list_model_get_n_items(monitors) == 0) return std::nullopt;
    auto* first = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
    const double scale = std::max(1, gdk_monitor_get_scale_factor(first));
    g_object_unref(first);
    return nvk::Point{pointer->rootX / scale, primaryHeight(display) - pointer->rootY / scale};
#else
    return std::nullopt;
#endif
}

std::optional<unsigned> x11ModifierState() {
#ifdef GDK_WINDOWING_X11
    const auto pointer = queryX11Pointer();
    if (!pointer) return std::nullopt;
    Display* x = pointer->display;
    const unsigned mask = pointer->mask;
    // Shift, Lock and Control are the same bits in both; the keys behind
    // Mod1 to Mod5 are the keyboard map's (Alt is most often Mod1 and Super
    // Mod4, but not always).
    unsigned state = mask & (ShiftMask | LockMask | ControlMask);
    XModifierKeymap* map = XGetModifierMapping(x);
    if (!map) return state;
    for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
        if (!(mask & (1u << modifier))) continue;
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (!code) continue;
            switch (XkbKeycodeToKeysym(x, code, 0, 0)) {
                case XK_Alt_L:
                case XK_Alt_R:
                case XK_Meta_L:
                case XK_Meta_R: state |= GDK_ALT_MASK; break;
                case XK_Super_L:
                case XK_Super_R: state |= GDK_SUPER_MASK; break;
                case XK_Hyper_L:
                case XK_Hyper_R: state |= GDK_HYPER_MASK; break;
                default: break;
            }
        }
    }
    XFreeModifiermap(map);
    return state;
#else
    return std::nullopt;
#endif
}

X11FrameWatch::X11FrameWatch(GtkWindow* window, std::function<void(nvk::Rect)> changed)
    : window_(window), changed_(std::move(changed)) {
#ifdef GDK_WINDOWING_X11
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
    display_ = gdk_surface_get_display(surface);
    xid_ = gdk_x11_surface_get_xid(surface);
    handler_ = g_signal_connect(display_, "xevent", G_CALLBACK(contained<&X11FrameWatch::filter>()), this);
#endif
}

X11FrameWatch::~X11FrameWatch() {
    if (handler_) g_signal_handler_disconnect(display_, handler_);
    if (idle_) g_source_remove(idle_);
}

int X11FrameWatch::filter(void*, void* xevent, void* data) {
#ifdef GDK_WINDOWING_X11
    auto* self = static_cast<X11FrameWatch*>(data);
    const auto* event = static_cast<const XEvent*>(xevent);
    if (event->type == PropertyNotify && event->xproperty.window == self->xid_ &&
        event->xproperty.atom ==
            gdk_x11_get_xatom_by_name_for_display(static_cast<GdkDisplay*>(self->display_), "_NET_FRAME_EXTENTS")) {
        // Framed now: a frame asked for before lands where it was meant to.
        auto* asked = static_cast<nvk::Rect*>(g_object_get_data(G_OBJECT(self->window_), kUnframedRequest));
        if (asked) {
            const nvk::Rect frame = *asked;
            setX11WindowFrame(self->window_, frame);
        }
        return FALSE;
    }
    if (event->type != ConfigureNotify || event->xconfigure.window != self->xid_ || self->idle_) return FALSE;
    // Read once the burst is over (a drag sends many), outside GDK's
    // event handling, so observers may move the window again.
    self->idle_ = g_idle_add(
        contained([](gpointer p) -> gboolean {
            auto* watch = static_cast<X11FrameWatch*>(p);
            watch->idle_ = 0;
            if (auto frame = x11WindowFrame(watch->window_)) watch->changed_(*frame);
            return G_SOURCE_REMOVE;
        }),
        self);
#else
    (void)xevent;
    (void)data;
#endif
    return FALSE;  // GDK handles the event as usual
}

}  // namespace nvk::ui
