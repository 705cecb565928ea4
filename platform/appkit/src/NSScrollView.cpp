/*
 * Shows a movable part of a larger document view: the origin of the clip view's bounds is the
 * scroll position, and changing it is what scrolls. tile() places the clip view and scrollers and
 * settles which scrollers show, while reflectScrolledClipView() turns the bounds into knob sizes
 * and positions. Layout runs them in that order, because the clip view's size sets the scroll
 * range. Wheel events and inset changes pass through constrainBoundsRect() first, as
 * scrollToPoint() takes any origin it is given.
 */
#include "nvk/NSScrollView.h"

#include "nvk/NotificationCenter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace nvk {

namespace {

void fillBounds(const NSView& view, const NSColor& color) {
    cairo_t* cr = NSGraphicsContext::currentContext();
    auto rgb = color.usingColorSpace(NSColor::ColorSpace::sRGB);
    if (!cr || !rgb) return;
    auto k = rgb->cgColorComponents();
    if (k.size() < 4) return;
    Rect b = view.bounds();
    cairo_set_source_rgba(cr, k[0], k[1], k[2], k[3]);
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_fill(cr);
}

// Scroll range of the clip view's bounds origin along one axis.
struct Range {
    double min, max;
    // A document smaller than the view puts max below min; the span is then 0, which means there
    // is nothing to scroll.
    double span() const { return std::max(0.0, max - min); }
};

// For a document from 0 to 1000, a view 300 high and insets of 20 at the top and 10 at the bottom,
// the range is -20 to 710 when flipped and -10 to 720 when not.
Range verticalRange(const NSClipView& clip) {
    Rect doc = clip.documentRect();
    NSEdgeInsets in = clip.contentInsets();
    double h = clip.bounds().height();
    // A flipped document starts at the top; an unflipped one measures y
    // from its bottom, so the top inset lies at the high end.
    if (clip.isFlipped()) return {doc.minY() - in.top, doc.maxY() - h + in.bottom};
    return {doc.minY() - in.bottom, doc.maxY() - h + in.top};
}

Range horizontalRange(const NSClipView& clip) {
    Rect doc = clip.documentRect();
    NSEdgeInsets in = clip.contentInsets();
    return {doc.minX() - in.left, doc.maxX() - clip.bounds().width() + in.right};
}

}  // namespace

// MARK: - Clip view

std::shared_ptr<NSClipView> NSClipView::make(Rect frame) { return std::make_shared<NSClipView>(frame); }

NSClipView::NSClipView(Rect frame)
    : NSView(frame),
      background_(NSColor::dynamic("controlBackgroundColor", NSColor::sRGB(1, 1, 1), NSColor::sRGB(0.1176471, 0.1176471, 0.1176471))) {}

// Follows the document, so that y runs the same way in both views.
bool NSClipView::isFlipped() const { return documentView_ && documentView_->isFlipped(); }

void NSClipView::setDocumentView(std::shared_ptr<NSView> view) {
    // Setting the same view again must not take it out of the tree and put it back.
    if (documentView_ == view) return;
    if (documentView_) documentView_->removeFromSuperview();
    documentView_ = std::move(view);
    if (documentView_) addSubview(documentView_);
    setNeedsDisplay(true);
}

Rect NSClipView::documentRect() const { return documentView_ ? documentView_->frame() : Rect{}; }

Rect NSClipView::documentVisibleRect() const {
    if (!documentView_) return {};
    return documentView_->convertRectFromView(bounds(), this);
}

void NSClipView::scrollToPoint(Point newOrigin) {
    // Without a real move there is no notification, so observers are not woken for nothing.
    if (bounds().origin == newOrigin) return;
    setBoundsOrigin(newOrigin);
    if (postsBounds_) NotificationCenter::defaultCenter().post(std::string(boundsDidChangeNotification), shared_from_this());
}

Rect NSClipView::constrainBoundsRect(Rect proposed) const {
    Range h = horizontalRange(*this), v = verticalRange(*this);
    // std::clamp is undefined when max is below min, so min and max are nested instead. A document
    // narrower than the view then rests at h.min, its left edge.
    double x = std::max(h.min, std::min(proposed.minX(), h.max));
    double y;
    // With no insets, a document 100 high in a view 300 high has the range 0 to -200. Flipped, y
    // becomes 0; unflipped it becomes -200, so the view spans -200 to 100 and the document's top
    // meets its upper edge.
    if (v.max < v.min) {
        // A document shorter than the view shows its top.
        y = isFlipped() ? v.min : v.max;
    } else {
        y = std::clamp(proposed.minY(), v.min, v.max);
    }
    return {x, y, proposed.width(), proposed.height()};
}

void NSClipView::drawRect(Rect) {
    if (drawsBackground_) fillBounds(*this, background_);
}

// MARK: - Scroll view

std::shared_ptr<NSScrollView> NSScrollView::make(Rect frame) {
    auto view = std::make_shared<NSScrollView>(frame);
    // tile() adds subviews, so it waits until a shared_ptr to the view exists.
    view->tile();
    return view;
}

NSScrollView::NSScrollView(Rect frame)
    : NSView(frame),
      clipView_(NSClipView::make()),
      vertical_(NSScroller::make({0, 0, 15, 100})),
      horizontal_(NSScroller::make({0, 0, 100, 15})),
      style_(NSScroller::preferredScrollerStyle()) {}

void NSScrollView::setContentView(std::shared_ptr<NSClipView> clipView) {
    if (!clipView || clipView == clipView_) return;
    auto document = clipView_->documentView();
    // The document leaves the old clip view before the new one takes it over. A new clip view that
    // brings its own document keeps that one.
    clipView_->setDocumentView(nullptr);
    clipView_->removeFromSuperview();
    clipView_ = std::move(clipView);
    clipView_->setContentInsets(contentInsets_);
    if (document && !clipView_->documentView()) clipView_->setDocumentView(document);
    setNeedsLayout(true);
    tile();
}

void NSScrollView::setDocumentView(std::shared_ptr<NSView> view) {
    clipView_->setDocumentView(std::move(view));
    tile();
    reflectScrolledClipView(*clipView_);
}

void NSScrollView::setHasVerticalScroller(bool has) {
    hasVertical_ = has;
    tile();
}

void NSScrollView::setHasHorizontalScroller(bool has) {
    hasHorizontal_ = has;
    tile();
}

void NSScrollView::adoptScroller(std::shared_ptr<NSScroller>& slot, std::shared_ptr<NSScroller> scroller) {
    if (!scroller || scroller == slot) return;
    scroller->setKnobStyle(slot->knobStyle());
    // Must come before the slot is overwritten, since tile() only knows the scrollers in the slots
    // and would leave the old one on screen.
    slot->removeFromSuperview();
    slot = std::move(scroller);
    tile();
    reflectScrolledClipView(*clipView_);
}

void NSScrollView::setVerticalScroller(std::shared_ptr<NSScroller> scroller) { adoptScroller(vertical_, std::move(scroller)); }

void NSScrollView::setHorizontalScroller(std::shared_ptr<NSScroller> scroller) {
    adoptScroller(horizontal_, std::move(scroller));
}

void NSScrollView::setAutohidesScrollers(bool autohides) {
    autohides_ = autohides;
    tile();
}

void NSScrollView::setScrollerStyle(NSScrollerStyle style) {
    style_ = style;
    tile();
}

void NSScrollView::setScrollerKnobStyle(NSScrollerKnobStyle style) {
    vertical_->setKnobStyle(style);
    horizontal_->setKnobStyle(style);
}

// Both scrollers share one style, so a single scroller that cannot be an overlay makes both
// legacy.
NSScrollerStyle NSScrollView::effectiveStyle() const {
    if (style_ == NSScrollerStyle::overlay && vertical_->isCompatibleWithOverlayScrollers() &&
        horizontal_->isCompatibleWithOverlayScrollers()) {
        return NSScrollerStyle::overlay;
    }
    return NSScrollerStyle::legacy;
}

void NSScrollView::setContentInsets(NSEdgeInsets insets) {
    contentInsets_ = insets;
    clipView_->setContentInsets(insets);
    tile();
    // New insets move the scroll range, and the old origin may now lie outside it.
    clipView_->scrollToPoint(clipView_->constrainBoundsRect(clipView_->bounds()).origin);
    reflectScrolledClipView(*clipView_);
}

void NSScrollView::setScrollerInsets(NSEdgeInsets insets) {
    scrollerInsets_ = insets;
    tile();
}

bool NSScrollView::canScroll(bool vertical) const {
    if (!clipView_->documentView()) return false;
    return (vertical ? verticalRange(*clipView_) : horizontalRange(*clipView_)).span() > 0;
}

void NSScrollView::tile() {
    const NSScrollerStyle style = effectiveStyle();
    const double room = NSScroller::scrollerWidth(NSControlSize::regular, style);
    // Overlay scrollers are drawn thinner than legacy ones and take no room.
    const double thickness = style == NSScrollerStyle::legacy ? room : 11;
    const Size size = bounds().size;
    // The clip view's size decides whether the document overflows, so the
    // scrollers' visibility is settled in two rounds at most.
    bool showV = hasVertical_, showH = hasHorizontal_;
    // Take a view of 200 by 200, scrollers 15 wide and a document of 100 by 300. The first round
    // tries both scrollers and finds only vertical overflow; the second gives the clip view 185 by
    // 200 and confirms it.
    for (int round = 0; round < 2; ++round) {
        double clipW = std::max(0.0, size.width - (showV ? room : 0));
        double clipH = std::max(0.0, size.height - (showH ? room : 0));
        // y is measured from the bottom here, so the clip view starts above the horizontal
        // scroller.
        clipView_->setFrame({0, showH ? room : 0, clipW, clipH});
        if (!autohides_) break;
        bool v = hasVertical_ && canScroll(true), h = hasHorizontal_ && canScroll(false);
        if (v == showV && h == showH) break;
        showV = v, showH = h;
    }
    if (clipView_->superview().get() != this) addSubview(clipView_, false, nullptr);
    const NSEdgeInsets& in = scrollerInsets_;
    // Legacy scrollers leave the shared corner free: in a view of 200 by 200 with a room of 15 and
    // no insets, each one is 185 long.
    const double bottomRoom = showH && style == NSScrollerStyle::legacy ? room : 0;
    const double rightRoom = showV && style == NSScrollerStyle::legacy ? room : 0;
    vertical_->setScrollerStyle(style);
    horizontal_->setScrollerStyle(style);
    vertical_->setFrame({size.width - thickness - in.right, bottomRoom + in.bottom + contentInsets_.bottom, thickness,
                         std::max(0.0, size.height - bottomRoom - in.top - in.bottom - contentInsets_.top -
                                           contentInsets_.bottom)});
    horizontal_->setFrame({in.left + contentInsets_.left, in.bottom, std::max(0.0, size.width - rightRoom - in.left - in.right - contentInsets_.left - contentInsets_.right),
                           thickness});
    // Views are added or removed only when their visibility changes, so tile() can be called as
    // often as needed.
    for (auto [scroller, show] : {std::pair{vertical_, showV}, std::pair{horizontal_, showH}}) {
        if (show && scroller->superview().get() != this) addSubview(scroller);
        if (!show && scroller->superview().get() == this) scroller->removeFromSuperview();
    }
}

void NSScrollView::layout() {
    tile();
    reflectScrolledClipView(*clipView_);
    NSView::layout();
}

// The inherited resizing is not called, because tile() sets the frames of the clip view and
// scrollers itself.
void NSScrollView::resizeSubviewsWithOldSize(Size) {
    tile();
    reflectScrolledClipView(*clipView_);
}

void NSScrollView::reflectScrolledClipView(NSClipView& clipView) {
    // A clip view that is not the current one must not move the knobs.
    if (&clipView != clipView_.get()) return;
    const Rect b = clipView.bounds();
    const Rect doc = clipView.documentRect();
    const NSEdgeInsets& in = contentInsets_;
    {
        Range r = verticalRange(clipView);
        // The insets do not count as visible: a height of 300 with insets of 20 and 10 leaves 270,
        // so a document 1000 high gives a proportion of 0.27.
        double visible = b.height() - in.top - in.bottom;
        double proportion = doc.height() > 0 ? std::clamp(visible / doc.height(), 0.0, 1.0) : 1;
        double value = r.span() > 0 ? std::clamp((b.minY() - r.min) / r.span(), 0.0, 1.0) : 0;
        // The scroller reads 0 at the top, but an unflipped range starts at the bottom.
        if (!clipView.isFlipped()) value = 1 - value;
        vertical_->setKnobProportion(proportion);
        // The span is tested again because the inversion turns the 0 of an unscrollable document
        // into 1.
        vertical_->setDoubleValue(r.span() > 0 ? value : 0);
        vertical_->setEnabled(r.span() > 0);
    }
    {
        Range r = horizontalRange(clipView);
        double visible = b.width() - in.left - in.right;
        double proportion = doc.width() > 0 ? std::clamp(visible / doc.width(), 0.0, 1.0) : 1;
        horizontal_->setKnobProportion(proportion);
        horizontal_->setDoubleValue(r.span() > 0 ? std::clamp((b.minX() - r.min) / r.span(), 0.0, 1.0) : 0);
        horizontal_->setEnabled(r.span() > 0);
    }
    if (autohides_) {
        bool v = hasVertical_ && canScroll(true), h = hasHorizontal_ && canScroll(false);
        bool shownV = vertical_->superview().get() == this, shownH = horizontal_->superview().get() == this;
        // tile() does not call back into this method, so the two cannot loop.
        if (v != shownV || h != shownH) tile();
    }
}

void NSScrollView::scrollWheel(const NSEvent& event) {
    const double dx = event.scrollingDeltaX(), dy = event.scrollingDeltaY();
    // The larger delta picks the axis that is tested, and a tie counts as vertical. If that axis
    // has no room, the event goes up the responder chain, where an outer scroll view can use it.
    const bool vertical = std::abs(dy) >= std::abs(dx);
    if (!canScroll(vertical)) {
        NSView::scrollWheel(event);
        return;
    }
    NSClipView& clip = *clipView_;
    const Rect b = clip.bounds();
    // Positive deltas bring the document's top (leading edge) into view.
    Point target{b.minX() - dx, clip.isFlipped() ? b.minY() - dy : b.minY() + dy};
    // From y 100, a dy of 10 aims at 90 when flipped and 110 when not. Both axes move by their
    // deltas, and the limits stop either one at its end.
    clip.scrollToPoint(clip.constrainBoundsRect({target, b.size}).origin);
    reflectScrolledClipView(clip);
}

// The search starts at the parent, so a scroll view passed in does not find itself; the nearest
// one wins.
std::shared_ptr<NSScrollView> enclosingScrollView(const NSView& view) {
    for (auto v = view.superview(); v; v = v->superview()) {
        if (auto scroll = std::dynamic_pointer_cast<NSScrollView>(v)) return scroll;
    }
    return nullptr;
}

}  // namespace nvk
