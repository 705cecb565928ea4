#pragma once
// What a node draws into while the graph builds a frame's display list.

#include "nvk/ui/DisplayList.h"
#include "nvk/ui/Node.h"

namespace nvk::ui {

class RenderContext {
public:
    explicit RenderContext(DisplayList& list) : list_(list) {}
    DisplayList& list() { return list_; }
    void render(const Node& node) { node.desc->render(node, *this); }
    void renderChildren(const Node& node) {
        for (const auto& c : node.desc->drawOrder(node)) render(*c);
    }

private:
    DisplayList& list_;
};

}  // namespace nvk::ui
