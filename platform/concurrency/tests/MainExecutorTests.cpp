#include "nvk/BlockingWait.h"
#include "nvk/ConcurrencyDiagnostics.h"
#include "nvk/ContainedCall.h"
#include "nvk/MainExecutor.h"
#include "nvk/SerialExecutor.h"
#include "nvk/Sleep.h"
#include "nvk/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nvk {
namespace main_executor_tests {

class MainExecutorTests : public ::testing::Test {
protected:
    MainExecutor& main = MainExecutor::shared();
    void TearDown() override {
        main.runUntilIdle();
        main.useRealClock();
        EXPECT_EQ(main.pendingTimerCount(), 0u);
    }
};

TEST_F(MainExecutorTests, RunsJobsInEnqueueOrderOnlyWhenDrained) {
    ASSERT_TRUE(MainExecutor::isMainThread());
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        main.enqueue([&order, i, this] {
            EXPECT_TRUE(main.isCurrent());
            order.push_back(i);
            // A job enqueued by a job runs in a later turn of the same drain.
            if (i == 0) main.enqueue([&order] { order.push_back(10); });
        });
    }
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(main.runUntilIdle(), 4u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 10}));
    EXPECT_FALSE(main.isCurrent());
}

TEST_F(MainExecutorTests, JobsFromOtherThreadsAndTheWakeUpHandler) {
    std::atomic<int> wakeUps{0};
    main.setWakeUpHandler([&] { wakeUps.fetch_add(1); });
    std::atomic<bool> ran{false};
    std::thread([this, &ran] { main.enqueue([&ran] { ran = true; }); }).join();
    EXPECT_GE(wakeUps.load(), 1);
    EXPECT_TRUE(main.runUntil([&] { return ran.load(); }));
    main.setWakeUpHandler(nullptr);
}

// A timer added from another thread wakes a waiting runUntil(): a test that
// drives the virtual clock waits for the timer to exist before advancing,
// and on the real clock a wait that began without timers must end when a
// due one arrives. Without the wake-up each wait below lasts 20 seconds.
TEST_F(MainExecutorTests, ATimerAddedElsewhereWakesAWaitingRunUntil) {
    for (const bool virtualClock : {true, false}) {
        if (virtualClock) main.useVirtualClock();
        std::atomic<bool> ran{false};
        std::shared_ptr<ScheduledJob> timer;
        std::thread adder([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            timer = main.enqueueAfter(Duration::seconds(virtualClock ? 30 : 0), [&ran] { ran = true; });
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(main.runUntil([&] { return virtualClock ? main.pendingTimerCount() > 0 : ran.load(); },
                                  Duration::seconds(20)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "virtual clock: " << virtualClock;
        adder.join();
        timer->cancel();
        main.runUntilIdle();
        main.useRealClock();
    }
}

// A predicate that asks the executor itself (as test rigs do) is asked once
// more when the wait times out, and answers there too.
TEST_F(MainExecutorTests, ATimedOutRunUntilMayAskTheExecutor) {
    int asked = 0;
    EXPECT_FALSE(main.runUntil(
        [&] {
            ++asked;
            return main.pendingTimerCount() + main.pendingJobCount() > 0;
        },
        Duration::milliseconds(50)));
    EXPECT_GE(asked, 2);
}

// Posts a job to the main executor when destroyed, as clean-up objects do.
struct PostsWhenDestroyed {
    std::shared_ptr<std::atomic<bool>> ran;
    ~PostsWhenDestroyed() {
        if (ran) MainExecutor::shared().enqueue([ran = ran] { ran->store(true); });
    }
    PostsWhenDestroyed(std::shared_ptr<std::atomic<bool>> flag) : ran(std::move(flag)) {}
    PostsWhenDestroyed(PostsWhenDestroyed&& other) noexcept : ran(std::move(other.ran)) {}
    PostsWhenDestroyed(const PostsWhenDestroyed& other) = default;
};

// A cancelled timer's job, and what it captured, are destroyed after the
// executor's lock is released: a capture that posts to the executor from
// its destructor returns at once, from the main thread or another. The
// case runs in a child process an alarm ends, so that a hang fails it.
TEST_F(MainExecutorTests, CancellingATimerWhoseCapturePostsReturns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto cancelFrom = [](bool mainThread) {
        ::alarm(60);
        MainExecutor& executor = MainExecutor::shared();
        auto posted = std::make_shared<std::atomic<bool>>(false);
        auto timer = executor.enqueueAfter(Duration::seconds(3600), [capture = PostsWhenDestroyed(posted)] {});
        if (mainThread) {
            timer->cancel();
        } else {
            std::thread([&] { timer->cancel(); }).join();
        }
        if (executor.pendingTimerCount() != 0 || executor.runUntilIdle() != 1 || !posted->load()) std::_Exit(1);
        std::_Exit(0);
    };
    EXPECT_EXIT(cancelFrom(true), ::testing::ExitedWithCode(0), "") << "on the main thread";
    EXPECT_EXIT(cancelFrom(false), ::testing::ExitedWithCode(0), "") << "on another thread";
}

TEST_F(MainExecutorTests, VirtualClockRunsSleepsOnlyWhenAdvanced) {
    main.useVirtualClock();
    std::vector<std::string> log;
    auto sleeper = [&log](std::string name, Duration d) -> Async<void> {
        co_await sleep(d);
        log.push_back(name);
    };
    Task<void> a({.executor = main}, [=]() -> Async<void> { co_await sleeper("a", Duration::milliseconds(300)); });
    Task<void> b({.executor = main}, [=]() -> Async<void> { co_await sleeper("b", Duration::milliseconds(100)); });
    main.runUntilIdle();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(main.pendingTimerCount(), 2u);
    EXPECT_EQ(main.timeUntilNextTimer(), Duration::milliseconds(100));

    main.advance(Duration::milliseconds(99));
    EXPECT_TRUE(log.empty());
    main.advance(Duration::milliseconds(1));
    EXPECT_EQ(log, std::vector<std::string>{"b"});
    main.advance(Duration::seconds(10));
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(a.isFinished() && b.isFinished());
    EXPECT_EQ(main.virtualNow(), Duration::milliseconds(10100));
}

TEST_F(MainExecutorTests, CancelledSleepOnTheVirtualClockRemovesItsTimer) {
    main.useVirtualClock();
    Task<bool> task({.executor = main}, []() -> Async<bool> {
        try {
            co_await sleep(Duration::seconds(60));
        } catch (const CancellationError&) {
            co_return true;
        }
        co_return false;
    });
    main.runUntilIdle();
    ASSERT_EQ(main.pendingTimerCount(), 1u);
    task.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(task.isFinished());
    EXPECT_TRUE(blockingWait(task));
    EXPECT_EQ(main.pendingTimerCount(), 0u);
}

TEST_F(MainExecutorTests, AsyncThatHopsToAnActorReturnsToTheMainExecutor) {
    auto actor = SerialExecutor::make("actor");
    auto onActor = [](std::shared_ptr<SerialExecutor> e) -> Async<bool> {
        co_await e->hop();
        co_return e->isCurrent();
    };
    Task<std::vector<bool>> task({.executor = main}, [=]() -> Async<std::vector<bool>> {
        std::vector<bool> seen;
        seen.push_back(MainExecutor::shared().isCurrent());
        seen.push_back(co_await onActor(actor));
        seen.push_back(MainExecutor::shared().isCurrent());
        co_return seen;
    });
    // blockingWait on the main thread drains the main executor meanwhile.
    EXPECT_EQ(blockingWait(task), (std::vector<bool>{true, true, true}));
}

TEST_F(MainExecutorTests, DrainingOffTheMainThreadIsReportedNotRun) {
    std::vector<std::string> reports;
    auto previous = setConcurrencyMisuseHandler([&](std::string_view m) { reports.emplace_back(m); });
    main.enqueue([] {});
    std::thread([this] { EXPECT_EQ(main.runUntilIdle(), 0u); }).join();
    setConcurrencyMisuseHandler(previous);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(main.pendingJobCount(), 1u);
}

// What the main loop calls runs with its exceptions contained: each one is
// reported with its message and the caller goes on.
TEST_F(MainExecutorTests, AThrowingJobOrCallbackIsReportedAndTheNextOneRuns) {
    std::vector<std::string> reports;
    auto previous = setConcurrencyMisuseHandler([&](std::string_view m) { reports.emplace_back(m); });
    std::vector<int> ran;
    main.enqueue([] { throw std::runtime_error("job failed"); });
    main.enqueue([&] { ran.push_back(2); });
    EXPECT_EQ(main.runUntilIdle(), 2u);
    EXPECT_EQ(ran, std::vector<int>{2});

    // The C callbacks: a zero result in place of a throw, the value otherwise.
    auto handler = contained([](int x, void*) -> int {
        if (x < 0) throw std::invalid_argument("negative");
        return x * 2;
    });
    EXPECT_EQ(handler(4, nullptr), 8);
    EXPECT_EQ(handler(-1, nullptr), 0);
    auto notifier = contained([](void*) { throw 42; });
    notifier(nullptr);
    EXPECT_EQ(callContained([]() -> std::string { throw std::runtime_error("closure failed"); }), "");
    setConcurrencyMisuseHandler(previous);

    ASSERT_EQ(reports.size(), 4u);
    EXPECT_NE(reports[0].find("job failed"), std::string::npos) << reports[0];
    EXPECT_NE(reports[1].find("negative"), std::string::npos) << reports[1];
    EXPECT_NE(reports[2].find("unknown type"), std::string::npos) << reports[2];
    EXPECT_NE(reports[3].find("closure failed"), std::string::npos) << reports[3];
}

}  // namespace
}  // namespace nvk
