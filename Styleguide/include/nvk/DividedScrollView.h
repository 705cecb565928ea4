#pragma once
// Hairline dividers at a scroll view's top and bottom edges that show only
// while content lies under that edge: the top one once the content is more
// than a point away from its resting offset, the bottom one while more
// content lies below the visible area. They are overlays of the scroll view,
// so they stay at its edges. Visibility comes from the scroll view's own
// geometry (the layer is at version 15.1), starts hidden and switches
// without animation.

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
// On the content: nothing to publish where the scroll geometry decides.
inline ui::View dividedScrollViewContent(ui::View content, DividerEdges) { return content; }

}  // namespace nvk
