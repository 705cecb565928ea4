/*
 * Draws a border on chosen edges by filling strips that lie inside the view's bounds, over its
 * content.
 */
#include "nvk/EdgeBorder.h"

#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

ui::Path edgeBorderPath(ui::Rect r, double w, ui::EdgeSet edges) {
    ui::Path p;
    // A strip spans the full length of its edge, so two adjoining strips overlap in a w by w
    // square at their corner.
    if (edges.contains(ui::Edge::top)) p.addRect({r.minX(), r.minY(), r.width(), w});
    if (edges.contains(ui::Edge::bottom)) p.addRect({r.minX(), r.maxY() - w, r.width(), w});
    if (edges.contains(ui::Edge::leading)) p.addRect({r.minX(), r.minY(), w, r.height()});
    if (edges.contains(ui::Edge::trailing)) p.addRect({r.maxX() - w, r.minY(), w, r.height()});
    return p;
}

ui::View edgeBordered(ui::View content, ui::Color color, double width, ui::EdgeSet edges) {
    ui::PathShape shape{{}, [width, edges](ui::Rect r) { return edgeBorderPath(r, width, edges); }};
    return std::move(content) | ui::overlay(shape.fill(color));
}

}  // namespace nvk
