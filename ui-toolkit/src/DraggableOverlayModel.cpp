/*
 * Works out where a draggable overlay may sit in its parent, as a centre point with x measured
 * from the leading side. While a drag runs, dragChanged keeps a clamped live point in
 * dragLocation; dragEnded then commits a resting point to location and clears the drag state.
 * Keyboard steps and minimize write location directly, and go through the same clamp as drags, so
 * a parked overlay ends at the same spot whichever way it got there.
 */
#include "nvk/DraggableOverlayModel.h"

#include <algorithm>

namespace nvk {

ui::Point DraggableOverlayModel::clampedLocation(ui::Point p, double margin) const {
    const double w = overlaySize.width, h = overlaySize.height;
    const double W = parentSize.width, H = parentSize.height;
    double e = 0, m = margin;
    if (canMinimize) {
        // A negative e lets the centre go half a width past either side. With w 100, W 400 and
        // margin 0, x may run from -50 to 450.
        e = -w / 2;
    } else {
        e = w / 2;
        // The 10-point minimum gives way when space is short: w 390 in W 400 leaves 5 a side.
        m = std::max(margin, std::min(10.0, (W - w) / 2));
    }
    // Lower limit first, upper second: when they cross the upper one wins.
    double x = std::max(p.x, e + m);
    x = std::min(x, W - m - e);
    double y = std::max(p.y, h / 2 + m + safeAreaInsets.top);
    y = std::min(y, H - safeAreaInsets.bottom - h / 2 - m);
    return {x, y};
}

std::optional<DraggableOverlayModel::MinimizedEdge> DraggableOverlayModel::minimizedEdge(double x) const {
    if (!canMinimize) return std::nullopt;
    if (overlaySize.width == 0 && overlaySize.height == 0) return std::nullopt;
    if (leftGap(x) <= 10) return MinimizedEdge::leading;
    if (rightGap(x) <= 10) return MinimizedEdge::trailing;
    return std::nullopt;
}

double DraggableOverlayModel::minimizeProgress() const {
    if (!canMinimize) return 0;
    const double x = currentLocation().x;
    const double g = std::min(leftGap(x), rightGap(x));
    if (g >= 5) return 0;
    const double half = overlaySize.width / 2;
    // With width 100, a gap of 5 gives 0 and a gap of -50 gives 1.
    return std::clamp(1 - (g + half) / (5 + half), 0.0, 1.0);
}

void DraggableOverlayModel::updateHandleAttachment(bool attached) {
    if (attached) {
        ++handleAttachmentCount;
    } else if (handleAttachmentCount >= 1) {
        --handleAttachmentCount;
    }
}

ui::Point DraggableOverlayModel::releaseLocation(ui::Point q) const {
    double x = q.x;
    if (leftGap(q.x) <= 5) {
        // Deliberately too far out; the clamp below pulls it back to the limit, so -100 becomes
        // -50 for a minimizable overlay 100 wide.
        x = -overlaySize.width;
    } else if (rightGap(q.x) <= 5) {
        x = parentSize.width + overlaySize.width;
    }
    return clampedLocation({x, q.y}, 0);
}

ui::Point DraggableOverlayModel::parentPoint(ui::Point global) const {
    const double x = global.x - parentOrigin.x;
    return {rightToLeft ? parentSize.width - x : x, global.y - parentOrigin.y};
}

void DraggableOverlayModel::dragChanged(ui::Point globalLocation) {
    const ui::Point p = parentPoint(globalLocation);
    if (!isDragging) {
        // Only the first event of a drag records the offset, which keeps the overlay from jumping
        // to centre itself under the finger.
        dragStartLocation = location;
        dragFingerOffset = {dragStartLocation->x - p.x, dragStartLocation->y - p.y};
        isDragging = true;
    }
    dragLocation = clampedLocation({p.x + dragFingerOffset.x, p.y + dragFingerOffset.y}, 0);
}

void DraggableOverlayModel::dragEnded(ui::Point globalPredictedEndLocation) {
    const ui::Point end = parentPoint(globalPredictedEndLocation);
    const ui::Point q{end.x + dragFingerOffset.x, end.y + dragFingerOffset.y};
    location = releaseLocation(q);
    dragLocation.reset();
    isDragging = false;
    dragStartLocation.reset();
}

void DraggableOverlayModel::minimize(MinimizedEdge edge) {
    if (!canMinimize || (overlaySize.width == 0 && overlaySize.height == 0)) return;
    // As a release past that side parks it.
    const double x = edge == MinimizedEdge::leading ? -overlaySize.width : parentSize.width + overlaySize.width;
    location = clampedLocation({x, location.y}, 0);
}

bool DraggableOverlayModel::keyboardStep(int dx, int dy) {
    if (isDragging || (overlaySize.width == 0 && overlaySize.height == 0)) return false;
    const ui::Point before = location;
    if (isMinimized()) {
        const bool leading = *minimizedEdge(location.x) == MinimizedEdge::leading;
        if (dx == (leading ? 1 : -1)) restoreFromMinimized();
        else if (dx == (leading ? -1 : 1)) minimize(leading ? MinimizedEdge::leading : MinimizedEdge::trailing);
        return !(location == before);
    }
    // From where it is drawn (the committed location may lie outside).
    const ui::Point from = clampedLocation(location, 0);
    const ui::Point next{from.x + dx * kKeyboardStep, from.y + dy * kKeyboardStep};
    // Sideways a minimizable overlay stops where the tab would restore it;
    // vertically, as a drag does.
    ui::Point limited = clampedLocation(next, 0);
    // This margin cancels the negative e: width 100 gives a lowest x of -50 + 115 = 65, leaving 15
    // points between overlay and side.
    if (canMinimize) limited.x = clampedLocation(next, overlaySize.width + 15).x;
    // No progress in the pressed direction means the stop is reached, so the next sideways step
    // parks the overlay.
    const bool stuck = dx < 0 ? limited.x >= from.x : limited.x <= from.x;
    if (canMinimize && dx != 0 && stuck) {
        minimize(dx < 0 ? MinimizedEdge::leading : MinimizedEdge::trailing);
    } else {
        location = limited;
    }
    return !(location == before);
}

}  // namespace nvk
