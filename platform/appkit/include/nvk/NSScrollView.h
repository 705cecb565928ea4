#pragma once
// The scroll family: a scroll view shows part of its document view through
// a clip view, with a scroller per axis. Scrolling moves the clip view's
// bounds origin (scrollToPoint); the scroll view then brings its scrollers
// in line (reflectScrolledClipView). The visible part of the document is
// the clip view's bounds; content insets widen the scroll range by space
// the document can be scrolled into (under a toolbar, say), so at the top
// of a flipped document the clip view's bounds origin y is -top.
//
// The clip view is flipped exactly when its document view is; with a
// flipped document y grows downward from the document's top and 0 means
// scrolled to the top (less the top inset).
//
// Scroll-wheel events move the clip view by the event's deltas (positive y
// brings the document's top into view), kept inside the scroll range; a
// view that cannot scroll along the event's main axis hands the event on
// to its next responder, so an enclosing scroll view takes it.
//
// Scroller style: legacy scrollers take room beside the clip view; overlay
// scrollers lie over the content. The desktop's preference is
// preferredScrollerStyle (the GSettings key "overlay-scrolling" of
// "org.gnome.desktop.interface", followed by ScrollerStyleSetting); a
// change posts preferredScrollerStyleDidChangeNotification on the default
// centre. Main thread only.

#include "nvk/DesktopSettingKey.h"
#include "nvk/NSEdgeInsets.h"
#include "nvk/NSView.h"

#include <memory>
#include <string>
#include <string_view>

namespace nvk {

enum class NSScrollerStyle { legacy = 0, overlay = 1 };
enum class NSScrollerKnobStyle { defaultStyle = 0, dark = 1, light = 2 };
enum class NSControlSize { regular = 0, small = 1, mini = 2, large = 3 };
enum class NSScrollerPart { noPart = 0, decrementPage = 1, knob = 2, incrementPage = 3, knobSlot = 6 };

class NSScroller : public NSView {
public:
    static constexpr std::string_view preferredScrollerStyleDidChangeNotification =
        "NSPreferredScrollerStyleDidChangeNotification";

    static std::shared_ptr<NSScroller> make(Rect frame = {});
    explicit NSScroller(Rect frame = {}) : NSView(frame) {}

    // The desktop's scroller style (overlay until told otherwise). Setting
    // a different style posts the change notification.
    static NSScrollerStyle preferredScrollerStyle();
    static void setPreferredScrollerStyle(NSScrollerStyle style);
    // The thickness a scroller takes beside the content: legacy scrollers
    // 15 points at regular size, 11 at small and mini; overlay scrollers
    // take none.
    static double scrollerWidth(NSControlSize size, NSScrollerStyle style);

    // Whether the scroller may show as an overlay scroller. A subclass is
    // not, unless it says so: it may draw parts overlay scrollers lack.
    virtual bool isCompatibleWithOverlayScrollers() const;

    bool isFlipped() const override { return true; }
    // Vertical when taller than wide.
    bool isVertical() const { return frame().height() >= frame().width(); }

    // The knob's position: 0 at the start of the range (top, leading), 1
    // at its end.
    double doubleValue() const { return value_; }
    void setDoubleValue(double value);
    // The share of the document that is visible, 0 to 1.
    double knobProportion() const { return proportion_; }
    void setKnobProportion(double proportion);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    NSScrollerStyle scrollerStyle() const { return style_; }
    void setScrollerStyle(NSScrollerStyle style);
    NSScrollerKnobStyle knobStyle() const { return knobStyle_; }
    void setKnobStyle(NSScrollerKnobStyle style);
    NSControlSize controlSize() const { return controlSize_; }
    void setControlSize(NSControlSize size) { controlSize_ = size; }

    // In the scroller's bounds; the knob is empty when disabled.
    Rect rectForPart(NSScrollerPart part) const;
    void drawRect(Rect dirtyRect) override;
    virtual void drawKnobSlotInRect(Rect slotRect, bool highlight);
    virtual void drawKnob();

private:
    double value_ = 0;
    double proportion_ = 1;
    bool enabled_ = true;
    NSScrollerStyle style_ = NSScrollerStyle::legacy;
    NSScrollerKnobStyle knobStyle_ = NSScrollerKnobStyle::defaultStyle;
    NSControlSize controlSize_ = NSControlSize::regular;
};

// Follows the desktop's overlay-scrolling setting into
// NSScroller::preferredScrollerStyle while it lives; does nothing where
// the schema or key is missing. Signals arrive on the thread-default main
// context of the thread that made it.
class ScrollerStyleSetting {
public:
    explicit ScrollerStyleSetting(const std::string& schemaId = "org.gnome.desktop.interface",
                                  std::string key = "overlay-scrolling");
    ~ScrollerStyleSetting();
    ScrollerStyleSetting(const ScrollerStyleSetting&) = delete;
    ScrollerStyleSetting& operator=(const ScrollerStyleSetting&) = delete;
    bool isAvailable() const { return setting_.isAvailable(); }

private:
    void apply();
    DesktopSettingKey setting_;
};

class NSClipView : public NSView {
public:
    static constexpr std::string_view boundsDidChangeNotification = "NSViewBoundsDidChangeNotification";

    static std::shared_ptr<NSClipView> make(Rect frame = {});
    explicit NSClipView(Rect frame = {});

    bool isFlipped() const override;
    const std::shared_ptr<NSView>& documentView() const { return documentView_; }
    void setDocumentView(std::shared_ptr<NSView> view);
    // The document's frame, a zero rectangle without a document.
    Rect documentRect() const;
    // The part of the document the clip view shows, in document coordinates.
    Rect documentVisibleRect() const;
    // Insets of the scroll range; the scroll view keeps them in step.
    NSEdgeInsets contentInsets() const { return insets_; }
    void setContentInsets(NSEdgeInsets insets) { insets_ = insets; }
    // Moves the bounds origin to exactly newOrigin and, when it moved and
    // postsBoundsChangedNotifications holds, posts boundsDidChange with
    // this view as object.
    void scrollToPoint(Point newOrigin);
    // The bounds with its origin kept inside the scroll range: from -top
    // (-left) to document size - bounds size + bottom (+ right), and at
    // -top when the document is shorter than that.
    Rect constrainBoundsRect(Rect proposed) const;
    bool postsBoundsChangedNotifications() const { return postsBounds_; }
    void setPostsBoundsChangedNotifications(bool posts) { postsBounds_ = posts; }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws) { drawsBackground_ = draws; setNeedsDisplay(true); }
    const NSColor& backgroundColor() const { return background_; }
    void setBackgroundColor(NSColor color) { background_ = std::move(color); setNeedsDisplay(true); }
    void drawRect(Rect dirtyRect) override;

private:
    std::shared_ptr<NSView> documentView_;
    NSEdgeInsets insets_;
    bool postsBounds_ = true;
    bool drawsBackground_ = true;
    // The control background: white, or a dark grey in the dark appearance.
    NSColor background_;
};

// The clip view and scrollers become subviews at the first tile(), which
// make() and every setter run.
class NSScrollView : public NSView {
public:
    static std::shared_ptr<NSScrollView> make(Rect frame = {});
    explicit NSScrollView(Rect frame = {});

    // The clip view, made with the scroll view; replacing it keeps the
    // document view.
    const std::shared_ptr<NSClipView>& contentView() const { return clipView_; }
    void setContentView(std::shared_ptr<NSClipView> clipView);
    std::shared_ptr<NSView> documentView() const { return clipView_->documentView(); }
    void setDocumentView(std::shared_ptr<NSView> view);
    Rect documentVisibleRect() const { return clipView_->documentVisibleRect(); }
    // The clip view's size.
    Size contentSize() const { return clipView_->frame().size; }

    bool hasVerticalScroller() const { return hasVertical_; }
    void setHasVerticalScroller(bool has);
    bool hasHorizontalScroller() const { return hasHorizontal_; }
    void setHasHorizontalScroller(bool has);
    // Made with the scroll view; a replacement takes the old one's place.
    const std::shared_ptr<NSScroller>& verticalScroller() const { return vertical_; }
    void setVerticalScroller(std::shared_ptr<NSScroller> scroller);
    const std::shared_ptr<NSScroller>& horizontalScroller() const { return horizontal_; }
    void setHorizontalScroller(std::shared_ptr<NSScroller> scroller);
    // Scrollers hide while the whole document fits.
    bool autohidesScrollers() const { return autohides_; }
    void setAutohidesScrollers(bool autohides);
    // The preferred style at creation. Overlay needs scrollers that are
    // compatible with it; otherwise they show as legacy scrollers.
    NSScrollerStyle scrollerStyle() const { return style_; }
    void setScrollerStyle(NSScrollerStyle style);
    NSScrollerKnobStyle scrollerKnobStyle() const { return vertical_->knobStyle(); }
    void setScrollerKnobStyle(NSScrollerKnobStyle style);

    NSEdgeInsets contentInsets() const { return contentInsets_; }
    void setContentInsets(NSEdgeInsets insets);
    // Moves the scrollers in from the scroll view's edges.
    NSEdgeInsets scrollerInsets() const { return scrollerInsets_; }
    void setScrollerInsets(NSEdgeInsets insets);

    bool drawsBackground() const { return clipView_->drawsBackground(); }
    void setDrawsBackground(bool draws) { clipView_->setDrawsBackground(draws); }
    const NSColor& backgroundColor() const { return clipView_->backgroundColor(); }
    void setBackgroundColor(NSColor color) { clipView_->setBackgroundColor(std::move(color)); }
    // Points scrolled per line (one wheel step without precise deltas).
    double lineScroll() const { return lineScroll_; }
    void setLineScroll(double points) { lineScroll_ = points; }

    // Brings the scrollers in line with the clip view's position and the
    // document's size.
    virtual void reflectScrolledClipView(NSClipView& clipView);
    // Places the clip view and the scrollers.
    virtual void tile();
    void layout() override;
    void resizeSubviewsWithOldSize(Size oldSize) override;
    void scrollWheel(const NSEvent& event) override;

private:
    void adoptScroller(std::shared_ptr<NSScroller>& slot, std::shared_ptr<NSScroller> scroller);
    NSScrollerStyle effectiveStyle() const;
    // Whether the document is larger than the clip view along an axis.
    bool canScroll(bool vertical) const;

    std::shared_ptr<NSClipView> clipView_;
    std::shared_ptr<NSScroller> vertical_;
    std::shared_ptr<NSScroller> horizontal_;
    bool hasVertical_ = false;
    bool hasHorizontal_ = false;
    bool autohides_ = false;
    NSScrollerStyle style_;
    NSEdgeInsets contentInsets_;
    NSEdgeInsets scrollerInsets_;
    double lineScroll_ = 10;
};

// The nearest scroll view above the view, none outside any.
std::shared_ptr<NSScrollView> enclosingScrollView(const NSView& view);

}  // namespace nvk
