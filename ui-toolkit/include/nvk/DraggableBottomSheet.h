#pragma once
// A sheet anchored to the bottom of the space it is given, dragged up and
// down and settling at its minimum, ideal or maximum height on release (or
// asking to be dismissed when it has no minimum); the rules are
// DraggableBottomSheetModel's. The committed height, the live drag offset
// and the dragging flag are the caller's bindings. The drag indicator's
// place is a control too: a Tab stop whose arrow keys move the sheet to
// its next resting height up or down (Home and End: the lowest and the
// highest), on the accessibility tree as a slider whose value is the
// committed height, which an assistive technology can set within those
// heights. Escape dismisses the sheet where a drag can (no minimum).
// Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nvk/DraggableBottomSheetModel.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

// The heights the sheet rests at, lowest first: its minimum (when it has
// one), ideal and maximum height within `availableHeight`.
std::vector<double> bottomSheetRestingHeights(const DraggableBottomSheetLimits& limits, double availableHeight);

struct DraggableBottomSheet {
    std::optional<double> minHeight;
    double idealHeight = 0;
    std::optional<double> maxHeight;
    ui::Color backgroundColor;
    ui::Color dragIndicatorColor;
    ui::Binding<double> currentHeight;
    ui::Binding<double> currentDragOffset;
    ui::GestureMask dragGestureMask = ui::GestureMask::all;
    std::function<void()> dismiss;
    ui::Binding<bool> isDragging;
    bool shouldHaveBackgroundShadow = true;
    ui::View content;
    // What a screen reader calls the sheet's height control; "Sheet
    // height" when empty.
    std::string accessibilityLabel{};

    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
