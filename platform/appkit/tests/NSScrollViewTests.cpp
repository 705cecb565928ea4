/*
 * Covers scrolling from the stored offset to the drawn pixels. The offset is the origin of the
 * clip view's bounds; moving it exposes another part of the document, and reflectScrolledClipView
 * brings the scrollers' value and proportion into line. Wheel events go in through a window, so
 * hit testing and nested scroll views take part. Other tests check how scroller style and
 * autohiding change the room left for the clip view, and how the desktop setting drives the
 * preferred style.
 */
#include "nvk/NSApplication.h"
#include "nvk/NSScrollView.h"
#include "nvk/NSWindow.h"
#include "nvk/NotificationCenter.h"

#include <cairo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace nvk;

namespace ns_scroll_view_tests {

// With y growing downwards, the clip view's y origin equals the distance scrolled from the
// document's top.
class FlippedDocument : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
};

// A legacy scroll view of 200 x 300 over a flipped document 1000 high.
struct Scrolling {
    std::shared_ptr<NSScrollView> scroll = NSScrollView::make({0, 0, 200, 300});
    // The width of 185 is what a 15-point legacy scroller leaves of 200, so the document fits
    // exactly and never overflows sideways.
    std::shared_ptr<FlippedDocument> document = std::make_shared<FlippedDocument>(Rect{0, 0, 185, 1000});
    explicit Scrolling(NSScrollerStyle style = NSScrollerStyle::legacy) {
        // Set explicitly so that the geometry does not depend on the preferred style, which
        // another test changes.
        scroll->setScrollerStyle(style);
        scroll->setHasVerticalScroller(true);
        scroll->setDocumentView(document);
    }
    NSClipView& clip() { return *scroll->contentView(); }
};

// The location is in window coordinates, with y growing upwards, because the events are sent
// through a window.
NSEvent wheel(Point location, double dx, double dy) {
    auto e = NSEvent::mouseEvent(NSEventType::scrollWheel, location, {});
    e.setScrollingDelta(dx, dy);
    return e;
}

TEST(NSScrollViewTests, ScrollToPointMovesTheClipViewAndTheScrollersFollow) {
    Scrolling s;
    ASSERT_EQ(s.scroll->contentView()->superview(), s.scroll);
    EXPECT_EQ(s.scroll->contentView()->frame(), (Rect{0, 0, 185, 300}));  // a legacy scroller takes 15 points
    EXPECT_EQ(s.scroll->verticalScroller()->superview(), s.scroll);
    EXPECT_TRUE(s.clip().isFlipped());

    int posts = 0;
    auto observation = NotificationCenter::defaultCenter().addObserver(
        std::string(NSClipView::boundsDidChangeNotification), s.scroll->contentView(), [&](const Notification&) { ++posts; });
    s.clip().scrollToPoint({0, 350});
    // Scrolling to the point already shown changes nothing and must not post a second time.
    s.clip().scrollToPoint({0, 350});
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(s.clip().bounds().origin, (Point{0, 350}));
    EXPECT_EQ(s.scroll->documentVisibleRect(), (Rect{0, 350, 185, 300}));
    s.scroll->reflectScrolledClipView(s.clip());
    // The value is the offset over the scrollable range, 350 / (1000 - 300) = 0.5, and the
    // proportion is the visible share, 300 / 1000 = 0.3.
    EXPECT_DOUBLE_EQ(s.scroll->verticalScroller()->doubleValue(), 0.5);
    EXPECT_DOUBLE_EQ(s.scroll->verticalScroller()->knobProportion(), 0.3);
    // The knob of a 300-point scroller: 296 points of slot, 30 % of it,
    // halfway down what is left.
    Rect knob = s.scroll->verticalScroller()->rectForPart(NSScrollerPart::knob);
    // That gives a knob 88.8 high, starting at 2 + 207.2 / 2 = 105.6.
    EXPECT_DOUBLE_EQ(knob.height(), 296 * 0.3);
    EXPECT_DOUBLE_EQ(knob.minY(), 2 + (296 - 296 * 0.3) / 2);
    s.clip().setPostsBoundsChangedNotifications(false);
    // The bounds do change here, from 350 to 0; posts stays at 1 only because posting was switched
    // off.
    s.clip().scrollToPoint({0, 0});
    EXPECT_EQ(posts, 1);
}

TEST(NSScrollViewTests, BoundsAreConstrainedToTheRangeWithInsets) {
    // Insets widen the range at both ends. Flipped, it runs from -20 to 1000 - 300 + 10 = 710;
    // unflipped, the top inset moves to the high end, giving -10 to 1000 - 300 + 20 = 720. A
    // document too short to fill the view is pinned to its top: -20 when flipped, 100 + 20 - 300 =
    // -180 when not.
    struct Case {
        const char* name;
        bool flipped;
        double documentHeight;
        double proposed;
        double expected;
    };
    // Clip view 300 high, insets top 20 and bottom 10.
    const Case cases[] = {
        {"above the top inset", true, 1000, -100, -20},
        {"inside", true, 1000, 100, 100},
        {"past the bottom inset", true, 1000, 2000, 710},
        {"short flipped document shows its top", true, 100, 50, -20},
        {"unflipped: top inset at the high end", false, 1000, 2000, 720},
        {"unflipped: bottom inset at the low end", false, 1000, -100, -10},
        {"short unflipped document shows its top", false, 100, -100, -180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scroll = NSScrollView::make({0, 0, 200, 300});
        // Overlay style takes no room, so the clip view keeps the full 200 x 300 that the proposed
        // rectangles use.
        scroll->setScrollerStyle(NSScrollerStyle::overlay);
        std::shared_ptr<NSView> document = c.flipped ? std::make_shared<FlippedDocument>(Rect{0, 0, 200, c.documentHeight})
                                                     : NSView::make({0, 0, 200, c.documentHeight});
        scroll->setDocumentView(document);
        // The order is top, left, bottom, right. The scroll view hands the insets on to its clip
        // view, which does the constraining.
        scroll->setContentInsets({20, 0, 10, 0});
        auto& clip = *scroll->contentView();
        EXPECT_EQ(clip.contentInsets(), (NSEdgeInsets{20, 0, 10, 0}));
        EXPECT_DOUBLE_EQ(clip.constrainBoundsRect({0, c.proposed, 200, 300}).minY(), c.expected);
    }
}

TEST(NSScrollViewTests, WheelScrollsWithinRangeAndFallsThroughToTheEnclosingScrollView) {
    auto window = NSWindow::make();
    window->setFrame({0, 0, 200, 300}, false);
    Scrolling outer;
    outer.scroll->setFrame({0, 0, 200, 300});
    window->setContentView(outer.scroll);
    // An inner scroll view whose document fits cannot scroll vertically.
    auto inner = NSScrollView::make({10, 10, 100, 100});
    inner->setDocumentView(std::make_shared<FlippedDocument>(Rect{0, 0, 100, 80}));
    outer.document->addSubview(inner);
    EXPECT_EQ(enclosingScrollView(*inner->contentView()), inner);
    // The search starts above the view it is given: a scroll view is not its own enclosing one,
    // while its clip view finds it.
    EXPECT_EQ(enclosingScrollView(*inner), outer.scroll);

    // Positive y brings the top into view; scrolling down is negative.
    window->sendEvent(wheel({150, 250}, 0, -40));
    EXPECT_EQ(outer.clip().bounds().origin, (Point{0, 40}));
    EXPECT_GT(outer.scroll->verticalScroller()->doubleValue(), 0);
    // Asks for 40 + 5000 but stops at the end of the range, 1000 - 300 = 700; the next event goes
    // back 100 from there, so the excess is not remembered.
    window->sendEvent(wheel({150, 250}, 0, -5000));
    EXPECT_EQ(outer.clip().bounds().origin, (Point{0, 700}));
    window->sendEvent(wheel({150, 250}, 0, 100));
    EXPECT_EQ(outer.clip().bounds().origin, (Point{0, 600}));

    // Over the inner view (document y 10...110 lies at window y 190...290
    // once scrolled back to the top): the outer view takes the wheel.
    outer.clip().scrollToPoint({0, 0});
    // Guards the rest of the test: the point must hit the inner document, or the outer view would
    // scroll without any fall-through.
    ASSERT_EQ(window->contentView()->hitTest({20, 250})->superview(), inner->contentView());
    window->sendEvent(wheel({20, 250}, 0, -30));
    // The inner document is 80 high in a 100-point view, so its offset stays at 0 and the whole 30
    // points go to the outer view.
    EXPECT_EQ(inner->contentView()->bounds().origin, (Point{0, 0}));
    EXPECT_EQ(outer.clip().bounds().origin, (Point{0, 30}));
}

// Overrides nothing on purpose. NSScroller itself can overlay, but a subclass that does not say so
// is treated as unable to.
class PlainScroller : public NSScroller {
public:
    using NSScroller::NSScroller;
};

// Declares that it can overlay, so it keeps the style that PlainScroller loses.
class OverlayScroller : public NSScroller {
public:
    using NSScroller::NSScroller;
    bool isCompatibleWithOverlayScrollers() const override { return true; }
};

TEST(NSScrollViewTests, OverlayScrollersTakeNoRoomUnlessASubclassCannotOverlay) {
    Scrolling s(NSScrollerStyle::overlay);
    EXPECT_EQ(s.scroll->contentView()->frame().width(), 200);
    EXPECT_EQ(s.scroll->verticalScroller()->scrollerStyle(), NSScrollerStyle::overlay);
    // Starts at 200 - 11 = 189 and so lies on top of the clip view, which keeps its full width of
    // 200.
    EXPECT_EQ(s.scroll->verticalScroller()->frame(), (Rect{189, 0, 11, 300}));

    // An incompatible scroller forces legacy style although the scroll view asked for overlay, and
    // the clip view shrinks to 200 - 15 = 185.
    s.scroll->setVerticalScroller(std::make_shared<PlainScroller>());
    EXPECT_EQ(s.scroll->contentView()->frame().width(), 185);
    EXPECT_EQ(s.scroll->verticalScroller()->scrollerStyle(), NSScrollerStyle::legacy);
    // A newly installed scroller has to take over the current proportion at once; nothing here
    // calls reflectScrolledClipView.
    EXPECT_DOUBLE_EQ(s.scroll->verticalScroller()->knobProportion(), 0.3);

    s.scroll->setVerticalScroller(std::make_shared<OverlayScroller>());
    EXPECT_EQ(s.scroll->contentView()->frame().width(), 200);
    EXPECT_EQ(NSScroller::scrollerWidth(NSControlSize::small, NSScrollerStyle::legacy), 11);
    // This is the room to reserve, not the drawn width: an overlay scroller is 11 wide above and
    // still reserves 0.
    EXPECT_EQ(NSScroller::scrollerWidth(NSControlSize::regular, NSScrollerStyle::overlay), 0);
}

TEST(NSScrollViewTests, AutohidingScrollersShowOnlyWhileTheDocumentOverflows) {
    Scrolling s;
    s.scroll->setAutohidesScrollers(true);
    s.scroll->setHasHorizontalScroller(true);
    EXPECT_EQ(s.scroll->verticalScroller()->superview(), s.scroll);
    // The document is 185 wide in a 185-wide clip view, so the horizontal scroller exists but is
    // not in the view tree.
    EXPECT_EQ(s.scroll->horizontalScroller()->superview(), nullptr);
    // At 200 high the document fits into 300, so the vertical scroller leaves too and the clip
    // view gets its 15 points back.
    s.document->setFrameSize({185, 200});
    s.scroll->reflectScrolledClipView(s.clip());
    EXPECT_EQ(s.scroll->verticalScroller()->superview(), nullptr);
    EXPECT_EQ(s.scroll->contentView()->frame(), (Rect{0, 0, 200, 300}));
    EXPECT_FALSE(s.scroll->verticalScroller()->isEnabled());
}

TEST(NSScrollViewTests, PreferredStyleFollowsTheDesktopSettingAndPostsChanges) {
    // Keeps the settings in memory, away from the user's own. It has to come before the first use
    // of GSettings, which picks its default backend once.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    int posts = 0;
    auto observation = NotificationCenter::defaultCenter().addObserver(
        std::string(NSScroller::preferredScrollerStyleDidChangeNotification), nullptr, [&](const Notification&) { ++posts; });
    NSScroller::setPreferredScrollerStyle(NSScrollerStyle::overlay);
    // Choosing the style already in force is not a change, so nothing is posted.
    EXPECT_EQ(posts, 0);
    ScrollerStyleSetting setting;
    // Has to precede g_settings_new, which aborts the process when the schema is not installed.
    if (!setting.isAvailable()) GTEST_SKIP() << "no org.gnome.desktop.interface schema";
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(settings, "overlay-scrolling", FALSE);
    // Setting changes arrive through the main context. The loop handles what is pending and ends
    // when nothing is left, since FALSE means it does not block.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(NSScroller::preferredScrollerStyle(), NSScrollerStyle::legacy);
    g_settings_set_boolean(settings, "overlay-scrolling", TRUE);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(NSScroller::preferredScrollerStyle(), NSScrollerStyle::overlay);
    // One post for the switch to legacy and one for the switch back to overlay.
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(NSScrollView::make()->scrollerStyle(), NSScrollerStyle::overlay);
    g_object_unref(settings);
}

TEST(NSScrollViewTests, DrawsTrackAndKnobOverTheClipBackground) {
    Scrolling s;
    // 700 is the end of the range, 1000 - 300, which puts the knob at the bottom of its slot.
    s.clip().scrollToPoint({0, 700});
    s.scroll->reflectScrolledClipView(s.clip());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 300);
    cairo_t* cr = cairo_create(surface);
    s.scroll->display(cr);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(surface);
    auto at = [&](int x, int y) {
        // The stride counts bytes, so the row offset is added to the byte pointer before the cast
        // to 32-bit pixels.
        auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                     y * cairo_image_surface_get_stride(surface));
        return row[x];
    };
    EXPECT_EQ(at(50, 150), 0xffffffffu);          // the clip view's white background
    EXPECT_EQ(at(192, 20), 0xfffafafau);          // the legacy track
    // At the end of the range the knob covers about y 209 to 298, so y = 290 hits it while y = 20
    // above shows bare track. Only the lowest byte, blue, is compared.
    EXPECT_LT(at(192, 290) & 0xff, 0xa0u);        // the knob, scrolled to the bottom
    cairo_surface_destroy(surface);
}

}  // namespace ns_scroll_view_tests
