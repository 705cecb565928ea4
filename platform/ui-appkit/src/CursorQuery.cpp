#include "nvk/ui/CursorQuery.h"

#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/ViewGraph.h"

namespace nvk::ui {

namespace {

// True once the search ends: a representable under the point (whatever its
// views ask for), or content in front of what lies below.
bool findCursor(const NodePtr& node, Point p, std::optional<std::string>& cursor) {
    if (!node->isMounted || node->isRemoving || !node->desc->isHitTestable(*node)) return false;
    Point q = p;
    if (auto t = node->desc->visualTransform(*node)) q = t->inverted().apply(p);
    if (node->desc->clipsHitTesting(*node) && !node->frame.contains(q)) return false;
    if (dynamic_cast<const RepresentableDescBase*>(node->desc.get()) && node->frame.contains(q)) {
        const auto* data = static_cast<const RepresentableDescBase::Data*>(node->data.get());
        if (data && data->view && !data->view->isHidden()) {
            const Point local = RepresentableDescBase::toAppKit(*node, q);
            // A view that lets the pointer through (hit testing finds
            // nothing there) leaves the cursor to what lies below.
            if (!data->view->hitTest(local)) return false;
            if (auto found = data->view->cursorAtPoint(local)) cursor = found->name;
            return true;
        }
    }
    std::vector<NodePtr> storage;
    const auto& order = node->desc->drawOrder(*node, storage);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (findCursor(*it, q, cursor)) return true;
    return node->frame.contains(q) && node->desc->hitsContent(*node, q);
}

}  // namespace

std::optional<std::string> appKitCursorAt(const ViewGraph& graph, Point location) {
    std::optional<std::string> cursor;
    if (graph.root()) findCursor(graph.root(), location, cursor);
    return cursor;
}

}  // namespace nvk::ui
