#pragma once
// A border on chosen edges only: strips of `width` along those edges,
// inside the view's bounds, filled with a colour. Layout is unchanged.
//
//   tabBar | edgeBorder(Color::gray, 1, EdgeSet(ui::Edge::bottom))

#include "nvk/ui/Geometry.h"
#include "nvk/ui/Path.h"
#include "nvk/ui/View.h"

namespace nvk {

// The strips for a rectangle, in the order top, bottom, leading, trailing
// (those in `edges`); adjacent strips overlap in their corner.
ui::Path edgeBorderPath(ui::Rect rect, double borderWidth, ui::EdgeSet edges);

ui::View edgeBordered(ui::View content, ui::Color color, double width, ui::EdgeSet edges);
inline auto edgeBorder(ui::Color color, double width, ui::EdgeSet edges) {
    return ui::decorator([=](ui::View c) { return edgeBordered(std::move(c), color, width, edges); });
}

}  // namespace nvk
