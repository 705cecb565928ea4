#pragma once
// The rules of the draggable overlay as plain state functions of drag
// events: where the overlay may be, when it counts as minimized off a side
// of its parent, where a release parks it and where a tap on its tab
// brings it back. Positions are the overlay's centre in the parent's
// coordinates as its layout places it: points from its top-leading corner,
// so right to left x counts from the right side, and left and right gaps
// are the leading and trailing ones.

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
