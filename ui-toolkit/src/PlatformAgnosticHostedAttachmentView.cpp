/*
 * Wraps a hosted view as an NSView that reports its fitting size as intrinsic size. The size is
 * cached and measured again on layout and on a new root view, and the layout system is told when
 * it needs to ask again.
 */
#include "nvk/PlatformAgnosticHostedAttachmentView.h"

#include "nvk/NSColor.h"

namespace nvk {

std::shared_ptr<PlatformAgnosticHostedAttachmentView> PlatformAgnosticHostedAttachmentView::make(ui::View rootView) {
    auto view = std::shared_ptr<PlatformAgnosticHostedAttachmentView>(new PlatformAgnosticHostedAttachmentView(std::move(rootView)));
    auto hosting = view->hostingController_->view();
    hosting->setWantsLayer(true);
    if (hosting->layer()) hosting->layer()->backgroundColor = NSColor::clearColor();
    view->addSubview(hosting);
    return view;
}

PlatformAgnosticHostedAttachmentView::PlatformAgnosticHostedAttachmentView(ui::View rootView)
    : NSView(Rect{}), hostingController_(ui::NSHostingController::make(std::move(rootView))) {
    setWantsLayer(true);
    if (layer()) layer()->backgroundColor = NSColor::clearColor();
}

void PlatformAgnosticHostedAttachmentView::setRootView(ui::View rootView) {
    hostingController_->setRootView(std::move(rootView));
    // Forced, so new content causes an invalidation even when it measures the same as the old.
    updateIntrinsicContentSize(true);
}

Size PlatformAgnosticHostedAttachmentView::measure() const {
    ++measurements_;
    return hostingController_->view()->fittingSize();
}

Size PlatformAgnosticHostedAttachmentView::intrinsicContentSize() const {
    // Measures on first use; after that, layout() and setRootView() keep the value current.
    if (!cachedIntrinsicContentSize_) cachedIntrinsicContentSize_ = measure();
    return *cachedIntrinsicContentSize_;
}

void PlatformAgnosticHostedAttachmentView::layout() {
    NSView::layout();
    // The hosted view gets its new frame before it is measured, so the result reflects the current
    // bounds.
    hostingController_->view()->setFrame(bounds());
    updateIntrinsicContentSize(false);
}

void PlatformAgnosticHostedAttachmentView::updateIntrinsicContentSize(bool force) {
    const Size measured = measure();
    // Stops a loop in which layout invalidates the size and so causes another layout: 120 x 20
    // measured twice ends here, while a change to 120 x 40 goes on.
    if (!force && cachedIntrinsicContentSize_ && *cachedIntrinsicContentSize_ == measured) return;
    // Stored before the invalidation, so a size query that it triggers gets the new value.
    cachedIntrinsicContentSize_ = measured;
    ++invalidations_;
    NSView::invalidateIntrinsicContentSize();
}

void PlatformAgnosticHostedAttachmentView::resetCursorRects() {
    NSView::resetCursorRects();
    addCursorRect(bounds(), NSCursor::arrow());
}

}  // namespace nvk
