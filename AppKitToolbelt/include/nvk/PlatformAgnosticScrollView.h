#pragma once
// The AppKit scroll view as far as the scroll-edge read-outs need it: a
// clip view (contentView) whose flipped bounds origin is the scroll
// position, an optional document view whose bounds height is the content's
// height, and content insets. PlatformAgnosticScrollView adds the
// distances of the visible area from the content's top and bottom ends.
// Main thread only.

#include "nvk/NSView.h"
#include "nvk/ViewUtilities.h"

#include <memory>

namespace nvk {

class NSClipView : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
    // Moves the bounds origin to point.
    void scrollToPoint(Point point) { setBoundsOrigin(point); }
};

class NSScrollView : public NSView {
public:
    explicit NSScrollView(Rect frame = {});
    // Made by the initialiser; fills the scroll view.
    const std::shared_ptr<NSClipView>& contentView() const { return contentView_; }
    std::shared_ptr<NSView> documentView() const;
    void setDocumentView(std::shared_ptr<NSView> view);
    NSEdgeInsets contentInsets() const { return contentInsets_; }
    void setContentInsets(NSEdgeInsets insets) { contentInsets_ = insets; }
    // Brings scrollers and display up to date with a clip view that moved.
    void reflectScrolledClipView(NSClipView& clipView);

private:
    std::shared_ptr<NSClipView> contentView_;
    NSEdgeInsets contentInsets_;
};

class PlatformAgnosticScrollView : public NSScrollView {
public:
    using NSScrollView::NSScrollView;

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }

    // The content view's bounds origin y plus the top inset. Setting
    // scrolls there, kept between the top (minus the top inset) and the
    // bottom end.
    double distanceFromTop() const;
    void setDistanceFromTop(double distance);
    // How far the visible area's bottom is from the content's bottom end
    // (document height - origin y - scroll view height + bottom inset).
    double distanceFromBottom() const;
    void setDistanceFromBottom(double distance);

private:
    void scrollToY(double y);
    bool scrollEnabled_ = true;
};

}  // namespace nvk
