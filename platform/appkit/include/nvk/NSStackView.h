#pragma once
// A stack view lines its arranged subviews up along one axis, first at the
// leading (horizontal) or top (vertical) end, inside its edge insets.
//
// Along the axis each view takes its fitting size (intrinsic size, else
// the size of its constraints' content, else its current size); the
// distribution shares out the difference from the stack's length:
//   gravityAreas         views keep their size, packed from the start
//   fill                 the view with the lowest hugging priority takes
//                        extra room, the one with the lowest compression
//                        resistance gives room up (the first of equals)
//   fillEqually          every view gets the same length
//   fillProportionally   lengths in proportion to the fitting sizes
//   equalSpacing         sizes kept, the gaps widened to fill (at least
//                        the spacing)
//   equalCentering       sizes kept, centres at equal distances
// Across the axis the alignment places each view (top, bottom, centreY
// and the first baseline read as top for a horizontal stack; leading,
// trailing, left, right and centreX for a vertical one; width or height
// fill the stack), at its intrinsic size, or the stack's size where it has
// none.
//
// Hidden arranged views take no room while detachesHiddenViews holds, and
// views whose visibility priority is notVisible never do. When the views
// do not fit along the axis, the views of the lowest visibility priority
// below mustHold are left out first until the rest fit. Main thread only.

#include "nvk/NSEdgeInsets.h"
#include "nvk/NSView.h"

#include <memory>
#include <vector>

namespace nvk {

enum class NSUserInterfaceLayoutOrientation { horizontal = 0, vertical = 1 };

enum class NSStackViewDistribution {
    gravityAreas = -1,
    fill = 0,
    fillEqually = 1,
    fillProportionally = 2,
    equalSpacing = 3,
    equalCentering = 4,
};

using NSStackViewVisibilityPriority = float;
inline constexpr NSStackViewVisibilityPriority NSStackViewVisibilityPriorityMustHold = 1000;
inline constexpr NSStackViewVisibilityPriority NSStackViewVisibilityPriorityDetachOnlyIfNecessary = 900;
inline constexpr NSStackViewVisibilityPriority NSStackViewVisibilityPriorityNotVisible = 0;

class NSStackView : public NSView {
public:
    static std::shared_ptr<NSStackView> make(Rect frame = {});
    static std::shared_ptr<NSStackView> stackViewWithViews(const std::vector<std::shared_ptr<NSView>>& views);
    explicit NSStackView(Rect frame = {}) : NSView(frame) {}

    NSUserInterfaceLayoutOrientation orientation() const { return orientation_; }
    // Also resets the alignment to the centre across the new axis.
    void setOrientation(NSUserInterfaceLayoutOrientation orientation);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);
    NSLayoutAttribute alignment() const { return alignment_; }
    void setAlignment(NSLayoutAttribute alignment);
    NSStackViewDistribution distribution() const { return distribution_; }
    void setDistribution(NSStackViewDistribution distribution);
    NSEdgeInsets edgeInsets() const { return edgeInsets_; }
    void setEdgeInsets(NSEdgeInsets insets);
    bool detachesHiddenViews() const { return detachesHidden_; }
    void setDetachesHiddenViews(bool detaches);

    const std::vector<std::shared_ptr<NSView>>& arrangedSubviews() const { return arranged_; }
    // Also adds the view as a subview when it is not one yet.
    void addArrangedSubview(const std::shared_ptr<NSView>& view);
    void insertArrangedSubview(const std::shared_ptr<NSView>& view, std::size_t index);
    // Leaves the view a subview.
    void removeArrangedSubview(const std::shared_ptr<NSView>& view);
    // The arranged views laid out now, in order.
    std::vector<std::shared_ptr<NSView>> views() const;
    // Arranged views left out of the last layout (hidden, not visible or
    // without room).
    std::vector<std::shared_ptr<NSView>> detachedViews() const;

    NSStackViewVisibilityPriority visibilityPriorityForView(const NSView& view) const;
    void setVisibilityPriority(NSStackViewVisibilityPriority priority, const std::shared_ptr<NSView>& view);

    // The arranged views' fitting sizes with spacing and insets.
    Size intrinsicContentSize() const override;
    void layout() override;

private:
    struct Entry {
        std::shared_ptr<NSView> view;
        double length = 0;
        double cross = NSView::noIntrinsicMetric;
    };
    bool vertical() const { return orientation_ == NSUserInterfaceLayoutOrientation::vertical; }
    bool isCandidate(const NSView& view) const;
    std::vector<Entry> measure() const;
    void changed();

    NSUserInterfaceLayoutOrientation orientation_ = NSUserInterfaceLayoutOrientation::horizontal;
    double spacing_ = 8;
    NSLayoutAttribute alignment_ = NSLayoutAttribute::centerY;
    NSStackViewDistribution distribution_ = NSStackViewDistribution::gravityAreas;
    NSEdgeInsets edgeInsets_;
    bool detachesHidden_ = true;
    std::vector<std::shared_ptr<NSView>> arranged_;
    std::vector<std::pair<std::weak_ptr<NSView>, NSStackViewVisibilityPriority>> visibility_;
    std::vector<std::weak_ptr<NSView>> laidOut_;
};

}  // namespace nvk
