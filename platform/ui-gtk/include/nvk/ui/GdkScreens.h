#pragma once
// The desktop's displays as NSScreen values: one per GdkMonitor, in GDK's
// order (the first is the primary screen), with global coordinates turned
// to the platform's y-upward space from the bottom of the primary screen.
// The visible frame is the work area where the desktop publishes one (X11
// _NET_WORKAREA), else the frame. The screen number is the monitor's
// position plus one. Every read asks GDK, so the list follows monitors
// added, removed and rescaled; a screen whose values have not changed since
// the last read is the same object. initializeGtk() installs one as the
// screens' source. Main thread only; call initializeGtk() first.
//
// X11 counts device pixels and GDK points (device pixels divided by the
// surface's scale, GDK_SCALE): the functions below take and give points.
//
// setX11WindowFrame moves and sizes a realized toplevel on X11; on other
// window systems the compositor places windows and only the size applies.
// Under a decorating window manager the frame is the client window's (the
// content, the manager's decoration around it), both ways: set, the
// client lands on it (a frame set before the manager framed the window is
// applied again once it has, through the window's X11FrameWatch); read,
// it is where the client is.

#include "nvk/NSScreen.h"

#include <functional>
#include <cstdint>
#include <optional>

typedef struct _GtkWindow GtkWindow;
typedef struct _GdkSurface GdkSurface;

namespace nvk::ui {

class GdkScreenSource final : public NSScreen::Source {
public:
    std::vector<std::shared_ptr<NSScreen>> screens() override;

private:
    std::vector<std::shared_ptr<NSScreen>> last_;
};

// frame: the content rectangle in global y-upward coordinates. Returns
// false when the window is not realized or not on X11.
bool setX11WindowFrame(GtkWindow* window, nvk::Rect frame);
// Asks the X11 window manager to keep the window above normal windows
// (_NET_WM_STATE_ABOVE); false when not realized or not on X11.
bool setX11WindowAbove(GtkWindow* window, bool above);
// The time to present a realized window with so that the window manager
// gives it the keyboard: now, as the X server counts (a window opened by
// the program has no event of its own, and the time of the last one may be
// older than the focused window's), also made the window's user time;
// GDK's current time elsewhere.
std::uint32_t presentationTime(GtkWindow* window);
// Moves a realized X11 toplevel so that it is centred over parent, kept
// inside the parent's screen (its work area); false when either is not
// realized or not on X11.
bool centreX11WindowOver(GtkWindow* window, GtkWindow* parent);
// The content rectangle of a realized X11 toplevel in global y-upward
// coordinates; none elsewhere.
std::optional<nvk::Rect> x11WindowFrame(GtkWindow* window);

// A point of a surface (its own coordinates, from its top-left corner) in
// global y-upward coordinates; none where the surface is not an X11 one.
std::optional<nvk::Point> x11ScreenPoint(GdkSurface* surface, double x, double y);

// Where the pointer is now on the screens, in global y-upward coordinates,
// asked of the X server (wherever it is, over the application's windows or
// not); none where the display is not X11's. initializeGtk() installs it as
// NSEvent's mouse-location query.
std::optional<nvk::Point> x11PointerLocation();

// The modifier keys held now, as GDK modifier bits (GDK_SHIFT_MASK, ...,
// GDK_SUPER_MASK), asked of the X server: they are the keyboard's, wherever
// its focus is; none where the display is not X11's. initializeGtk()
// installs it as NSEvent's modifier-flags query.
std::optional<unsigned> x11ModifierState();

// Reports the frame of a realized X11 toplevel (x11WindowFrame) after the
// window system moved or resized it (its ConfigureNotify events, the
// synthetic ones a reparenting window manager sends for moves included),
// once per burst, on a later main-loop turn. Inactive where the window is
// not an X11 surface. Stops reporting when destroyed.
class X11FrameWatch {
public:
    X11FrameWatch(GtkWindow* window, std::function<void(nvk::Rect)> changed);
    ~X11FrameWatch();
    X11FrameWatch(const X11FrameWatch&) = delete;
    X11FrameWatch& operator=(const X11FrameWatch&) = delete;
    bool isActive() const { return handler_ != 0; }

private:
    static int filter(void* display, void* xevent, void* self);
    GtkWindow* window_;
    std::function<void(nvk::Rect)> changed_;
    void* display_ = nullptr;
    unsigned long xid_ = 0;
    unsigned long handler_ = 0;
    unsigned idle_ = 0;
};

}  // namespace nvk::ui
