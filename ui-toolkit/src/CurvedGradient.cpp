/*
 * Fills a rectangle with the gradient eased between start and end.
 */
#include "nvk/CurvedGradient.h"

#include "nvk/ColorUtilities.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

ui::View CurvedGradient::body() const { return ui::Rectangle{}.fill(easedGradient(start, end, curve, steps)); }

}  // namespace nvk
