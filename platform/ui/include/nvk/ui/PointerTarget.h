#pragma once
// A kind of view that takes the pointer itself (a view of another toolkit
// embedded in the tree): the graph offers it a press at the innermost node
// that implements this, and a taken press sends its drags and its release
// there too, wherever they land. Locations are window points.

#include "nvk/ui/Geometry.h"

namespace nvk::ui {

class Node;

class PointerTarget {
public:
    virtual ~PointerTarget() = default;
    // Whether the press is taken; an untaken press goes on to the ancestors.
    virtual bool pointerDown(const Node& node, Point location) const = 0;
    virtual void pointerDragged(const Node&, Point) const {}
    virtual void pointerUp(const Node& node, Point location) const = 0;
};

}  // namespace nvk::ui
