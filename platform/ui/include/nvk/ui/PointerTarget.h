#pragma once
// A kind of view that takes the pointer itself (a view of another toolkit
// embedded in the tree): the graph offers it a press at the innermost node
// that implements this, and a taken press sends its drags and its release
// there too, wherever they land. The same holds for the other buttons.
// Wheel input over it is offered first too and goes on to the enclosing
// scroll views when not taken; pointer motion over it (and its leaving)
// is reported while no button is down. Locations are window points.

#include "nvk/ui/Geometry.h"

namespace nvk::ui {

class Node;
struct ScrollEvent;

class PointerTarget {
public:
    virtual ~PointerTarget() = default;
    // Whether the press is taken; an untaken press goes on to the ancestors.
    virtual bool pointerDown(const Node& node, Point location) const = 0;
    virtual void pointerDragged(const Node&, Point) const {}
    virtual void pointerUp(const Node& node, Point location) const = 0;
    // Buttons other than the primary one, numbered as the platform's
    // events do (1 secondary, 2 middle, 3 onward).
    virtual bool otherPointerDown(const Node&, Point, int /*button*/) const { return false; }
    virtual void otherPointerUp(const Node&, Point, int /*button*/) const {}
    // Whether the wheel input was used.
    virtual bool scrollWheel(const Node&, Point, const ScrollEvent&) const { return false; }
    // The pointer moved over the target (inside), or left it.
    virtual void pointerHovered(const Node&, Point, bool /*inside*/) const {}
};

}  // namespace nvk::ui
