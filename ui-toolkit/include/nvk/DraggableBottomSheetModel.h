#pragma once
// The rules of the draggable bottom sheet as plain functions of drag
// events: the displayed height for a translation, whether the sheet is at
// its maximum, what a move does to the dragging flag and where a release
// settles (or whether it asks to be dismissed). A downward drag has a
// positive translation. H is the available height (bottom safe area
// included).

#include <optional>

namespace nvk {

struct DraggableBottomSheetLimits {
    std::optional<double> minHeight{};
    double idealHeight = 0;
    std::optional<double> maxHeight{};
    // Release speed (4 × (predicted end y − y)) above which the flick's
    // direction decides.
    double velocityThreshold = 200;

    double lower() const { return minHeight.value_or(0); }
    double upper(double availableHeight) const { return maxHeight.value_or(availableHeight); }
    // The height shown for translation t from the committed height; limited
    // to [lower, upper] only while lower < upper.
    double sheetHeight(double currentHeight, double translation, double availableHeight) const;
    bool isAtMaxHeight(double currentHeight, double translation, double availableHeight) const {
        return upper(availableHeight) <= sheetHeight(currentHeight, translation, availableHeight);
    }
};

struct DragSample {
    double translationX = 0;
    double translationY = 0;
    double locationY = 0;
    double predictedEndLocationY = 0;
    bool isVerticallyDominant() const;
    // Positive downward.
    double releaseSpeed() const { return 4 * (predictedEndLocationY - locationY); }
};

// The dragging flag after a move.
bool bottomSheetIsDragging(const DraggableBottomSheetLimits& limits, double currentHeight, const DragSample& move,
                           double availableHeight);

struct BottomSheetRelease {
    // Absent: nothing is written (a release that is not vertical).
    std::optional<double> newHeight{};
    bool dismiss = false;
    bool writesIsDragging = false;
};
BottomSheetRelease bottomSheetRelease(const DraggableBottomSheetLimits& limits, double currentHeight,
                                      const DragSample& release, double availableHeight);

}  // namespace nvk
