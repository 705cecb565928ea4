#pragma once
// Directional insets (top, leading, bottom, trailing) as AppKit edge insets
// for the declarative view layer's layout direction: right to left puts
// trailing on the left and leading on the right; left to right copies
// them. Top and bottom are copied. The AppKit-direction form is
// edgeInsets(insets, int) in ViewUtilities.h.

#include "nvk/NSEdgeInsets.h"
#include "nvk/ViewUtilities.h"
#include "nvk/ui/LayoutDirection.h"

namespace nvk {

inline NSEdgeInsets edgeInsets(const NSDirectionalEdgeInsets& directional, ui::LayoutDirection viewLayoutDirection) {
    if (viewLayoutDirection == ui::LayoutDirection::rightToLeft) {
        return {directional.top, directional.trailing, directional.bottom, directional.leading};
    }
    return {directional.top, directional.leading, directional.bottom, directional.trailing};
}

}  // namespace nvk
