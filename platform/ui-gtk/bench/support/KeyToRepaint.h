// Key-to-repaint timing for the text-input benchmarks: a real key press
// through XTest, timed until the edit shows and the window has painted.
#pragma once

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <functional>

namespace nvk::ui::bench {

// True when an X11 display is reachable and GTK starts on it.
bool haveX11Display();

// Types 'a' into the focused `editor` of `window` once per iteration and
// times each key until `grew` is true and the window has painted since.
void typeAndTime(benchmark::State& state, GtkWindow* window, GtkWidget* editor, const std::function<bool()>& grew);

}  // namespace nvk::ui::bench
