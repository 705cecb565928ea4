/*
 * Checks how far a scroll view stands from the top and bottom of its content, whether it can move
 * towards either edge, and how a distance is written back. The reading tests scroll the content
 * view to a point and compare distances, flags and ratios; the writing test sets distances and
 * looks at the resulting origin. All numbers rest on the fixed view height of 100, so content of
 * 300 without insets scrolls from 0 to 200.
 */
#include "nvk/ScrollViewEdges.h"

#include <gtest/gtest.h>

#include <memory>

using namespace nvk;

namespace scroll_view_edges_tests {

// A 100-point-high scroll view over a document of `contentHeight`.
std::shared_ptr<PlatformAgnosticScrollView> scrollView(double contentHeight, NSEdgeInsets insets = {}) {
    auto view = std::make_shared<PlatformAgnosticScrollView>(Rect{0, 0, 50, 100});
    view->setDocumentView(NSView::make({0, 0, 50, contentHeight}));
    view->setContentInsets(insets);
    return view;
}

TEST(ScrollViewEdgesTests, DistancesCanScrollAndRatios) {
    struct Case {
        double contentHeight, scrolledTo;
        // Top is the scrolled origin and bottom is what remains below: 300 - 100 - 10 = 190 when
        // scrolled to 10. Content of 60 gives 60 - 100 = -40, so a distance may be negative.
        DistanceFromEdges distances;
        CanScrollToEdges canScroll;
        // Distances divided by 40 and held between 0 and 1: 10 gives 0.25, 190 is cut to 1 and -40
        // becomes 0.
        std::pair<double, double> ratios40;
    };
    const Case cases[] = {
        // Content shorter than the view: nothing to scroll either way.
        {60, 0, {0, -40}, {false, false}, {0, 0}},
        {300, 0, {0, 200}, {false, true}, {0, 1}},
        {300, 10, {10, 190}, {true, true}, {0.25, 1}},
        // Strictly more than half a point.
        {300, 0.5, {0.5, 199.5}, {false, true}, {0.5 / 40, 1}},
        {300, 0.51, {0.51, 199.49}, {true, true}, {0.51 / 40, 1}},
        {300, 199.5, {199.5, 0.5}, {true, false}, {1, 0.5 / 40}},
        {300, 200, {200, 0}, {true, false}, {1, 0}},
    };
    for (const auto& c : cases) {
        auto view = scrollView(c.contentHeight);
        view->contentView()->scrollToPoint({0, c.scrolledTo});
        SCOPED_TRACE(::testing::Message() << c.contentHeight << " at " << c.scrolledTo);
        const auto d = distanceFromEdges(*view);
        EXPECT_DOUBLE_EQ(d.top, c.distances.top);
        EXPECT_DOUBLE_EQ(d.bottom, c.distances.bottom);
        EXPECT_EQ(canScrollToEdges(*view), c.canScroll);
        const auto [top, bottom] = edgeDistanceRatios(*view, 40, 40);
        EXPECT_DOUBLE_EQ(top, c.ratios40.first);
        EXPECT_DOUBLE_EQ(bottom, c.ratios40.second);
    }
}

TEST(ScrollViewEdgesTests, NonPositiveLengthsGiveZeroRatios) {
    auto view = scrollView(300);
    view->contentView()->scrollToPoint({0, 100});
    // One length of zero or less makes both ratios zero. With {40, 0} the top would otherwise be
    // 1, as the view is scrolled by 100.
    const std::pair<double, double> lengths[] = {{0, 40}, {40, 0}, {-1, 40}, {40, -5}, {0, 0}};
    for (const auto& [top, bottom] : lengths) {
        EXPECT_EQ(edgeDistanceRatios(*view, top, bottom), (std::pair<double, double>{0, 0})) << top << "," << bottom;
    }
}

TEST(ScrollViewEdgesTests, WritingDistancesClampsToTheScrollableRange) {
    // Insets: 20 at the top, 10 at the bottom, so the range runs from -20
    // to 300 - 100 + 10 = 210.
    auto view = scrollView(300, {20, 0, 10, 0});
    struct Case {
        ScrollEdge edge;
        // Distances include the insets: the top distance is the origin plus 20, so writing 50
        // gives 30, and the bottom distance is 210 minus the origin, so writing 60 gives 150.
        // Values beyond the range stop at -20 or 210.
        double written, originY;
    };
    const Case cases[] = {
        {ScrollEdge::top, 50, 30},    {ScrollEdge::top, -100, -20}, {ScrollEdge::top, 1000, 210},
        {ScrollEdge::bottom, 0, 210}, {ScrollEdge::bottom, 60, 150}, {ScrollEdge::bottom, 5000, -20},
    };
    for (const auto& c : cases) {
        setDistance(*view, c.edge, c.written);
        EXPECT_DOUBLE_EQ(view->contentView()->bounds().minY(), c.originY) << c.written;
    }
    // Read, change and write back to the same edge.
    setDistance(*view, ScrollEdge::top, 50);
    modifyDistance(*view, ScrollEdge::top, [](double& d) { d += 15; });
    EXPECT_DOUBLE_EQ(distance(*view, ScrollEdge::top), 65);
    // The origin is 45 here, so the bottom distance starts at 210 - 45 = 165. Taking off 1000
    // leaves -835, which is clamped to 0.
    modifyDistance(*view, ScrollEdge::bottom, [](double& d) { d -= 1000; });
    EXPECT_DOUBLE_EQ(distance(*view, ScrollEdge::bottom), 0);
}

}  // namespace scroll_view_edges_tests
