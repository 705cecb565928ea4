/*
 * Runs work under background time granted by an application and checks how it ends and that the
 * grant is closed once. A fake application logs its begins and ends and keeps the expiration
 * callbacks, so a test can fire them by hand. The tests share one main executor: they queue work,
 * drain it with runUntilIdle, advance a virtual clock past the sleeps and read the result through
 * outcomeOf. Tests that switch to the virtual clock put the real one back as their last step,
 * since the executor outlives them.
 */
#include "nvk/Task+BackgroundTaskIfAvailable.h"

#include "nvk/BlockingWait.h"
#include "nvk/Sleep.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace nvk;

namespace background_task_tests {

// An application that grants background time and lets the test run out
// the clock.
struct FakeApplication {
    using BackgroundTaskID = int;
    std::vector<std::string> log;
    std::vector<std::function<void()>> expirations;
    int next = 0;

    // The id doubles as the index into expirations, because each call stores one callback and then
    // returns the counter: the first call logs "begin0", fills expirations[0] and returns 0. A
    // name would follow after a space.
    int beginBackgroundTask(const std::optional<std::string>& name, std::function<void()> expiration) {
        log.push_back("begin" + std::to_string(next) + (name ? " " + *name : ""));
        expirations.push_back(std::move(expiration));
        return next++;
    }
    void endBackgroundTask(const int& id) { log.push_back("end" + std::to_string(id)); }
};

static_assert(BackgroundTaskApplication<FakeApplication>);
// Never has to satisfy the concept so that a null shared_ptr<Never> can stand for having no
// application in the first test.
static_assert(BackgroundTaskApplication<Never>);

enum class Outcome { value, cancelled, failed };

template <class T>
Outcome outcomeOf(Task<T> task, T* value = nullptr) {
    // Running the main executor first lets work bound to it finish, so blockingWait is asked for a
    // result that is already there.
    MainExecutor::shared().runUntil([&] { return task.isFinished(); });
    try {
        T v = blockingWait(task);
        // Written only on success, so the caller's initial value survives a cancelled or failed
        // task.
        if (value) *value = v;
        return Outcome::value;
    } catch (const Error& e) {
        return e.representsCancellation() ? Outcome::cancelled : Outcome::failed;
    }
}

TEST(BackgroundTaskTests, WithoutApplicationAwaitsTheWrappedTaskOnTheMainExecutor) {
    Task<int> work(TaskOptions{.executor = MainExecutor::shared()}, []() -> Async<int> { co_return 42; });
    auto wrapper = backgroundTaskIfAvailable(std::optional<TaskPriority>{}, true, work);
    int value = 0;
    EXPECT_EQ(outcomeOf(wrapper, &value), Outcome::value);
    EXPECT_EQ(value, 42);

    // Cancelling the returned task cancels the wrapped one.
    MainExecutor::shared().useVirtualClock();
    Task<int> slow(TaskOptions{.executor = MainExecutor::shared()}, []() -> Async<int> {
        co_await sleep(Duration::seconds(60));
        co_return 1;
    });
    auto waiting = backgroundTaskIfAvailable(std::shared_ptr<Never>{}, TaskPriority::high, false, slow);
    // Brings slow into its 60 second sleep before the cancel. The virtual clock is not advanced in
    // this test, so only the cancellation can end the sleep early.
    MainExecutor::shared().runUntilIdle();
    waiting.cancel();
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(slow.isCancelled());
    EXPECT_EQ(outcomeOf(waiting), Outcome::cancelled);
    EXPECT_EQ(waiting.priority(), TaskPriority::high);
    MainExecutor::shared().useRealClock();
}

// The state machine of the application path: when the time runs out,
// whether expiry cancels, and what the returned task ends with.
TEST(BackgroundTaskTests, StateMachine) {
    // beforeStart fires the callback before the executor has run anything, whileRunning fires it
    // during the operation's sleep, and twice repeats the same callback afterwards.
    enum class Expiry { none, beforeStart, whileRunning, twice };
    struct Case {
        const char* name;
        Expiry expiry;
        // Decides the outcome only once the operation runs. An expiry before the start gives
        // cancelled even with this false, as the third row shows.
        bool cancelOnExpiration;
        bool operationFails;
        Outcome outcome;
        bool operationRan;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"completes", Expiry::none, false, false, Outcome::value, true, {"begin0", "end0"}},
        {"operation fails", Expiry::none, true, true, Outcome::failed, true, {"begin0", "end0"}},
        {"expiry before start", Expiry::beforeStart, false, false, Outcome::cancelled, false, {"begin0", "end0"}},
        {"expiry while running, kept", Expiry::whileRunning, false, false, Outcome::value, true, {"begin0", "end0"}},
        {"expiry while running, cancels", Expiry::whileRunning, true, false, Outcome::cancelled, true,
         {"begin0", "end0"}},
        {"expired twice", Expiry::twice, false, false, Outcome::value, true, {"begin0", "end0"}},
    };
    MainExecutor::shared().useVirtualClock();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = std::make_shared<FakeApplication>();
        bool ran = false, onMain = false;
        const bool fails = c.operationFails;
        // ran and onMain are captured by reference, so the task has to be finished before the loop
        // iteration ends.
        std::function<Async<int>()> operation = [&ran, &onMain, fails]() -> Async<int> {
            ran = true;
            onMain = MainExecutor::shared().isCurrent();
            co_await sleep(Duration::seconds(1));
            if (fails) throw Error("test", 1);
            co_return 7;
        };
        auto task = backgroundTask<FakeApplication, int>(app, std::nullopt, c.cancelOnExpiration, operation);
        ASSERT_EQ(app->expirations.size(), 1u);
        if (c.expiry == Expiry::beforeStart) app->expirations[0]();
        // Starts the operation and leaves it suspended in its one second sleep, which is what
        // makes the next expiry fall while it runs.
        MainExecutor::shared().runUntilIdle();
        if (c.expiry == Expiry::whileRunning || c.expiry == Expiry::twice) {
            app->expirations[0]();
            EXPECT_EQ(app->log.back(), "end0");  // closed at the expiry, before the task ends
        }
        if (c.expiry == Expiry::twice) app->expirations[0]();
        // Two seconds take the clock past the one second sleep, so an operation that was not
        // cancelled returns 7 or throws.
        MainExecutor::shared().advance(Duration::seconds(2));
        EXPECT_TRUE(task.isFinished());
        EXPECT_EQ(outcomeOf(task), c.outcome);
        EXPECT_EQ(ran, c.operationRan);
        if (ran) {
            EXPECT_TRUE(onMain);
        }
        // Comparing the whole log catches a second end: an operation that completes after its
        // expiry must not add another "end0".
        EXPECT_EQ(app->log, c.log);
    }
    MainExecutor::shared().useRealClock();
}

TEST(BackgroundTaskTests, ApplicationPathEndsBeforeTheTaskCompletesAndCancelsTheWrappedTask) {
    MainExecutor::shared().useVirtualClock();
    auto app = std::make_shared<FakeApplication>();
    std::vector<std::string> order;
    Task<int> work(TaskOptions{.executor = MainExecutor::shared()}, []() -> Async<int> {
        co_await sleep(Duration::seconds(5));
        co_return 3;
    });
    auto task = backgroundTaskIfAvailable(app, std::nullopt, true, work);
    // Reads the last log entry at the moment the result arrives. Had the task completed before the
    // grant was closed, the entry would read "completed after begin0".
    Task<void> waiter(TaskOptions{.executor = MainExecutor::shared()}, [task, app, &order]() -> Async<void> {
        co_await task.result();
        order.push_back("completed after " + app->log.back());
    });
    MainExecutor::shared().runUntilIdle();
    app->expirations[0]();
    // Six seconds would let the five second sleep run out by itself, so the cancelled outcome
    // below comes from the expiry.
    MainExecutor::shared().advance(Duration::seconds(6));
    EXPECT_TRUE(work.isCancelled());
    EXPECT_EQ(outcomeOf(task), Outcome::cancelled);
    EXPECT_EQ(order, std::vector<std::string>{"completed after end0"});
    MainExecutor::shared().useRealClock();
}

}  // namespace background_task_tests
