/*
 * Bridges an AppKit view and a declarative view graph in both directions. Layout, drawing and hit
 * testing first bring the graph up to date at the view's bounds size, then use its frames; mouse
 * and wheel events are converted to graph coordinates and passed in. Going the other way, a change
 * in the content marks the view for layout and display, so the next AppKit pass picks it up. The
 * controller keeps its own copy of the root view and creates the hosting view from it on demand.
 */
#include "nvk/ui/NSHostingView.h"

#include "nvk/ui/HostingWindow.h"
#include "nvk/ui/ScrollView.h"

#include "nvk/ui/Renderer.h"

#include <cairo.h>

#include <cmath>

namespace nvk::ui {

std::shared_ptr<NSHostingView> NSHostingView::make(View rootView, Rect frame) {
    return observingContent(std::make_shared<NSHostingView>(std::move(rootView), frame));
}

// Runs after construction because the handler needs a weak pointer to a view that is already
// shared. A strong capture would be a cycle, as the view owns the graph that stores the handler.
std::shared_ptr<NSHostingView> NSHostingView::observingContent(std::shared_ptr<NSHostingView> view) {
    // An invalidated view in the content redraws (and re-lays out) through
    // the AppKit tree's own display request.
    std::weak_ptr<NSHostingView> weak = view;
    view->graph_.setNeedsUpdateHandler([weak] {
        if (auto v = weak.lock()) {
            v->setNeedsLayout(true);
            v->setNeedsDisplay(true);
        }
    });
    return view;
}

NSHostingView::NSHostingView(View rootView, Rect frame) : NSView(frame), graph_(std::move(rootView)) {
    setNeedsLayout(true);
}

void NSHostingView::setRootView(View rootView) {
    graph_.setRoot(std::move(rootView));
    // New content may have another ideal size, so the cached answer must go as well as the layout.
    invalidateIntrinsicContentSize();
    setNeedsLayout(true);
    setNeedsDisplay(true);
}

void NSHostingView::setSizingOptions(unsigned options) {
    sizingOptions_ = options;
    invalidateIntrinsicContentSize();
}

Size NSHostingView::contentFittingSize() {
    // Pending changes are evaluated first, so the size measured is that of the current content.
    graph_.update();
    return graph_.sizeThatFits(ProposedViewSize::unspecified());
}

Size NSHostingView::intrinsicContentSize() const {
    // Only this bit matters here: minSize | maxSize is 5, and 5 & 2 is 0, so no size is reported;
    // standardBounds is 7 and gives the measured one.
    if (!(sizingOptions_ & NSHostingSizingOptions::intrinsicContentSize)) {
        return {noIntrinsicMetric, noIntrinsicMetric};
    }
    // Measuring updates the graph, hence the cast in a const override.
    return const_cast<NSHostingView*>(this)->contentFittingSize();
}

void NSHostingView::layoutGraphIfNeeded() {
    // Updating comes first because it can itself make a layout necessary. If none is needed and
    // the size is unchanged, the frames are kept and layoutCount does not move.
    graph_.update();
    const Size size = bounds().size;
    if (!graph_.needsLayout() && graph_.size() == size) return;
    graph_.layout(size);
    ++layouts_;
    graph_.update();
}

void NSHostingView::layout() {
    NSView::layout();
    layoutGraphIfNeeded();
}

void NSHostingView::drawRect(Rect) {
    ++draws_;
    // Drawing can come without a layout pass before it, so the frames are checked here too.
    layoutGraphIfNeeded();
    cairo_t* cr = NSGraphicsContext::currentContext();
    if (!cr) return;
    cairo_save(cr);
    // The graph's origin is the top-left of the bounds: with bounds starting at y 20, graph y 0 is
    // drawn at 20. graphPoint and hitTest subtract the same offset and must stay in step.
    cairo_translate(cr, bounds().minX(), bounds().minY());
    renderDisplayList(graph_.render(), cr);
    cairo_restore(cr);
}

std::shared_ptr<NSView> NSHostingView::hitTest(Point point) {
    // Subviews (AppKit views inside the content) first, then the content.
    if (auto hit = NSView::hitTest(point); hit && hit.get() != this) return hit;
    if (isHidden() || !frame().contains(point)) return nullptr;
    layoutGraphIfNeeded();
    // The content takes the mouse only where one of its views is hit.
    const Point local = convertPointFromView(point, superview().get());
    // Null where the content has nothing to hit lets the search go on to views behind this one.
    return graph_.hitTest({local.x - bounds().minX(), local.y - bounds().minY()}) ? sharedView() : nullptr;
}

Point NSHostingView::graphPoint(const NSEvent& event) const {
    // A null view means the point is in window coordinates.
    const Point p = convertPointFromView(event.locationInWindow(), nullptr);
    return {p.x - bounds().minX(), p.y - bounds().minY()};
}

void NSHostingView::mouseDown(const NSEvent& event) { graph_.pointerDown(graphPoint(event)); }
void NSHostingView::mouseDragged(const NSEvent& event) { graph_.pointerMoved(graphPoint(event)); }
void NSHostingView::mouseUp(const NSEvent& event) {
    graph_.pointerUp(graphPoint(event));
    graph_.update();
}

void NSHostingView::viewDidMoveToWindow() {
    graph_.setEnvironment(graph_.environment().with<HostingWindowKey>(window()));
}

void NSHostingView::rightMouseDown(const NSEvent& event) {
    const Point p = graphPoint(event);
    // Button 1 is the right button. The secondary click happens on the press, and only if
    // otherButton reports that nothing took it.
    if (!graph_.otherButton(p, 1, true)) graph_.secondaryClick(p);
    graph_.update();
}

void NSHostingView::rightMouseUp(const NSEvent& event) {
    graph_.otherButton(graphPoint(event), 1, false);
    graph_.update();
}

void NSHostingView::otherMouseDown(const NSEvent& event) {
    graph_.otherButton(graphPoint(event), event.buttonNumber(), true);
    graph_.update();
}

void NSHostingView::otherMouseUp(const NSEvent& event) {
    graph_.otherButton(graphPoint(event), event.buttonNumber(), false);
    graph_.update();
}

void NSHostingView::scrollWheel(const NSEvent& event) {
    // Current frames are needed to find the scroll view under the pointer.
    layoutGraphIfNeeded();
    // The content's deltas run the other way: positive y scrolls down.
    const bool used = graph_.scroll(graphPoint(event), ScrollEvent{-event.scrollingDeltaX(), -event.scrollingDeltaY()});
    if (!used) {
        NSView::scrollWheel(event);
        return;
    }
    graph_.update();
    setNeedsDisplay(true);
}

void NSHostingView::mouseMoved(const NSEvent& event) {
    layoutGraphIfNeeded();
    graph_.pointerMoved(graphPoint(event));
    graph_.update();
}

void NSHostingView::mouseExited(const NSEvent&) {
    graph_.pointerExited();
    graph_.update();
}

std::shared_ptr<NSHostingController> NSHostingController::make(View rootView) {
    return std::make_shared<NSHostingController>(std::move(rootView));
}

void NSHostingController::loadView() { setView(NSHostingView::make(rootView_)); }

std::shared_ptr<NSHostingView> NSHostingController::hostingView() {
    return std::dynamic_pointer_cast<NSHostingView>(view());
}

void NSHostingController::setRootView(View rootView) {
    rootView_ = rootView;
    // Asking for hostingView would load the view; before that, storing the root is enough, as
    // loadView reads it.
    if (!isViewLoaded()) return;
    if (auto hosting = hostingView()) hosting->setRootView(std::move(rootView));
}

Size NSHostingController::sizeThatFits(ProposedViewSize proposal) {
    auto hosting = hostingView();
    // An assigned view of another kind ignores the proposal.
    if (!hosting) return view()->fittingSize();
    hosting->graph().update();
    return hosting->graph().sizeThatFits(proposal);
}

unsigned NSHostingController::sizingOptions() {
    auto hosting = hostingView();
    // The hosting view's value wins, since its options can also be set directly on it.
    return hosting ? hosting->sizingOptions() : sizingOptions_;
}

void NSHostingController::setSizingOptions(unsigned options) {
    sizingOptions_ = options;
    // Unlike setRootView, this loads the view if necessary, so the options reach it at once.
    if (auto hosting = hostingView()) hosting->setSizingOptions(options);
}

}  // namespace nvk::ui
