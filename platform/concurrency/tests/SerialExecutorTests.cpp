#include "nvk/BlockingWait.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/SerialExecutor.h"
#include "nvk/Task.h"
#include "nvk/TaskGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <vector>

namespace nvk {
namespace serial_executor_tests {

// An actor: its state is touched only on its executor.
class Counter {
public:
    explicit Counter(std::shared_ptr<SerialExecutor> e) : executor_(std::move(e)) {}
    Async<int> increment() {
        co_await executor_->hop();
        // Not atomic on purpose: the executor serialises access.
        int v = value_;
        value_ = v + 1;
        co_return value_;
    }
    Async<int> value() {
        co_await executor_->hop();
        co_return value_;
    }

private:
    std::shared_ptr<SerialExecutor> executor_;
    int value_ = 0;
};

TEST(SerialExecutorTests, JobsFromOneThreadRunInOrderOneAtATime) {
    for (auto executor : {SerialExecutor::make("strand"), SerialExecutor::makeWithOwnThread("thread")}) {
        SCOPED_TRACE(std::string(executor->label()));
        constexpr int kJobs = 5000;
        auto order = std::make_shared<std::vector<int>>();
        auto inside = std::make_shared<std::atomic<int>>(0);
        auto overlaps = std::make_shared<std::atomic<int>>(0);
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        for (int i = 0; i < kJobs; ++i) {
            executor->enqueue([=, &m, &cv, &done, e = executor.get()] {
                if (inside->fetch_add(1) != 0) overlaps->fetch_add(1);
                EXPECT_TRUE(e->isCurrent());
                order->push_back(i);
                inside->fetch_sub(1);
                if (i == kJobs - 1) {
                    std::lock_guard lock(m);
                    done = true;
                    cv.notify_all();
                }
            });
        }
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
        ASSERT_EQ(order->size(), static_cast<std::size_t>(kJobs));
        for (int i = 0; i < kJobs; ++i) ASSERT_EQ((*order)[i], i);
        EXPECT_EQ(overlaps->load(), 0);
        EXPECT_FALSE(executor->isCurrent());
    }
}

TEST(SerialExecutorTests, ActorStateIsConsistentUnderManyConcurrentTasks) {
    auto counter = std::make_shared<Counter>(SerialExecutor::make("counter"));
    constexpr int kTasks = 64;
    constexpr int kPerTask = 50;
    blockingWait(withTaskGroup<void>([counter](TaskGroup<void>& group) -> Async<void> {
        for (int t = 0; t < kTasks; ++t) {
            group.addTask([counter]() -> Async<void> {
                for (int i = 0; i < kPerTask; ++i) co_await counter->increment();
            });
        }
        co_return;
    }));
    EXPECT_EQ(blockingWait(counter->value()), kTasks * kPerTask);
}

TEST(SerialExecutorTests, TaskStartedOnAnActorRunsThere) {
    auto executor = SerialExecutor::make("isolated");
    Task<bool> task({.name = "isolated", .executor = executor}, [executor]() -> Async<bool> { co_return executor->isCurrent(); });
    EXPECT_TRUE(blockingWait(task));
}

// A task that makes an executor with its own thread, hops onto it from the
// pool and ends there holds the executor's last references: the job that
// resumes it may run, end the task and let the executor go while the pool
// thread is still inside the enqueue that posted it. The executor stays
// until that enqueue has returned (the thread sanitizer reports the
// destroyed io_context under the poster otherwise).
TEST(SerialExecutorTests, AnOwnThreadExecutorOutlivesEveryEnqueueInProgress) {
    constexpr int kRounds = 400;
    int ended = 0;
    for (int round = 0; round < kRounds; ++round) {
        Task<bool> task([]() -> Async<bool> {
            auto executor = SerialExecutor::makeWithOwnThread("short-lived");
            co_await executor->hop();
            co_await GlobalConcurrentExecutor::shared().hop();
            co_await executor->hop();
            co_return executor->isCurrent();
        });
        if (blockingWait(task)) ++ended;
    }
    EXPECT_EQ(ended, kRounds);
}

}  // namespace
}  // namespace nvk
