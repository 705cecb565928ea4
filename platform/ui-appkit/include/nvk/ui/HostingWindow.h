#pragma once
// The AppKit window that shows a view graph, as its host reports it: the
// GTK host's window model, or the window of the hosting view that draws
// the graph. Representables move their AppKit views into it (so an AppKit
// view learns its window as it would in an AppKit tree) and out of it when
// they leave. Held weakly: the graph never keeps its window alive.

#include "nvk/NSWindow.h"
#include "nvk/ui/Environment.h"

#include <functional>
#include <memory>

namespace nvk::ui {

struct HostingWindowKey {
    using Value = std::weak_ptr<NSWindow>;
    static Value defaultValue() { return {}; }
    static bool equal(const Value& a, const Value& b) { return !a.owner_before(b) && !b.owner_before(a); }
};

// Puts a window model on screen with its content view drawn: the GTK host
// gives each one a GtkHost window of its own (the window model keeps it);
// none (headless): the model alone keeps the window's state. `modalFor`,
// when given, is the window the new one is modal for.
struct WindowShowingKey {
    using Value = std::function<void(const std::shared_ptr<NSWindow>& window, const std::shared_ptr<NSWindow>& modalFor)>;
    static Value defaultValue() { return nullptr; }
};

}  // namespace nvk::ui
