#pragma once
// A kind of view that takes the pointer itself (a view of another toolkit
// embedded in the tree): the graph offers it a press at the innermost node
// that implements this, and a taken press sends its drags and its release
// there too, wherever they land. Locations are window points.

#include "nvk/ui/Geometry.h"

namespace nvk::ui {

class Node;
struct ScrollEvent;

// What a target did with a scroll step over it: nothing (the views below it
// get the step), took it, or sent it to the scroll view enclosing the
// target (the views below it do not get it).
enum class ScrollClaim { ignored, handled, enclosing };

class PointerTarget {
public:
    virtual ~PointerTarget() = default;
    // Whether the press is taken; an untaken press goes on to the ancestors.
    virtual bool pointerDown(const Node& node, Point location) const = 0;
    virtual void pointerDragged(const Node&, Point) const {}
    virtual void pointerUp(const Node& node, Point location) const = 0;
    // Presses and releases of the other buttons (1 secondary, 2 middle,
    // further buttons on); a taken press is not a secondary click of the
    // views around it. Its release goes to the target that took it.
    virtual bool otherButton(const Node&, Point, int /*button*/, bool /*isDown*/) const { return false; }
    virtual ScrollClaim scrollWheel(const Node&, Point, const ScrollEvent&) const { return ScrollClaim::ignored; }
};

}  // namespace nvk::ui
