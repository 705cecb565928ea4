// Scroll views driven by injected wheel and touchpad events.

#include <gtest/gtest.h>

#include <string_view>

#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ViewThatFits.h"

namespace scroll_view_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

// Twenty 50-point rows, "r0"..."r19", in a 200 x 200 window.
View rowsView(int count = 20) {
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) ids.push_back(i);
    return VStack({.spacing = 0}, {ForEach(ids, [](int i) { return i; }, [](int i) {
                       return Rectangle{}.fill(Color::gray) | frame(180, 50) | accessibilityIdentifier("r" + std::to_string(i));
                   })});
}
HeadlessHost::Options small() { return {.size = {200, 200}}; }
double topOf(HeadlessHost& host, int row) { return host.frame("r" + std::to_string(row)).minY(); }

TEST(ScrollViewTests, WheelEventsMoveTheContentAndStayInRange) {
    HeadlessHost host(ScrollView(rowsView()), small());
    struct Step {
        double dy;
        double expectedTop;  // of r0
    };
    // Content 1000 high in a 200 high frame: offsets 0...800.
    for (auto [dy, top] : std::vector<Step>{{120, -120}, {30, -150}, {10000, -800}, {-50, -750}, {-5000, 0}, {-10, 0}}) {
        host.scroll({100, 100}, 0, dy);
        EXPECT_DOUBLE_EQ(topOf(host, 0), top) << "after dy " << dy;
    }
    // Outside the scroll view nothing moves.
    HeadlessHost beside(HStack({ScrollView(rowsView()) | frame(100, 200), Color::red | frame(100, 200)}), small());
    beside.scroll({150, 100}, 0, 100);
    EXPECT_DOUBLE_EQ(topOf(beside, 0), 0);
}

TEST(ScrollViewTests, ContentIsProposedUnboundedAlongTheScrollAxisAndClipped) {
    HeadlessHost host(ScrollView(rowsView()), small());
    EXPECT_DOUBLE_EQ(host.frame("r19").maxY(), 1000);
    auto list = host.graph().render().flattened();
    bool clipped = std::any_of(list.begin(), list.end(), [](const DisplayItem& i) {
        auto* c = std::get_if<draw::ClipRect>(&i);
        return c && c->rect == Rect(0, 0, 200, 200);
    });
    EXPECT_TRUE(clipped);
    HeadlessHost unclipped(ScrollView(rowsView()) | scrollClipDisabled(), small());
    auto items = unclipped.graph().render().flattened();
    EXPECT_FALSE(std::any_of(items.begin(), items.end(), [](const DisplayItem& i) { return std::holds_alternative<draw::ClipRect>(i); }));
}

TEST(ScrollViewTests, ScrollToBringsTheViewToTheAnchor) {
    struct Case {
        int target;
        std::optional<UnitPoint> anchor;
        double startOffset;
        double expectedTop;  // of the target, in the 200-point frame
    };
    const std::vector<Case> cases{
        {10, UnitPoint::top(), 0, 0},
        {10, UnitPoint::center(), 0, 75},
        {10, UnitPoint::bottom(), 0, 150},
        {10, std::nullopt, 0, 150},    // least movement from above: its bottom at the frame's bottom
        {10, std::nullopt, 800, 0},    // from below: its top at the frame's top
        {2, std::nullopt, 0, 100},     // already shown: nothing moves
        {19, UnitPoint::top(), 0, 150},  // the end of the range limits it
    };
    for (const auto& c : cases) {
        std::optional<ScrollViewProxy> proxy;
        HeadlessHost host(ScrollViewReader([&](const ScrollViewProxy& p) {
                              proxy = p;
                              return ScrollView(rowsView());
                          }),
                          small());
        host.scroll({100, 100}, 0, c.startOffset);
        proxy->scrollTo(c.target, c.anchor);
        host.update();
        EXPECT_DOUBLE_EQ(topOf(host, c.target), c.expectedTop) << "row " << c.target;
    }
}

TEST(ScrollViewTests, GeometryChangesAreReportedOnlyWhenTheyChange) {
    std::vector<std::pair<double, double>> offsets;
    int sizeReports = 0;
    HeadlessHost host(ScrollView(rowsView()) | contentMargins({10, 0, 10, 0}) |
                          onScrollGeometryChange([](const ScrollGeometry& g) { return g.contentOffset.y; },
                                                 [&](double o, double n) { offsets.emplace_back(o, n); }) |
                          onScrollGeometryChange([](const ScrollGeometry& g) { return g.contentSize; },
                                                 [&](Size, Size) { ++sizeReports; }),
                      small());
    // At rest the offset is minus the top inset; the first row sits below it.
    EXPECT_DOUBLE_EQ(topOf(host, 0), 10);
    host.scroll({100, 100}, 0, -30);  // already at the top
    EXPECT_TRUE(offsets.empty());
    host.scroll({100, 100}, 0, 50);
    host.scroll({100, 100}, 0, 5000);
    EXPECT_EQ(offsets, (std::vector<std::pair<double, double>>{{-10, 40}, {40, 810}}));
    EXPECT_EQ(sizeReports, 0);
}

View targets(ScrollTargetBehavior::Limit limit) {
    return ScrollView(rowsView() | scrollTargetLayout()) | scrollTargetBehavior(ScrollTargetBehavior::viewAligned(limit));
}

TEST(ScrollViewTests, ViewAlignedTargetsRestOnAViewEdgeWithinTheLimit) {
    struct Case {
        ScrollTargetBehavior::Limit limit;
        double gesture;       // total movement of one touchpad gesture
        double expectedTop;   // of r0 afterwards
    };
    using L = ScrollTargetBehavior::Limit;
    const std::vector<Case> cases{
        {L::never, 70, -50},         // nearest target edge
        {L::never, 20, -50},         // a movement rests at least one target on
        {L::never, 380, -400},
        {L::always, 380, -200},      // at most the four rows the frame showed
        {L::alwaysByOne, 380, -50},  // at most one row
        {L::alwaysByOne, 10, -50},
    };
    for (const auto& c : cases) {
        HeadlessHost host(targets(c.limit), small());
        host.scroll({100, 100}, 0, 0, ScrollPhase::began);
        host.scroll({100, 100}, 0, c.gesture, ScrollPhase::changed);
        host.scroll({100, 100}, 0, 0, ScrollPhase::ended);
        EXPECT_DOUBLE_EQ(topOf(host, 0), c.expectedTop) << "gesture " << c.gesture;
    }
    // A wheel click is a gesture of its own.
    HeadlessHost host(targets(L::alwaysByOne), small());
    host.scroll({100, 100}, 0, 30);
    EXPECT_DOUBLE_EQ(topOf(host, 0), -50);
}

TEST(ScrollViewTests, TouchpadPullsPastTheTopOnlyWhereBounceAllowsAndSpringsBack) {
    struct Case {
        const char* name;
        View content;
        ScrollBounceBehavior bounce;
        double expectedPull;  // r0's top while pulled down by 40
    };
    const std::vector<Case> cases{
        {"long content, automatic", rowsView(), ScrollBounceBehavior::automatic, 20},
        {"long content, based on size", rowsView(), ScrollBounceBehavior::basedOnSize, 20},
        {"short content, always", rowsView(2), ScrollBounceBehavior::always, 20},
        {"short content, based on size", rowsView(2), ScrollBounceBehavior::basedOnSize, 0},
    };
    for (const auto& c : cases) {
        HeadlessHost host(ScrollView(c.content) | scrollBounceBehavior(c.bounce), small());
        host.scroll({100, 100}, 0, 0, ScrollPhase::began);
        host.scroll({100, 100}, 0, -40, ScrollPhase::changed);
        EXPECT_DOUBLE_EQ(topOf(host, 0), c.expectedPull) << c.name;
        host.scroll({100, 100}, 0, 0, ScrollPhase::ended);
        EXPECT_DOUBLE_EQ(topOf(host, 0), 0) << c.name;
    }
}

TEST(ScrollViewTests, DefaultAnchorKeepsTheEndInViewAsContentGrows) {
    struct Log {
        View body(ViewContext& ctx) const {
            auto count = ctx.state(10);
            return VStack({ScrollView(rowsView(count.get())) | defaultScrollAnchor(UnitPoint::bottom()) | frame(200, 150),
                           Button(Color::blue | frame(200, 50), [count] { count.set(*count + 5); })});
        }
    };
    HeadlessHost host(View(Log{}), small());
    EXPECT_DOUBLE_EQ(host.frame("r9").maxY(), 150);  // starts at the end
    host.click(Point{100, 175});
    EXPECT_DOUBLE_EQ(host.frame("r14").maxY(), 150);  // and stays there
}

TEST(ScrollViewTests, AScrollStepRecordsOnlyTheScrolledSubtreeAgain) {
    HeadlessHost host(HStack({ScrollView(rowsView()) | frame(100, 200), Text("beside") | frame(100, 200)}), small());
    host.render();
    auto beside = host.graph().hitTest({150, 100});
    ASSERT_TRUE(beside);
    auto recording = beside->recorded;
    host.scroll({50, 100}, 0, 60);
    host.render();
    EXPECT_EQ(beside->recorded, recording);
    EXPECT_DOUBLE_EQ(topOf(host, 0), -60);
}

TEST(ScrollViewTests, ContentScrolledOutOfTheFrameTakesNoClicks) {
    int taps = 0;
    HeadlessHost host(VStack({.spacing = 0}, {Button(Color::blue | frame(200, 50), [&] { ++taps; }),
                                              ScrollView(rowsView()) | frame(200, 150)}),
                      small());
    host.scroll({100, 120}, 0, 100);  // rows now reach up under the button, clipped
    host.click(Point{100, 25});
    EXPECT_EQ(taps, 1);
}

TEST(ScrollViewTests, ViewThatFitsTakesTheFirstCandidateThatFitsAlongItsAxes) {
    auto candidates = [] {
        return std::vector<View>{Color::red | frame(300, 20) | accessibilityIdentifier("wide"),
                                 Color::green | frame(200, 20) | accessibilityIdentifier("medium"),
                                 Color::blue | frame(100, 20) | accessibilityIdentifier("narrow")};
    };
    struct Case {
        double width;
        ScrollAxes axes;
        const char* shown;
    };
    const std::vector<Case> cases{{350, ScrollAxes::both(), "wide"},   {300, ScrollAxes::both(), "wide"},
                                  {250, ScrollAxes::both(), "medium"}, {150, ScrollAxes::both(), "narrow"},
                                  {50, ScrollAxes::both(), "narrow"},  {150, ScrollAxes::verticalOnly(), "wide"}};
    for (const auto& c : cases) {
        HeadlessHost host(ViewThatFits(c.axes, candidates()) | frame(c.width, 100), {.size = {400, 100}});
        auto hit = host.graph().hitTest({200, 50});
        ASSERT_TRUE(hit);
        auto e = host.element(c.shown);
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->frame.contains({200, 50})) << c.width << " shows " << c.shown;
        // The candidates not shown are not read either (no copy at 0x0).
        for (const char* other : {"wide", "medium", "narrow"}) {
            if (std::string_view(other) != c.shown) {
                EXPECT_FALSE(host.element(other)) << c.width << " reads " << other;
            }
        }
    }
}

// Ten focusable 60-point buttons in a 200-point wide horizontal scroll
// view, as a row of segments too long for its window.
View buttonRow() {
    std::vector<View> buttons;
    for (int i = 0; i < 10; ++i)
        buttons.push_back(Button("b" + std::to_string(i), [] {}) | frame(60, 30) | accessibilityIdentifier("b" + std::to_string(i)));
    return ScrollView(ScrollAxes::horizontalOnly(), HStack({.spacing = 0}, std::move(buttons)));
}

TEST(ScrollViewTests, KeyboardFocusIsScrolledIntoView) {
    HeadlessHost host(buttonRow(), {.size = {200, 60}});
    // Tab through every button and round to the first again, then back.
    for (int step = 0; step < 12; ++step) {
        ASSERT_TRUE(host.keyDown({KeyEquivalent::tab()}));
        host.update();
        auto focused = host.graph().focusedFrame();
        ASSERT_TRUE(focused) << step;
        EXPECT_GE(focused->minX(), -0.01) << step;
        EXPECT_LE(focused->maxX(), 200.01) << step;
    }
    EXPECT_EQ(host.frame("b1").minX(), 60) << "back at the start, the row rests at its start";
    ASSERT_TRUE(host.keyDown({KeyEquivalent::tab(), EventModifiers::shift}));
    ASSERT_TRUE(host.keyDown({KeyEquivalent::tab(), EventModifiers::shift}));
    host.update();
    EXPECT_NEAR(host.frame("b9").maxX(), 200, 0.01) << "Shift-Tab from the first reaches the last";
    // A click on a button the row shows in part focuses it quietly and
    // leaves the row where it is.
    host.scroll({100, 30}, 1000, 0);
    host.scroll({100, 30}, -90, 0);
    const Rect partly = host.frame("b8");
    ASSERT_TRUE(partly.minX() < 195 && partly.maxX() > 200) << partly.minX();
    host.click(Point{(partly.minX() + 200) / 2, 30});
    host.update();
    EXPECT_EQ(host.frame("b8"), partly);
}

}  // namespace scroll_view_tests
