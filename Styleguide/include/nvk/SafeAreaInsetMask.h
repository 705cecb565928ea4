#pragma once
// Fades content out at one vertical edge over a band as tall as the
// view's safe-area inset there plus `additionalLength`, along an easing
// curve; measured from the view's outer edge. Disabled, the mask hides
// nothing but keeps its structure, so switching it keeps the view.

#include "nvk/AppearanceModifiers.h"
#include "nvk/ui/UnitCurve.h"
#include "nvk/ui/View.h"

namespace nvk {

struct SafeAreaInsetMaskViewModifier {
    VerticalEdge verticalEdge = VerticalEdge::bottom;
    double additionalLength = 0;
    ui::UnitCurve curve = ui::UnitCurve::linear();
    bool enabled = true;
    ui::View body(ui::View content) const;
};

inline SafeAreaInsetMaskViewModifier safeAreaInsetMask(VerticalEdge verticalEdge, double additionalLength,
                                                       ui::UnitCurve curve, bool enabled) {
    return {verticalEdge, additionalLength, curve, enabled};
}

}  // namespace nvk
