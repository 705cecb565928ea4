/*
 * Reports scrolling through an invisible zero-size view: whenever its top edge moves in the scroll
 * view's coordinate space, the new y is written to the offset.
 */
#include "nvk/MetricReaders.h"

#include "nvk/ui/GeometryProxy.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"

namespace nvk {

ui::View ScrollOffsetReader::body() const {
    auto offset = _offset;
    return ui::View(ui::Color::clear) | ui::frame(0, 0) |
           ui::onGeometryChange([](const ui::GeometryProxy& g) { return g.frame(ui::CoordinateSpace::scrollView()).minY(); },
                                [offset](double y) { offset.set(y); });
}

}  // namespace nvk
