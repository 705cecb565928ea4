/*
 * Holds the sheet's height and drag decisions as plain calculations that change no state. Callers
 * pass in the committed height and a drag sample, and apply the returned release themselves.
 */
#include "nvk/DraggableBottomSheetModel.h"

#include <algorithm>
#include <cmath>

namespace nvk {

double DraggableBottomSheetLimits::sheetHeight(double currentHeight, double translation, double availableHeight) const {
    const double lo = lower(), hi = upper(availableHeight);
    const double proposed = currentHeight - translation;
    // std::clamp is undefined when lo exceeds hi, so without room between them the proposed height
    // passes unclamped.
    return lo < hi ? std::clamp(proposed, lo, hi) : proposed;
}

// A tie counts as sideways: 10 by 10 is not vertical.
bool DragSample::isVerticallyDominant() const { return std::abs(translationX) < std::abs(translationY); }

bool bottomSheetIsDragging(const DraggableBottomSheetLimits& limits, double currentHeight, const DragSample& move,
                           double availableHeight) {
    if (!move.isVerticallyDominant()) return false;
    // At the upper height only a downward movement counts as dragging.
    if (currentHeight < limits.upper(availableHeight)) return true;
    return move.releaseSpeed() > 0;
}

BottomSheetRelease bottomSheetRelease(const DraggableBottomSheetLimits& limits, double currentHeight,
                                      const DragSample& release, double availableHeight) {
    BottomSheetRelease out;
    if (!release.isVerticallyDominant()) return out;
    out.writesIsDragging = true;
    const double upper = limits.upper(availableHeight);
    const double projected = limits.sheetHeight(currentHeight, release.translationY, availableHeight);
    const double v = release.releaseSpeed();
    auto toMinimumOrDismiss = [&] {
        if (limits.minHeight) {
            out.newHeight = *limits.minHeight;
        } else {
            out.dismiss = true;
        }
    };
    // A fast release ignores the projected height and goes by direction: with ideal 300, a
    // downward flick from 600 lands on 300.
    if (std::abs(v) > limits.velocityThreshold) {
        if (v > 0) {
            if (limits.idealHeight < currentHeight) {
                out.newHeight = limits.idealHeight;
            } else {
                toMinimumOrDismiss();
            }
        } else {
            out.newHeight = currentHeight < limits.idealHeight ? limits.idealHeight : upper;
        }
        return out;
    }
    // Without a minimum, distance is measured to 0: with ideal 300, a projected 140 is nearer 0
    // (140 against 160) and dismisses.
    const double dMin = std::abs(projected - limits.minHeight.value_or(0));
    const double dIdeal = std::abs(projected - limits.idealHeight);
    const double dMax = std::abs(projected - upper);
    if (dMin < dIdeal) {
        toMinimumOrDismiss();
    } else if (dIdeal < dMax) {
        out.newHeight = limits.idealHeight;
    } else {
        out.newHeight = upper;
    }
    return out;
}

}  // namespace nvk
