#pragma once
// State shared by the nodes of one view graph: what needs updating, layout
// observers and work counters. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "nvk/ui/Node.h"

namespace nvk::ui {

// State shared by the nodes of one graph (they hold it weakly).
class GraphCore {
public:
    void markDirty(Node& node);
    void registerLayoutObserver(const NodePtr& node) { layoutObservers.push_back(node); }

    std::vector<std::weak_ptr<Node>> dirty;
    std::vector<std::weak_ptr<Node>> layoutObservers;
    std::function<void()> onNeedsUpdate;
    bool updateRequested = false;
    std::uint64_t bodyEvaluations = 0;
    unsigned layoutGeneration = 0;
    bool needsLayout = true;
    // Set by a geometry reader that will be rebuilt after this layout.
    bool geometryPending = false;
    // Stamps of updates and layouts (Node::contentStamp, drawStamp).
    std::uint64_t stamp = 0;
    // Work counters for measurements: sizes computed by layouts, and
    // nodes whose drawing was recorded afresh.
    std::uint64_t sizesComputed = 0;
    std::uint64_t nodesRecorded = 0;
    // The view with keyboard focus.
    std::weak_ptr<Node> focused;
};

}  // namespace nvk::ui
