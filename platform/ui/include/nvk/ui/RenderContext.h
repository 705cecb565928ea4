#pragma once
// What a node draws into while the graph builds a frame's display list.
// Each node keeps the drawing it recorded; while its subtree's drawStamp
// stays, the recording is replayed instead of drawing the subtree again.

#include <cstdint>

#include "nvk/ui/DisplayList.h"
#include "nvk/ui/Node.h"

namespace nvk::ui {

class RenderContext {
public:
    explicit RenderContext(DisplayList& list, std::uint64_t* recordedCount = nullptr)
        : list_(list), recordedCount_(recordedCount) {}
    DisplayList& list() { return list_; }
    void render(const Node& node);
    void renderChildren(const Node& node) {
        std::vector<NodePtr> storage;
        for (const auto& c : node.desc->drawOrder(node, storage)) render(*c);
    }

private:
    DisplayList& list_;
    std::uint64_t* recordedCount_;
};

}  // namespace nvk::ui
