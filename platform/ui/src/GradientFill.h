#pragma once
// Internal: a gradient style laid out in a frame, ready to draw.

#include "nvk/ui/DisplayList.h"
#include "nvk/ui/Gradient.h"

namespace nvk::ui::detail {

draw::FillGradient gradientFill(const GradientStyle& style, Rect frame, Path path, FillRule rule, ColorScheme scheme);

}  // namespace nvk::ui::detail
