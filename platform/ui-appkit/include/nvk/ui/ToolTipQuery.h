#pragma once
// The tooltip a window shows at a point: the frontmost AppKit view inside a
// representable there that has one (NSView::toolTipAtPoint), found front to
// back as presses are, except that the view need not take presses to
// answer; content in front of it hides it. Hosts ask when the pointer
// rests. Main thread only.

#include <optional>
#include <string>

#include "nvk/ui/Geometry.h"

namespace nvk::ui {

class ViewGraph;

std::optional<std::string> toolTipAt(const ViewGraph& graph, Point location);

}  // namespace nvk::ui
