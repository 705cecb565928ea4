#pragma once
// How a declarative view learns the AppKit window it is shown in: a
// background AppKit view that takes no clicks and is hidden from assistive
// technologies calls back just before it moves to a window (with that
// window, null when it leaves) and just after (with its window, null after
// removal). Each update swaps in the newest callbacks before any later
// move. The window is the hosting graph's (HostingWindowKey): the GTK
// host's window model, or the window of the hosting view. Main thread only.

#include "nvk/NSWindow.h"
#include "nvk/ui/View.h"

#include <functional>
#include <memory>

namespace nvk {

using WindowCallback = std::function<void(const std::shared_ptr<NSWindow>&)>;

// The finder itself, with hit testing off and hidden from accessibility:
// what the window modifiers lay behind their content.
ui::View windowFinder(WindowCallback willMoveToWindow, WindowCallback didMoveToWindow);
ui::View withWindowFinder(ui::View content, WindowCallback willMoveToWindow, WindowCallback didMoveToWindow);

inline auto onDidMoveToWindow(WindowCallback action) {
    return ui::decorator([action = std::move(action)](ui::View c) { return withWindowFinder(std::move(c), nullptr, action); });
}
inline auto onWillMoveToWindow(WindowCallback action) {
    return ui::decorator([action = std::move(action)](ui::View c) { return withWindowFinder(std::move(c), action, nullptr); });
}

}  // namespace nvk
