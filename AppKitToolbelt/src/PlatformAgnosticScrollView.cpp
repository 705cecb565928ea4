/*
 * Gives scroll and stack views one set of accessors for insets, offsets and distances from either
 * end. The distance setters take a snapshot of the measures, turn the distance into a clip view
 * origin and hand it to one clamping helper, while the plain offset setter does not clamp. The two
 * view classes add a switch for wheel scrolling and fixed stack defaults.
 */
#include "nvk/PlatformAgnosticScrollView.h"

#include <algorithm>
#include <cmath>

namespace nvk {

namespace {

struct Metrics {
    double document, height, top, bottom;
};

// The height is that of the scroll view itself, not of its clip view; a missing document counts as
// height 0.
Metrics metricsOf(const NSScrollView& s) {
    auto document = s.documentView();
    NSEdgeInsets in = s.contentInsets();
    return {document ? document->bounds().height() : 0, s.bounds().height(), in.top, in.bottom};
}

// The lower limit wins when the content is shorter than the view. A
// distance that is not a number (a 0/0 upstream) leaves the view where it
// is; infinities land at an end.
void scrollToY(NSScrollView& s, const Metrics& m, double y) {
    if (std::isnan(y)) return;
    // With document 1000, height 400, top 20 and bottom 30, y is held between -20 and 630. With
    // document 100 the upper limit is -270, and the outer max gives -20.
    y = std::max(std::min(y, m.document - m.height + m.bottom), -m.top);
    // After the clamp, y is still infinite only if one of the measures is not finite.
    if (!std::isfinite(y)) return;
    NSClipView& clip = *s.contentView();
    // The horizontal position is kept. The scrollers do not follow the clip view by themselves,
    // hence the reflect call.
    clip.scrollToPoint({clip.bounds().minX(), y});
    s.reflectScrolledClipView(clip);
}

}  // namespace

NSEdgeInsets contentInset(const NSScrollView& scrollView) { return scrollView.contentInsets(); }
void setContentInset(NSScrollView& scrollView, NSEdgeInsets insets) { scrollView.setContentInsets(insets); }

Point contentOffset(const NSScrollView& scrollView) { return scrollView.contentView()->bounds().origin; }

void setContentOffset(NSScrollView& scrollView, Point offset) {
    scrollView.contentView()->scrollToPoint(offset);
    scrollView.reflectScrolledClipView(*scrollView.contentView());
}

NSEdgeInsets scrollIndicatorInsets(const NSScrollView& scrollView) { return scrollView.scrollerInsets(); }
void setScrollIndicatorInsets(NSScrollView& scrollView, NSEdgeInsets insets) { scrollView.setScrollerInsets(insets); }

double distanceFromTop(const NSScrollView& scrollView) {
    // Resting at the top with an inset of 20, the clip origin is -20 and the distance 0.
    return scrollView.contentView()->bounds().minY() + scrollView.contentInsets().top;
}

void setDistanceFromTop(NSScrollView& scrollView, double distance) {
    const Metrics m = metricsOf(scrollView);
    scrollToY(scrollView, m, distance - m.top);
}

double distanceFromBottom(const NSScrollView& scrollView) {
    const Metrics m = metricsOf(scrollView);
    // With document 1000, height 400 and bottom inset 30, an origin of 630 gives 0, the same end
    // that the clamp allows.
    return m.document - scrollView.contentView()->bounds().minY() - m.height + m.bottom;
}

void setDistanceFromBottom(NSScrollView& scrollView, double distance) {
    const Metrics m = metricsOf(scrollView);
    // The formula of distanceFromBottom solved for the origin, so a value read there can be set
    // again here.
    scrollToY(scrollView, m, m.document - distance - m.height + m.bottom);
}

NSUserInterfaceLayoutOrientation axis(const NSStackView& stackView) { return stackView.orientation(); }
void setAxis(NSStackView& stackView, NSUserInterfaceLayoutOrientation axis) { stackView.setOrientation(axis); }

std::shared_ptr<PlatformAgnosticScrollView> PlatformAgnosticScrollView::make(Rect frame) {
    auto view = std::make_shared<PlatformAgnosticScrollView>(frame);
    view->tile();
    return view;
}

void PlatformAgnosticScrollView::scrollWheel(const NSEvent& event) {
    if (scrollEnabled_) {
        NSScrollView::scrollWheel(event);
    } else if (auto next = nextResponder()) {
        // A disabled view passes the event on, so an enclosing scroll view can still move; with no
        // next responder it is dropped.
        next->scrollWheel(event);
    }
}

std::shared_ptr<PlatformAgnosticStackView> PlatformAgnosticStackView::make(Rect frame) {
    return std::make_shared<PlatformAgnosticStackView>(frame);
}

PlatformAgnosticStackView::PlatformAgnosticStackView(Rect frame) : NSStackView(frame) {
    setDistribution(NSStackViewDistribution::fill);
    setSpacing(0);
}

}  // namespace nvk
