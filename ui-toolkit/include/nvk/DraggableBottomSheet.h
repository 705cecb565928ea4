#pragma once
// A sheet anchored to the bottom of the space it is given, dragged up and
// down and settling at its minimum, ideal or maximum height on release (or
// asking to be dismissed when it has no minimum); the rules are
// DraggableBottomSheetModel's. The committed height, the live drag offset
// and the dragging flag are the caller's bindings. Main thread only.

#include <functional>
#include <optional>

#include "nvk/DraggableBottomSheetModel.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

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

    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
