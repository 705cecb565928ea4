/*
 * Finds the tooltip under a point by walking the view graph from front to back and asking
 * represented AppKit views for theirs. The walk ends at the first tooltip or at content that
 * covers the point.
 */
#include "nvk/ui/ToolTipQuery.h"

#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/ViewGraph.h"

namespace nvk::ui {

namespace {

// True once the search ends: a tooltip found, or content in front of what
// lies below.
bool findToolTip(const NodePtr& node, Point p, std::optional<std::string>& tip) {
    if (!node->isMounted || node->isRemoving || !node->desc->isHitTestable(*node)) return false;
    Point q = p;
    // Undoes the node's transform: under a scale of 2 about the origin, (40, 20) is looked up at
    // (20, 10).
    if (auto t = node->desc->visualTransform(*node)) q = t->inverted().apply(p);
    if (node->desc->clipsHitTesting(*node) && !node->frame.contains(q)) return false;
    if (dynamic_cast<const RepresentableDescBase*>(node->desc.get()) && node->frame.contains(q)) {
        const auto* data = static_cast<const RepresentableDescBase::Data*>(node->data.get());
        if (data && data->view && !data->view->isHidden() &&
            (tip = data->view->toolTipAtPoint(RepresentableDescBase::toAppKit(*node, q))))
            return true;
    }
    std::vector<NodePtr> storage;
    const auto& order = node->desc->drawOrder(*node, storage);
    // The last child drawn lies in front, so it is asked first.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (findToolTip(*it, q, tip)) return true;
    // Content hit here ends the search with no tooltip, hiding those behind it.
    return node->frame.contains(q) && node->desc->hitsContent(*node, q);
}

}  // namespace

std::optional<std::string> toolTipAt(const ViewGraph& graph, Point location) {
    std::optional<std::string> tip;
    if (graph.root()) findToolTip(graph.root(), location, tip);
    return tip;
}

}  // namespace nvk::ui
