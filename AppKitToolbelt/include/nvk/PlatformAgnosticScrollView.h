#pragma once
// Scroll and stack views in the terms shared view code uses: a scroll
// view's content inset, content offset and indicator insets, the two
// vertical scroll distances measured from the top and from the bottom, a
// stack view's axis; a scroll view that can refuse to scroll and a stack
// view with neutral defaults. Main thread only.
//
// Distances are in points, with D the height of the document view's bounds
// (0 without one), B the height of the scroll view's bounds and top and
// bottom its content insets:
//   distanceFromTop      clip view bounds origin y + top (0 at the very top)
//   distanceFromBottom   D - origin y - B + bottom (0 at the very bottom)
// Writing either scrolls the clip view (keeping its x) to the matching y,
// at most D - B + bottom and then at least -top (so content shorter than
// the view rests at -top), and reflects the clip view in the scrollers.
// A distance that is not a number changes nothing; an infinite one
// scrolls to the matching end.
// These read the clip view's y as measured from the document's top, as a
// flipped document view has it.

#include "nvk/NSScrollView.h"
#include "nvk/NSStackView.h"

#include <memory>

namespace nvk {

NSEdgeInsets contentInset(const NSScrollView& scrollView);
void setContentInset(NSScrollView& scrollView, NSEdgeInsets insets);
// The clip view's bounds origin.
Point contentOffset(const NSScrollView& scrollView);
// Scrolls the clip view to exactly the point, then reflects it.
void setContentOffset(NSScrollView& scrollView, Point offset);
NSEdgeInsets scrollIndicatorInsets(const NSScrollView& scrollView);
void setScrollIndicatorInsets(NSScrollView& scrollView, NSEdgeInsets insets);

double distanceFromTop(const NSScrollView& scrollView);
void setDistanceFromTop(NSScrollView& scrollView, double distance);
double distanceFromBottom(const NSScrollView& scrollView);
void setDistanceFromBottom(NSScrollView& scrollView, double distance);

NSUserInterfaceLayoutOrientation axis(const NSStackView& stackView);
void setAxis(NSStackView& stackView, NSUserInterfaceLayoutOrientation axis);

// While scrolling is off, wheel events go unchanged to the next responder
// (an enclosing scroll view), or nowhere without one; the switch affects
// only events that arrive later.
class PlatformAgnosticScrollView : public NSScrollView {
public:
    static std::shared_ptr<PlatformAgnosticScrollView> make(Rect frame = {});
    explicit PlatformAgnosticScrollView(Rect frame = {}) : NSScrollView(frame) {}

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    void scrollWheel(const NSEvent& event) override;

private:
    bool scrollEnabled_ = true;
};

// Fill distribution and no spacing, whatever the platform's defaults.
class PlatformAgnosticStackView : public NSStackView {
public:
    static std::shared_ptr<PlatformAgnosticStackView> make(Rect frame = {});
    explicit PlatformAgnosticStackView(Rect frame = {});
};

}  // namespace nvk
