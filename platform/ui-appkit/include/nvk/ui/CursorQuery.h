#pragma once
// The cursor an AppKit view asks for at a point of a window: the cursor
// rectangle (NSView::resetCursorRects, addCursorRect) under the point of
// the frontmost AppKit view inside a representable there, the deepest view
// first (NSView::cursorAtPoint); content in front of the representable
// hides it, as with tooltips. None: the declarative content's cursor
// stands. Hosts ask as the pointer moves. Main thread only.

#include <optional>
#include <string>

#include "nvk/ui/Geometry.h"

namespace nvk::ui {

class ViewGraph;

// The cursor's freedesktop name (NSCursor::name).
std::optional<std::string> appKitCursorAt(const ViewGraph& graph, Point location);

}  // namespace nvk::ui
