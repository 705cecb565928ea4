#pragma once
// Two panes along an axis with a draggable one-point divider. The
// reference pane has an explicit size, kept in the caller's binding (points,
// or a fraction of the split view's length); the flexible pane takes the
// rest and can be hidden. The divider's 6-point handle shows the resize
// cursor of its axis. The handle is a control too, as GTK's own paned
// separator: a Tab stop that the arrow keys move (Home and End to its
// limits), on the accessibility tree as a splitter whose value is the
// divider's place from the leading (top) edge, which an assistive
// technology can set. Nothing is persisted. Main thread only.

#include <optional>
#include <string>

#include "nvk/ui/Geometry.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

struct SplitViewSizingBehavior {
    enum class Kind { exact, proportional };
    Kind kind;
    ui::Binding<double> value;
    static SplitViewSizingBehavior exact(ui::Binding<double> points) { return {Kind::exact, std::move(points)}; }
    static SplitViewSizingBehavior proportional(ui::Binding<double> fraction) {
        return {Kind::proportional, std::move(fraction)};
    }
};

enum class SplitViewVisibility { all, referenceOnly };

// The length limits of the reference pane: each pane keeps `minimum`
// while there is room for both, a fixed flexible pane (not below the
// minimum) leaves the rest, and nothing is limited before the first
// measurement or while the reference pane is alone.
double splitViewClampedReferenceSize(std::optional<ui::Size> container, SplitViewVisibility visibility, double proposed,
                                     double minimum, std::optional<double> flexibleFixedSize, bool horizontal,
                                     double dividerSize = 1);

// Where the keyboard and an assistive technology may put the reference
// pane's length in a container `total` long: the drag's limits, and the
// whole container (less the divider) where a drag has none.
struct SplitViewLengthRange {
    double minimum = 0;
    double maximum = 0;
};
SplitViewLengthRange splitViewReferenceRange(double total, double minimum, double dividerSize = 1);

struct SplitView {
    using ViewVisibility = SplitViewVisibility;

    ui::Edge referenceEdge;
    SplitViewSizingBehavior sizingBehavior;
    std::optional<double> flexibleViewFixedSize;
    ViewVisibility viewVisibility = ViewVisibility::all;
    double minimumPrimaryAxisSize = 0;
    ui::View referenceView;
    ui::View flexibleView;
    double dividerSize = 1;
    // What a screen reader calls the divider; "Divider" when empty.
    std::string dividerAccessibilityLabel{};
    // Points an arrow key moves the divider.
    double keyboardStep = 10;

    bool isHorizontal() const { return referenceEdge == ui::Edge::leading || referenceEdge == ui::Edge::trailing; }
    bool isReferenceViewFirst() const { return referenceEdge == ui::Edge::leading || referenceEdge == ui::Edge::top; }
    ui::Edge flexibleViewEdge() const;
    double primaryAxisLength(ui::Size s) const { return isHorizontal() ? s.width : s.height; }
    double clampedReferenceSize(std::optional<ui::Size> container, ViewVisibility visibility, double proposed) const {
        return splitViewClampedReferenceSize(container, visibility, proposed, minimumPrimaryAxisSize, flexibleViewFixedSize,
                                             isHorizontal(), dividerSize);
    }
    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
