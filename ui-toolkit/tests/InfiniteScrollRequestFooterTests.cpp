// The infinite-scroll footer as the last row of a list, on the main
// executor's virtual clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nvk/InfiniteScrollRequestFooter.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sleep.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/List.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace infinite_scroll_request_footer_tests {

using namespace nvk;
using namespace nvk::ui;

// Each request takes one second of the virtual clock.
struct Requests {
    // Counted before the sleep, while the other counter moves only after it. A request that is
    // still waiting or was cancelled shows up as started but not finished.
    int started = 0;
    int finished = 0;
};

// Rows are at least 40 points high, so the count decides whether the footer starts on screen in a
// 400-point host: 3 rows leave room for it, 40 rows push it far below.
View listWithFooter(std::shared_ptr<Requests> requests, int rowCount) {
    std::vector<View> views;
    for (int i = 0; i < rowCount; ++i) views.push_back(Rectangle{}.fill(Color::gray) | frame({.height = 40}));
    // The closure holds its own shared pointer, so the counters stay valid for as long as the view
    // keeps the action.
    views.push_back(View(InfiniteScrollRequestFooter{[requests]() -> Async<void> {
                        ++requests->started;
                        co_await sleep(Duration::seconds(1));
                        ++requests->finished;
                    }}) |
                    background(Color::clear | accessibilityIdentifier("footer")));
    return List(rows(std::move(views)));
}

class InfiniteScrollRequestFooterTests : public ::testing::Test {
protected:
    void SetUp() override { main.useVirtualClock(); }
    // The executor is shared by the whole process, so pending work is run while the virtual clock
    // is still in place, and only then is the real clock restored for later tests.
    void TearDown() override {
        main.runUntilIdle();
        main.useRealClock();
    }
    MainExecutor& main = MainExecutor::shared();
};

TEST_F(InfiniteScrollRequestFooterTests, FooterOnScreenRequestsOnceAndShowsProgressUntilTheRequestReturns) {
    auto requests = std::make_shared<Requests>();
    HeadlessHost host(listWithFooter(requests, 3), {.size = {300, 400}});
    main.runUntilIdle();
    // The request changes the footer's state after the first layout, so the host has to update
    // before the frame is measured.
    host.update();
    EXPECT_EQ(requests->started, 1);
    Rect loading = host.frame("footer");
    EXPECT_GE(loading.height(), 44);
    EXPECT_DOUBLE_EQ(loading.width(), 300 - kDefaultListRowInsets.leading - kDefaultListRowInsets.trailing);

    // Exactly the length of the sleep, so the request returns here. The main executor's clock is
    // separate from the host's animation time, which the test moves with advanceTime.
    main.advance(Duration::seconds(1));
    host.update();
    EXPECT_EQ(requests->finished, 1);
    // The switch back animates, and the animation comes to an end.
    EXPECT_TRUE(host.advanceTime(0.05));
    host.advanceTime(5);
    EXPECT_FALSE(host.advanceTime(0.05));
    EXPECT_DOUBLE_EQ(host.frame("footer").height(), 0);

    // A row that stays on screen asks only once.
    main.advance(Duration::seconds(5));
    host.update();
    EXPECT_EQ(requests->started, 1);
}

TEST_F(InfiniteScrollRequestFooterTests, FooterScrolledOutAndBackInRequestsAgain) {
    auto requests = std::make_shared<Requests>();
    HeadlessHost host(listWithFooter(requests, 40), {.size = {300, 400}});
    main.runUntilIdle();
    EXPECT_EQ(requests->started, 0);

    // The distance is far larger than the content, so the list stops at its end, whatever the
    // exact row heights are.
    host.scroll({150, 200}, 0, 1e9);
    main.runUntilIdle();
    EXPECT_EQ(requests->started, 1);
    main.advance(Duration::seconds(1));
    EXPECT_EQ(requests->finished, 1);

    // The first request has already finished, so the second one can only come from the footer
    // appearing again.
    host.scroll({150, 200}, 0, -1e9);
    main.runUntilIdle();
    host.scroll({150, 200}, 0, 1e9);
    main.runUntilIdle();
    EXPECT_EQ(requests->started, 2);
    main.advance(Duration::seconds(1));
    host.update();
    EXPECT_EQ(requests->finished, 2);
    EXPECT_DOUBLE_EQ(host.frame("footer").height(), 0);
}

TEST_F(InfiniteScrollRequestFooterTests, FooterLeavingWhileLoadingReturnsToIdleWhenTheRequestReturns) {
    auto requests = std::make_shared<Requests>();
    HeadlessHost host(listWithFooter(requests, 40), {.size = {300, 400}});
    // The clock is not advanced after this, so the request is still asleep when the footer leaves
    // the screen.
    host.scroll({150, 200}, 0, 1e9);
    main.runUntilIdle();
    EXPECT_EQ(requests->started, 1);
    // Out while loading: the platform cancels the task (the sleep throws),
    // and the row is idle again when it comes back.
    host.scroll({150, 200}, 0, -1e9);
    main.runUntilIdle();
    host.scroll({150, 200}, 0, 1e9);
    main.runUntilIdle();
    // A footer stuck in its loading state would ignore the second appearance, and the count would
    // stay at 1.
    EXPECT_EQ(requests->started, 2);
}

}  // namespace infinite_scroll_request_footer_tests
