/*
 * Checks the geometry helpers against values that can be worked out by hand: snapping, clamping,
 * corners, rotation, unit points and unions. Helpers that may have no answer return an empty
 * optional, and the tests compare with std::nullopt for that. The last test applies the same
 * arithmetic to a window, and it replaces the static screen source before it makes the window and
 * clears it at the end.
 */
#include "nvk/GeometryExtensions.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace nvk;

namespace geometry_extensions_tests {

using Edges = std::vector<CGRectEdge>;

TEST(GeometryExtensionsTests, SnappingPicksTheNearestEdgeAndCombinesCornerTies) {
    const Rect container{0, 0, 400, 300};
    struct Case {
        const char* name;
        Rect rect;
        Edges edges;
        std::optional<Point> expected;
    };
    // In the third case maxX is 400 - 390 = 10 away and minX 340, so x becomes 400 - 50 = 350. The
    // y of 280 would end at 330, so it is pulled back to 300 - 50 = 250.
    const Case cases[] = {
        {"corner tie of a horizontal and a vertical edge", {0, 0, 50, 50}, {CGRectEdge::minX, CGRectEdge::minY}, Point{0, 0}},
        {"two horizontal edges tie: first candidate", {0, 0, 400, 50}, {CGRectEdge::minX, CGRectEdge::maxX}, Point{0, 0}},
        {"nearest edge, clamped along the other axis", {340, 280, 50, 50}, {CGRectEdge::minX, CGRectEdge::maxX}, Point{350, 250}},
        {"bottom edge", {100, 240, 50, 50}, {CGRectEdge::minX, CGRectEdge::minY, CGRectEdge::maxX, CGRectEdge::maxY}, Point{100, 250}},
        {"three-way tie falls back to the best candidate", {175, 0, 50, 300}, {CGRectEdge::minY, CGRectEdge::maxY, CGRectEdge::minX}, Point{175, 0}},
        {"no edges", {10, 10, 50, 50}, {}, std::nullopt},
        {"empty rectangle", {10, 10, 0, 50}, {CGRectEdge::minX}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(snappedOrigin(c.rect, c.edges, container), c.expected) << c.name;
    // The point is in unit coordinates: 0.9 is 0.1 from maxX and 0.9 from minX. Only the
    // coordinate across the chosen edge changes, so y stays 0.5.
    auto unit = nearestEdgeUnitPoint({0, 0, 100, 100}, {0.9, 0.5}, {CGRectEdge::minX, CGRectEdge::maxX});
    ASSERT_TRUE(unit);
    EXPECT_EQ(*unit, (ui::UnitPoint{1, 0.5}));
}

TEST(GeometryExtensionsTests, ClampingShrinksThenMovesInside) {
    const Rect bounds{10, 10, 100, 100};
    struct Case {
        Rect rect, expected;
    };
    // In the second case the bounds end at 110 on both axes, so a side of 40 gives an origin of
    // 110 - 40 = 70. The third moves only in x, as its y already fits.
    const Case cases[] = {
        {{0, 0, 300, 300}, {10, 10, 100, 100}},  // larger: bounds' size at bounds' origin
        {{90, 95, 40, 40}, {70, 70, 40, 40}},
        {{-50, 20, 40, 40}, {10, 20, 40, 40}},
        {{20, 20, 40, 40}, {20, 20, 40, 40}},
    };
    for (const auto& c : cases) EXPECT_EQ(clamped(c.rect, bounds), c.expected);
}

TEST(GeometryExtensionsTests, CornersDistancesRotationAndUnitPoints) {
    // The centre is equally far from all four corners, and the tie goes to topLeft.
    EXPECT_EQ(nearestCorner({0, 0, 10, 10}, {5, 5}), RectCorner::topLeft);
    EXPECT_EQ(nearestCorner({0, 0, 10, 10}, {9, 8}), RectCorner::bottomRight);
    EXPECT_EQ(distanceToPoint({0, 0, 10, 10}, {10, 5}), 0);
    // The nearest point is the corner {10, 10}, so the offsets 3 and 4 give 5.
    EXPECT_EQ(distanceToPoint({0, 0, 10, 10}, {13, 14}), 5);
    // A square of side 10 turned by an odd multiple of 45 degrees spans 10 times the square root
    // of 2. The negative angle and the one past 90 degrees make a sine or cosine negative, which
    // must not shrink the size.
    for (double theta : {M_PI / 4, -M_PI / 4, 3 * M_PI / 4}) {
        Size s = rotatedBoundingSize({10, 10}, theta);
        EXPECT_NEAR(s.width, 14.142, 1e-3) << theta;
        EXPECT_NEAR(s.height, 14.142, 1e-3) << theta;
    }
    Size swapped = rotatedBoundingSize({20, 10}, M_PI / 2);
    EXPECT_NEAR(swapped.width, 10, 1e-9);
    EXPECT_NEAR(swapped.height, 20, 1e-9);
    Size same = rotatedBoundingSize({20, 10}, 0);  // equal areas take candidate B, exact to rounding
    EXPECT_NEAR(same.width, 20, 1e-12);
    EXPECT_NEAR(same.height, 10, 1e-12);
    EXPECT_EQ(unitPointInContainer({0, 20, 100, 10}, {0, 0, 100, 50}, false).x, 0.5);
    EXPECT_EQ(unitPointInContainer({0, 20, 100, 10}, {0, 0, 100, 50}, true).y, 0.5);
    Rect r{0, 0, 10, 10};
    // The rectangle is changed in place. With the flag true, unit y 0 means the largest y, so the
    // origin is {100 - 10, 50 - 10}.
    alignToUnitPoint(r, {1, 0}, {0, 0, 100, 50}, true);
    EXPECT_EQ(r.origin, (Point{90, 40}));
    alignToCorner(r, RectCorner::bottomLeft, {0, 0, 100, 50});
    EXPECT_EQ(r.origin, (Point{0, 40}));
    // An infinite size is accepted, but an infinite origin is not.
    EXPECT_TRUE(isValid({0, 0, std::numeric_limits<double>::infinity(), 1}));
    EXPECT_FALSE(isValid({std::numeric_limits<double>::infinity(), 0, 1, 1}));
    EXPECT_EQ(unionOfAll({}), std::nullopt);
    EXPECT_EQ(unionOfAll({{1, 2, 3, 4}}), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(unionOfAll({{0, 0, 1, 1}, {5, 5, 1, 1}}), (Rect{0, 0, 6, 6}));
    EXPECT_EQ(rounded({1.5, 2.5}, FloatingPointRoundingRule::toNearestOrEven), (Size{2, 2}));
    // With zero width the x fraction would be 5 / 0, and 0 is expected in its place.
    EXPECT_EQ(unitPointOfPoint({0, 0, 0, 10}, {5, 5}), (ui::UnitPoint{0, 0.5}));
}

TEST(GeometryExtensionsTests, WindowResizeKeepsTheCentreAndStaysOnScreen) {
    NSScreen::Properties p;
    p.frame = {0, 0, 1000, 800};
    p.visibleFrame = {0, 0, 1000, 775};
    NSScreen::setSource(std::make_shared<FixedScreenSource>(std::vector{NSScreen::make(p)}));
    NotificationCenter center;
    auto window = NSWindow::make(NSApplication::make(center));
    window->setFrame({400, 300, 200, 100}, false);
    resizeKeepingCenter(*window, 300, 200);
    EXPECT_EQ(window->frame(), (Rect{350, 250, 300, 200}));
    window->setFrame({900, 700, 50, 50}, false);
    // The old centre {925, 725} would give the origin {775, 625}. The visible frame ends at 1000
    // and 775, so the origin is limited to {700, 575}.
    resizeKeepingCenter(*window, 300, 200);
    EXPECT_EQ(window->frame(), (Rect{700, 575, 300, 200}));
    NSScreen::setSource(nullptr);
}

}  // namespace geometry_extensions_tests
