/*
 * Checks when cancellation handlers run, how often and in which order, and that cancelling a task
 * reaches the code inside it. The tests first bring the task to a known place, either parked on a
 * Gate with a value sent through the started stream, or looping on a stream that ends when the
 * task is cancelled. They then cancel from outside and read the outcome with blockingWait().
 */
#include "nvk/AsyncStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/Cancellation.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nvk {
namespace cancellation_tests {

// A one-shot gate a task can park on; fire() releases it from any thread.
struct Gate {
    std::mutex mutex;
    bool fired = false;
    std::optional<CheckedContinuation<void>> parked;

    // The continuation is taken out under the lock, so that one call gets it, and resumed after
    // unlocking, so that the resumed code does not run with the gate's mutex held. fired stays
    // set, which lets a later parkOn() pass straight through.
    void fire() {
        std::optional<CheckedContinuation<void>> k;
        {
            std::lock_guard lock(mutex);
            fired = true;
            k = std::exchange(parked, std::nullopt);
        }
        if (k) k->resume();
    }
};

// Testing fired and storing the continuation happen under one lock, so a fire() on either side of
// it is not missed. The value on started goes out last: whoever reads it knows the task has parked
// or the gate had already fired.
Async<void> parkOn(std::shared_ptr<Gate> gate, AsyncStream<int>::Continuation started) {
    co_await withCheckedContinuation<void>([&](CheckedContinuation<void> k) {
        bool fireNow = false;
        {
            std::lock_guard lock(gate->mutex);
            if (gate->fired) {
                fireNow = true;
            } else {
                gate->parked.emplace(std::move(k));
            }
        }
        if (fireNow) k.resume();
        started.yield(1);
    });
}

// Blocks the calling thread for one value; the empty optional means the stream has ended.
template <class T>
std::optional<T> nextBlocking(AsyncStream<T>& stream) {
    return blockingWait([](AsyncStream<T> s) -> Async<std::optional<T>> { co_return co_await s.next(); }(stream));
}

TEST(CancellationTests, HandlerRunsExactlyOnceWhenManyThreadsCancel) {
    // Repeated to give the racing threads many chances to interleave differently.
    for (int round = 0; round < 50; ++round) {
        auto runs = std::make_shared<std::atomic<int>>(0);
        auto [started, startedContinuation] = AsyncStream<int>::makeStream();
        Task<bool> task([runs, c = startedContinuation]() -> Async<bool> {
            auto gate = std::make_shared<Gate>();
            std::function<void()> handler = [runs, gate] {
                runs->fetch_add(1);
                gate->fire();
            };
            // The handler alone opens this gate, so the task can finish only if the cancellation
            // reaches it.
            co_await withTaskCancellationHandler(parkOn(gate, c), handler);
            co_return isTaskCancelled();
        });
        ASSERT_EQ(nextBlocking(started), 1);
        std::vector<std::thread> cancellers;
        for (int t = 0; t < 4; ++t) cancellers.emplace_back([task] { task.cancel(); });
        for (auto& t : cancellers) t.join();
        EXPECT_TRUE(blockingWait(task));
        EXPECT_EQ(runs->load(), 1);
    }
}

TEST(CancellationTests, AlreadyCancelledTaskRunsTheHandlerFirstAndStillRunsTheOperation) {
    // goContinuation is held to the end of the test: losing the last producer would end the stream
    // and let the task go on without having been cancelled.
    auto [go, goContinuation] = AsyncStream<int>::makeStream();
    Task<std::vector<std::string>> task([go = go]() -> Async<std::vector<std::string>> {
        // Ends as soon as the task is cancelled.
        while (co_await go.next()) {
        }
        auto log = std::make_shared<std::vector<std::string>>();
        auto operation = [](std::shared_ptr<std::vector<std::string>> l) -> Async<void> {
            l->push_back("operation");
            co_return;
        };
        std::function<void()> handler = [log] { log->push_back("handler"); };
        co_await withTaskCancellationHandler(operation(log), handler);
        co_return *log;
    });
    task.cancel();
    EXPECT_EQ(blockingWait(task), (std::vector<std::string>{"handler", "operation"}));
    (void)goContinuation;
}

TEST(CancellationTests, HandlerIsGoneAfterItsScopeEnds) {
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto [started, startedContinuation] = AsyncStream<int>::makeStream();
    auto gate = std::make_shared<Gate>();
    Task<bool> task([runs, gate, c = startedContinuation]() -> Async<bool> {
        {
            // Registered and removed again before the task parks, so the later cancel must find no
            // handler.
            TaskCancellationHandlerScope scope([runs] { runs->fetch_add(1); });
        }
        co_await parkOn(gate, c);
        co_return isTaskCancelled();
    });
    ASSERT_EQ(nextBlocking(started), 1);
    task.cancel();
    // No handler opens the gate in this test, so it has to be done by hand for the task to end.
    gate->fire();
    EXPECT_TRUE(blockingWait(task));
    EXPECT_EQ(runs->load(), 0);
}

// A handler removed with its scope is destroyed after the task's lock is
// released: what it captured may add a handler of its own then (in a
// child an alarm ends, so that a hang fails the case).
TEST(CancellationTests, AHandlerWhoseCaptureAddsAHandlerIsRemovedWithItsScope) {
    // In this style the child process runs the test binary afresh instead of carrying on from a
    // fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct AddsAHandlerWhenDestroyed {
        std::shared_ptr<std::atomic<int>> added;
        ~AddsAHandlerWhenDestroyed() {
            if (!added) return;
            // Registering takes the task's lock, which would hang if this destructor ran while the
            // removal still held it.
            TaskCancellationHandlerScope inner([] {});
            added->fetch_add(1);
        }
    };
    const auto run = [] {
        ::alarm(60);
        auto added = std::make_shared<std::atomic<int>>(0);
        Task<int> task([added]() -> Async<int> {
            {
                auto capture = std::make_shared<AddsAHandlerWhenDestroyed>();
                capture->added = added;
                // The capture is moved in, which leaves the handler with the last reference: the
                // destructor runs when the handler is removed.
                TaskCancellationHandlerScope scope([capture = std::move(capture)] {});
            }
            // Gives 1 only if the destructor got past its own registration.
            co_return added->load();
        });
        // Ends the child at once, without static destructors or exit handlers, and passes the
        // verdict on as the exit code.
        std::_Exit(blockingWait(task) == 1 ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(CancellationTests, CheckCancellationThrowsTheBuiltInError) {
    auto [go, goContinuation] = AsyncStream<int>::makeStream();
    Task<int> task([go = go]() -> Async<int> {
        while (co_await go.next()) {
        }
        checkCancellation();
        co_return 1;
    });
    task.cancel();
    try {
        blockingWait(task);
        FAIL() << "expected CancellationError";
    } catch (const CancellationError& e) {
        EXPECT_TRUE(e.representsCancellation());
    }
    // The test thread is not inside the task, so the task's cancellation must not show here.
    EXPECT_FALSE(isTaskCancelled());
    (void)goContinuation;
}

}  // namespace
}  // namespace nvk
