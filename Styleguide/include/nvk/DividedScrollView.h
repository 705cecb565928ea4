#pragma once
// Hairline dividers at a scroll view's top and bottom edges that show only
// while content lies under that edge: the top one once the content is more
// than a point away from its resting offset, the bottom one while more
// content lies below the visible area. They are overlays of the scroll view,
// so they stay at its edges; the line is the navigation bar's divider.
// From platform 15 the visibility comes from the scroll view's own geometry,
// starts hidden and switches without animation; before 15 it comes from
// anchors the content publishes (dividedScrollViewContent), resolved at
// each layout, and the opacity springs. Both branch at each evaluation.

#include <optional>

#include "nvk/ui/ScrollView.h"
#include "nvk/ui/View.h"

namespace nvk {

struct DividerEdges {
    bool top = false;
    bool bottom = false;
    static DividerEdges all() { return {true, true}; }
};

struct DividerVisibilities {
    bool top = false;
    bool bottom = false;
    friend bool operator==(const DividerVisibilities&, const DividerVisibilities&) = default;
};

// The bottom compares with the content size less the top inset, as the
// original does.
DividerVisibilities dividerVisibilities(DividerEdges wanted, const ui::ScrollGeometry& geometry);

// On the scroll view.
ui::View dividedScrollView(ui::View scrollView, DividerEdges edges);
// On the content: publishes its top and bottom edges before 15, nothing
// from 15.
ui::View dividedScrollViewContent(ui::View content, DividerEdges edges);

// Before 15, from the published edge's vertical position in a reader at
// that edge (none: nothing published): the top shows once the content's top
// is more than a point above the reader's, the bottom while the content's
// bottom lies below the reader's.
bool topDividerShown(std::optional<double> anchorY);
bool bottomDividerShown(std::optional<double> anchorY, double readerHeight);

}  // namespace nvk
