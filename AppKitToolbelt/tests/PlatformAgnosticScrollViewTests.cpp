/*
 * Checks the scroll view helpers: distances from the top and bottom, offsets, insets, and the
 * switch that turns scrolling off. Most expectations rest on one setup, a 200 x 300 scroll view
 * with content insets over a flipped document, where every distance follows from the clip view's
 * origin. Wheel events are sent through a window to see which of two nested scroll views moves.
 * The last test covers a scroller that draws only its knob and reports changes of the preferred
 * style.
 */
#include "nvk/InvisibleBackgroundScroller.h"
#include "nvk/PlatformAgnosticScrollView.h"
#include "nvk/ResponsiveScrollingScrollView.h"
#include "nvk/NSWindow.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace nvk;

namespace platform_agnostic_scroll_view_tests {

// With y growing downwards, a larger clip origin means further from the top, which the distance
// arithmetic in these tests assumes.
class FlippedDocument : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
};

// 200 x 300 with insets top 20 and bottom 10 over a flipped document:
// the clip view's y runs from -20 to D - 300 + 10.
std::shared_ptr<PlatformAgnosticScrollView> scrollOver(double documentHeight) {
    auto scroll = PlatformAgnosticScrollView::make({0, 0, 200, 300});
    // Overlay scrollers lie over the content and take no width from it, so the clip view keeps the
    // full 200 x 300.
    scroll->setScrollerStyle(NSScrollerStyle::overlay);
    scroll->setHasVerticalScroller(true);
    scroll->setDocumentView(std::make_shared<FlippedDocument>(Rect{0, 0, 200, documentHeight}));
    setContentInset(*scroll, {20, 0, 10, 0});
    return scroll;
}

TEST(ScrollDistances, WritesLandInRangeAndReadBack) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    enum Which { top, bottom };
    // With clip origin y and document height D, the distance from the top is y + 20 and from the
    // bottom D - 290 - y. For D = 1000 and 100 written from the bottom, y is 710 - 100 = 610,
    // which is 630 from the top. For D = 100 the lower end would be -190, above the top at -20, so
    // the top wins and the bottom distance is -190 + 20 = -170.
    struct Case {
        const char* name;
        double documentHeight;
        Which which;
        double written;
        double clipY;
        double fromTop, fromBottom;
    };
    const Case cases[] = {
        {"top 0 shows the top inset", 1000, top, 0, -20, 0, 730},
        {"top within range", 1000, top, 100, 80, 100, 630},
        {"top huge reaches the very bottom", 1000, top, 1e9, 710, 730, 0},
        {"top negative stops at the top", 1000, top, -50, -20, 0, 730},
        {"bottom 0 is the very bottom", 1000, bottom, 0, 710, 730, 0},
        {"bottom within range reads back", 1000, bottom, 100, 610, 630, 100},
        {"bottom huge stops at the top", 1000, bottom, 1e9, -20, 0, 730},
        {"bottom negative stops at the bottom", 1000, bottom, -100, 710, 730, 0},
        {"short content: top", 100, top, 50, -20, 0, -170},
        {"short content: bottom", 100, bottom, 0, -20, 0, -170},
        // Not a number (a 0/0 upstream) is ignored: the view stays at 0;
        // infinities land at the matching end.
        {"top NaN stays put", 1000, top, std::nan(""), 0, 20, 710},
        {"bottom NaN stays put", 1000, bottom, std::nan(""), 0, 20, 710},
        {"top +infinity is the very bottom", 1000, top, kInf, 710, 730, 0},
        {"top -infinity is the very top", 1000, top, -kInf, -20, 0, 730},
        {"bottom +infinity is the very top", 1000, bottom, kInf, -20, 0, 730},
        {"bottom -infinity is the very bottom", 1000, bottom, -kInf, 710, 730, 0},
        {"short content: top NaN stays put", 100, top, std::nan(""), 0, 20, -190},
        {"short content: bottom +infinity", 100, bottom, kInf, -20, 0, -170},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scroll = scrollOver(c.documentHeight);
        // Starts at a known place: x 7 must survive a vertical write, and y 0 is what the NaN
        // cases must leave alone. The clip view takes this point as it is, even for short content,
        // where 0 is out of range.
        scroll->contentView()->scrollToPoint({7, 0});
        if (c.which == top) {
            setDistanceFromTop(*scroll, c.written);
        } else {
            setDistanceFromBottom(*scroll, c.written);
        }
        EXPECT_EQ(contentOffset(*scroll), (Point{7, c.clipY}));
        EXPECT_DOUBLE_EQ(distanceFromTop(*scroll), c.fromTop);
        EXPECT_DOUBLE_EQ(distanceFromBottom(*scroll), c.fromBottom);
    }
    auto scroll = scrollOver(1000);
    setDistanceFromTop(*scroll, 1e9);
    EXPECT_DOUBLE_EQ(scroll->verticalScroller()->doubleValue(), 1);  // the scrollers follow
    // Without a document the height counts as 0.
    auto empty = PlatformAgnosticScrollView::make({0, 0, 200, 300});
    // No document and no insets: 0 - 300 = -300.
    EXPECT_DOUBLE_EQ(distanceFromBottom(*empty), -300);
}

TEST(ScrollViewMembers, OffsetInsetsAndAxisMapOntoTheScrollAndStackViews) {
    auto scroll = scrollOver(1000);
    EXPECT_EQ(contentInset(*scroll), (NSEdgeInsets{20, 0, 10, 0}));
    // The document is no wider than the view, so x 5 lies out of range. Unlike the distance
    // setters, this one writes the offset as given.
    setContentOffset(*scroll, {5, 123});
    EXPECT_EQ(scroll->contentView()->bounds().origin, (Point{5, 123}));
    // The origin travels from -20 to 710, a range of 730, and 123 is 143 into it, so the scroller
    // shows about 0.196.
    EXPECT_DOUBLE_EQ(scroll->verticalScroller()->doubleValue(), (123.0 + 20) / 730);
    setScrollIndicatorInsets(*scroll, {4, 0, 6, 2});
    EXPECT_EQ(scrollIndicatorInsets(*scroll), (NSEdgeInsets{4, 0, 6, 2}));
    // Indicator insets add to the content insets. From the bottom the scroller starts at 6 + 10 =
    // 16, its height is 300 - 40 = 260, and the right inset of 2 moves its x to 187.
    EXPECT_EQ(scroll->verticalScroller()->frame(), (Rect{200 - 11 - 2, 6 + 10, 11, 300 - 4 - 6 - 20 - 10}));

    auto stack = PlatformAgnosticStackView::make();
    EXPECT_EQ(stack->distribution(), NSStackViewDistribution::fill);
    EXPECT_EQ(stack->spacing(), 0);
    // The plain stack view's spacing is 8, so the 0 above is this helper's own default.
    EXPECT_EQ(NSStackView::make()->spacing(), 8);
    EXPECT_EQ(axis(*stack), NSUserInterfaceLayoutOrientation::horizontal);
    setAxis(*stack, NSUserInterfaceLayoutOrientation::vertical);
    EXPECT_EQ(stack->orientation(), NSUserInterfaceLayoutOrientation::vertical);
}

// A negative dy scrolls towards the end of the document: -30 raises the offset by 30.
NSEvent wheel(Point location, double dy) {
    auto e = NSEvent::mouseEvent(NSEventType::scrollWheel, location, {});
    e.setScrollingDelta(0, dy);
    return e;
}

TEST(PlatformAgnosticScrollView, DisabledScrollingHandsTheWheelToTheEnclosingScrollView) {
    auto window = NSWindow::make();
    window->setFrame({0, 0, 200, 300}, false);
    auto outer = scrollOver(1000);
    window->setContentView(outer);
    auto inner = PlatformAgnosticScrollView::make({0, 0, 200, 100});
    inner->setDocumentView(std::make_shared<FlippedDocument>(Rect{0, 0, 200, 500}));
    outer->documentView()->addSubview(inner);
    EXPECT_TRUE(inner->isScrollEnabled());
    // The inner view lies at document y 0...100: window y 200...300 with
    // the outer view at its top (y -20 shows the inset).
    setDistanceFromTop(*outer, 20);
    window->sendEvent(wheel({50, 250}, -30));
    EXPECT_EQ(contentOffset(*inner).y, 30);
    // The inner view had room to scroll and consumed the event, so the outer one must not move as
    // well.
    EXPECT_EQ(contentOffset(*outer).y, 0);

    inner->setScrollEnabled(false);
    window->sendEvent(wheel({50, 250}, -30));
    EXPECT_EQ(contentOffset(*inner).y, 30);
    // The same event at the same place now moves the outer view from 0 to 30, while the inner one
    // keeps the offset it had when it was disabled.
    EXPECT_EQ(contentOffset(*outer).y, 30);

    // With no one to hand it to, the event goes nowhere.
    auto alone = PlatformAgnosticScrollView::make({0, 0, 100, 100});
    alone->setScrollEnabled(false);
    // Called directly, since this view is in no window that could deliver the event.
    alone->scrollWheel(wheel({10, 10}, -30));
    EXPECT_EQ(contentOffset(*alone), (Point{0, 0}));
}

TEST(PlatformAgnosticScrollView, TheResponsiveScrollingViewScrollsAndCanBeTurnedOff) {
    // Evaluated at compile time, so a change of this answer breaks the build rather than the run.
    static_assert(ResponsiveScrollingScrollView::isCompatibleWithResponsiveScrolling());
    auto window = NSWindow::make();
    window->setFrame({0, 0, 200, 100}, false);
    auto view = ResponsiveScrollingScrollView::make({0, 0, 200, 100});
    view->setDocumentView(std::make_shared<FlippedDocument>(Rect{0, 0, 200, 500}));
    window->setContentView(view);
    EXPECT_TRUE(view->isScrollEnabled());
    window->sendEvent(wheel({50, 50}, -30));
    EXPECT_EQ(contentOffset(*view).y, 30);
    view->setScrollEnabled(false);
    window->sendEvent(wheel({50, 50}, -30));
    EXPECT_EQ(contentOffset(*view).y, 30);
}

TEST(InvisibleBackgroundScroller, DrawsTheKnobWithoutTrackAndHearsStyleChanges) {
    int calls = 0;
    NSScroller* reported = nullptr;
    auto scroller = InvisibleBackgroundScroller::make({0, 0, 15, 100});
    auto released = InvisibleBackgroundScroller::make({0, 0, 15, 100});
    int releasedCalls = 0;
    released->onStyleChanged = [&](NSScroller&) { ++releasedCalls; };
    EXPECT_FALSE(scroller->onStyleChanged);
    scroller->onStyleChanged = [&](NSScroller& s) {
        ++calls;
        reported = &s;
    };
    // Both scrollers hear this change; after the reset only the remaining one hears the next,
    // hence two calls against one. The preferred style is set on the type, not on an instance, and
    // the test leaves it at overlay.
    NSScroller::setPreferredScrollerStyle(NSScrollerStyle::legacy);
    released.reset();
    NSScroller::setPreferredScrollerStyle(NSScrollerStyle::overlay);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(reported, scroller.get());
    EXPECT_EQ(releasedCalls, 1);

    // Used as an overlay scroller where a plain subclass would not be.
    auto scroll = NSScrollView::make({0, 0, 100, 100});
    scroll->setHasVerticalScroller(true);
    scroll->setVerticalScroller(scroller);
    EXPECT_EQ(scroller->scrollerStyle(), NSScrollerStyle::overlay);

    scroller->setFrame({0, 0, 15, 100});
    scroller->setEnabled(true);
    // At value 0 a knob of 0.3 sits in roughly the top third of the 100 pixels, so y 10 falls on
    // it and y 90 well below.
    scroller->setKnobProportion(0.3);
    scroller->setDoubleValue(0);
    // A new image surface starts fully transparent, so a pixel that still reads 0 after display
    // was never painted.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 15, 100);
    cairo_t* cr = cairo_create(surface);
    scroller->display(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // The stride is in bytes, so the row offset is added to the byte pointer before the cast to
    // pixels. The top byte of the result is alpha.
    auto at = [&](int x, int y) {
        return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                y * cairo_image_surface_get_stride(surface))[x];
    };
    EXPECT_NE(at(7, 10) >> 24, 0u);  // the knob at the top
    EXPECT_EQ(at(7, 90), 0u);        // no track below it
    cairo_surface_destroy(surface);
}

}  // namespace platform_agnostic_scroll_view_tests
