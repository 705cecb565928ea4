#pragma once

// Real pointer and key input for window tests: xdotool through the X
// server, run while the GTK main loop keeps turning, so GTK sees the events
// at the pace they happen (a held press is held, its timers run).

#include <optional>
#include <string>
#include <vector>

#include "nvk/ui/Geometry.h"

typedef struct _GtkWidget GtkWidget;

namespace nvk::test {

// xdotool is installed and the display is X11.
bool xdotoolAvailable();

// Runs xdotool with the arguments (no shell) and turns the main loop until
// it exits (at most 20 s); true when it exited with status 0.
bool xdotool(std::vector<std::string> args);

// X counts device pixels and GTK points (GDK_SCALE device pixels each):
// points of a widget go in, what X is given comes out in device pixels.

// The X window id of the widget's toplevel (a window's own), as text, and a
// point of the widget (in points) in that window's coordinates, in device
// pixels (for "mousemove --window").
std::string xWindowOf(GtkWidget* widget);
ui::Point inXWindow(GtkWidget* widget, ui::Point p);

// Device pixels of the widget's window for a length in points, as text
// (for xdotool's "windowsize" and other lengths it takes).
std::string devicePixels(GtkWidget* widget, double points);

// Where the widget is on the screen (root window coordinates, top down),
// in points, from the X server; none when it has no X window.
std::optional<ui::Rect> screenRectOf(GtkWidget* widget);

// "mousemove --window <xid> x y" to a point of the widget, followed by the
// given xdotool commands in the same run.
bool pointAt(GtkWidget* widget, ui::Point p, std::vector<std::string> then = {});

// Moves the pointer to a point of the widget and turns the main loop until
// the widget's window has seen it arrive there (at most 5 s), so a click
// that follows is the window's with the pointer where it is, however busy
// the machine. True when the window saw it.
bool restAt(GtkWidget* widget, ui::Point p);

// Moves the pointer through points of the widget and releases the button,
// all in one write to the X server: the server stamps them a moment apart
// however busy the machine is (separate runs, or even separate commands of
// one run, may be far apart when the server or xdotool waits for a CPU).
bool moveAndRelease(GtkWidget* widget, const std::vector<ui::Point>& path, unsigned button);

}  // namespace nvk::test
