// View tasks on the main executor's virtual clock.

#include <gtest/gtest.h>

#include "nvk/Cancellation.h"
#include "nvk/Error.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sleep.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ViewTask.h"

using namespace nvk;
using namespace nvk::ui;

namespace view_task_tests {

// Each test puts the shared executor on virtual time and hands it back on the real clock, so time
// passes only where a test calls advance().
class ViewTaskTests : public ::testing::Test {
protected:
    void SetUp() override { main.useVirtualClock(); }
    void TearDown() override {
        // Drains what the test's destroyed host left queued while the clock is still virtual, so
        // it cannot run into the next test on the same executor.
        main.runUntilIdle();
        main.useRealClock();
    }
    MainExecutor& main = MainExecutor::shared();
};

// Ticks every 150 ms while shown, like a clock.
struct Ticker {
    std::shared_ptr<int> ticks;
    View body(ViewContext& ctx) const {
        auto count = ctx.state(0);
        // The task holds its own reference to the counter, so it does not depend on this Ticker
        // staying alive.
        auto out = ticks;
        return Text(std::to_string(count.get())) | accessibilityIdentifier("ticker") |
               task([count, out]() -> Async<void> {
                   while (!isTaskCancelled()) {
                       try {
                           co_await sleep(Duration::milliseconds(150));
                       } catch (const CancellationError&) {
                       }
                       // A cancelled sleep lands here with its exception swallowed; without this
                       // second check it would still count one more tick.
                       if (isTaskCancelled()) break;
                       count.set(count.get() + 1);
                       ++*out;
                   }
               });
    }
};


TEST_F(ViewTaskTests, TaskRunsWhileShownAndIsCancelledOnDisappear) {
    auto ticks = std::make_shared<int>(0);
    // The state handle exists only once body() has run, so body() fills this optional for the test
    // to change the state from outside.
    auto shown = std::make_shared<std::optional<State<bool>>>();
    struct Root {
        std::shared_ptr<int> ticks;
        std::shared_ptr<std::optional<State<bool>>> shown;
        View body(ViewContext& ctx) const {
            auto s = ctx.state(true);
            *shown = s;
            return If(s.get(), View(Ticker{ticks}), Text("gone"));
        }
    };
    HeadlessHost host(Root{ticks, shown});
    main.runUntilIdle();
    // Wakes fall at 150, 300 and 450 ms and the next at 600, so 460 gives exactly three ticks.
    main.advance(Duration::milliseconds(460));
    host.update();
    EXPECT_EQ(*ticks, 3);
    EXPECT_EQ(host.element("ticker")->label, "3");

    (*shown)->set(false);
    host.update();
    // A task still running would tick 13 more times in these two seconds, from 600 to 2400 ms.
    main.advance(Duration::seconds(2));
    EXPECT_EQ(*ticks, 3);
    // The cancelled sleep must also give up its timer, not just skip its tick.
    EXPECT_EQ(main.pendingTimerCount(), 0u);
}

TEST_F(ViewTaskTests, TaskWithIdRestartsWhenTheIdChanges) {
    auto starts = std::make_shared<std::vector<int>>();
    auto key = std::make_shared<std::optional<State<int>>>();
    struct Root {
        std::shared_ptr<std::vector<int>> starts;
        std::shared_ptr<std::optional<State<int>>> key;
        View body(ViewContext& ctx) const {
            auto k = ctx.state(1);
            *key = k;
            auto out = starts;
            int value = k.get();
            return Text("x") | task(value, TaskPriority::userInitiated, [out, value]() -> Async<void> {
                       out->push_back(value);
                       co_return;
                   });
        }
    };
    HeadlessHost host(Root{starts, key});
    main.runUntilIdle();
    (*key)->set(1);
    // Setting the same id must not restart the task; a restart on every update would record 1, 1,
    // 2.
    host.update();
    main.runUntilIdle();
    (*key)->set(2);
    host.update();
    main.runUntilIdle();
    EXPECT_EQ(*starts, (std::vector<int>{1, 2}));
}

TEST_F(ViewTaskTests, DestroyingTheHostCancelsItsTasks) {
    auto ticks = std::make_shared<int>(0);
    {
        HeadlessHost host{View(Ticker{ticks})};
        main.runUntilIdle();
        main.advance(Duration::milliseconds(150));
    }
    // Long enough for six more ticks, at 300 to 1050 ms, had the task outlived its host.
    main.advance(Duration::seconds(1));
    EXPECT_EQ(*ticks, 1);
}

}  // namespace view_task_tests
