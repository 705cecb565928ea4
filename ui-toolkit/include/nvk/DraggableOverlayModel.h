#pragma once
// The rules of the draggable overlay as plain state functions of drag
// events: where the overlay may be, when it counts as minimized off a side
// of its parent, where a release parks it and where a tap on its tab
// brings it back, and how the keyboard moves, parks and restores it.
// Positions are the overlay's centre in the parent's coordinates as its
// layout places it: points from its top-leading corner, so right to left x
// counts from the right side, and left and right gaps are the leading and
// trailing ones.

#include <optional>

#include "nvk/ui/Geometry.h"

namespace nvk {

struct DraggableOverlayModel {
    enum class MinimizedEdge { leading, trailing };

    bool canMinimize = false;
    ui::Size parentSize{};
    ui::EdgeInsets safeAreaInsets{};
    ui::Size overlaySize{};
    ui::Point parentOrigin{};
    // The parent's layout direction: right to left, a pointer's x (window
    // points) is mirrored into the parent's leading-based x.
    bool rightToLeft = false;
    // The committed centre (the caller's binding).
    ui::Point location{};

    // Drag state.
    std::optional<ui::Point> dragStartLocation{};
    std::optional<ui::Point> dragLocation{};
    bool isDragging = false;
    ui::Point dragFingerOffset{};
    int handleAttachmentCount = 0;

    static constexpr double kMinimumDragDistance = 10;
    // Points an arrow key moves the overlay.
    static constexpr double kKeyboardStep = 10;

    ui::Point currentLocation() const { return dragLocation.value_or(location); }
    // Gaps between the overlay's sides and the parent's (negative outside).
    double leftGap(double x) const { return x - overlaySize.width / 2; }
    double rightGap(double x) const { return parentSize.width - x - overlaySize.width / 2; }
    ui::Point clampedLocation(ui::Point p, double margin) const;
    std::optional<MinimizedEdge> minimizedEdge(double x) const;
    double minimizeProgress() const;
    bool isMinimized() const { return canMinimize && minimizedEdge(location.x) && !isDragging; }
    bool isOverlayGestureEnabled() const { return handleAttachmentCount == 0 && !isMinimized(); }
    // Whether handles carry the drag gesture.
    bool handlesCarryGesture() const { return !isMinimized() && handleAttachmentCount >= 1; }
    void updateHandleAttachment(bool attached);

    ui::Point releaseLocation(ui::Point q) const;
    // A window point in the parent's coordinates.
    ui::Point parentPoint(ui::Point global) const;
    // Gesture events; locations are global (window) points.
    void dragChanged(ui::Point globalLocation);
    void dragEnded(ui::Point globalPredictedEndLocation);
    void restoreFromMinimized() { location = clampedLocation(currentLocation(), overlaySize.width + 15); }
    // An arrow key: `dx` and `dy` are -1, 0 or 1 steps towards the
    // trailing side and down. Shown, the overlay moves kKeyboardStep points
    // within the limits a drag has (with canMinimize, it stops 15 points
    // inside a side, where the tab brings it back); an arrow towards a side
    // it stops at parks it off that side, as a drag past the side does.
    // Minimized, the arrow away from its side brings it back, the one
    // towards it parks it there. Only the committed location changes;
    // false when it did not (before the geometry is measured, in a drag).
    bool keyboardStep(int dx, int dy);
    // Parks the overlay off that side (with canMinimize, once measured).
    void minimize(MinimizedEdge edge);
    // A drag that ends without a release (another gesture won, the press
    // was lost) leaves the committed location as it was.
    void dragCancelled() {
        dragLocation.reset();
        isDragging = false;
        dragStartLocation.reset();
    }

    friend bool operator==(const DraggableOverlayModel&, const DraggableOverlayModel&) = default;
};

}  // namespace nvk
