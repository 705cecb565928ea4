#include "nvk/PlatformAgnosticScrollView.h"

#include <algorithm>

namespace nvk {

NSScrollView::NSScrollView(Rect frame) : NSView(frame), contentView_(std::make_shared<NSClipView>(Rect({0, 0}, frame.size))) {
    contentView_->setAutoresizingMask(NSAutoresizingMaskOptions::widthSizable | NSAutoresizingMaskOptions::heightSizable);
}

std::shared_ptr<NSView> NSScrollView::documentView() const {
    const auto& subviews = contentView_->subviews();
    return subviews.empty() ? nullptr : subviews.front();
}

void NSScrollView::setDocumentView(std::shared_ptr<NSView> view) {
    if (contentView_->superview().get() != this) addSubview(contentView_);
    if (auto old = documentView()) old->removeFromSuperview();
    if (view) contentView_->addSubview(view);
}

void NSScrollView::reflectScrolledClipView(NSClipView& clipView) {
    if (&clipView == contentView_.get()) setNeedsDisplay(true);
}

double PlatformAgnosticScrollView::distanceFromTop() const {
    return contentView()->bounds().minY() + contentInsets().top;
}

double PlatformAgnosticScrollView::distanceFromBottom() const {
    const auto document = documentView();
    const double d = document ? document->bounds().height() : 0;
    return d - contentView()->bounds().minY() - bounds().height() + contentInsets().bottom;
}

void PlatformAgnosticScrollView::setDistanceFromTop(double distance) {
    const auto document = documentView();
    const double d = document ? document->bounds().height() : 0;
    const NSEdgeInsets insets = contentInsets();
    scrollToY(std::max(std::min(distance - insets.top, d - bounds().height() + insets.bottom), -insets.top));
}

void PlatformAgnosticScrollView::setDistanceFromBottom(double distance) {
    const auto document = documentView();
    const double d = document ? document->bounds().height() : 0;
    const NSEdgeInsets insets = contentInsets();
    const double end = d - bounds().height() + insets.bottom;
    scrollToY(std::max(std::min(d - distance - bounds().height() + insets.bottom, end), -insets.top));
}

void PlatformAgnosticScrollView::scrollToY(double y) {
    contentView()->scrollToPoint({contentView()->bounds().minX(), y});
    reflectScrolledClipView(*contentView());
}

}  // namespace nvk
