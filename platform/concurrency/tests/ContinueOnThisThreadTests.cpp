#include "nvk/ContinueOnThisThread.h"
#include "nvk/GlobalConcurrentExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace nvk {
namespace continue_on_this_thread_tests {

// Whether a job enqueued from a pool job ran after that job had returned.
struct Observed {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id runner;
    bool enqueuerReturned = false;
    bool ranAfterReturn = false;
    bool done = false;

    void wait(bool forEnqueuer = true) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done && (enqueuerReturned || !forEnqueuer); });
    }
};

void enqueueFromPool(Executor& target, Observed& seen) {
    GlobalConcurrentExecutor::shared().enqueue([&target, &seen] {
        auto job = [&seen] {
            std::lock_guard lock(seen.mutex);
            seen.runner = std::this_thread::get_id();
            seen.ranAfterReturn = seen.enqueuerReturned;
            seen.done = true;
            seen.changed.notify_all();
        };
        {
            ContinueOnThisThreadScope scope;
            EXPECT_TRUE(ContinueOnThisThreadScope::isActive());
            target.enqueue(job);
        }
        // Time enough for an idle thread to run a posted job.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(ContinueOnThisThreadScope::isActive());
        std::lock_guard lock(seen.mutex);
        seen.enqueuerReturned = true;
        seen.changed.notify_all();
    });
}

TEST(ContinueOnThisThreadTests, aJobEnqueuedInTheScopeWaitsForTheCurrentJobToReturn) {
    // The job stays with the enqueuing thread until its current job returns
    // (it usually runs there too, unless another thread that is looking for
    // work takes it first).
    for (int round = 0; round < 5; ++round) {
        Observed seen;
        enqueueFromPool(GlobalConcurrentExecutor::shared(), seen);
        seen.wait();
        EXPECT_TRUE(seen.ranAfterReturn);
    }
}

TEST(ContinueOnThisThreadTests, offThePoolTheScopeChangesNothing) {
    {
        ContinueOnThisThreadScope scope;
        Observed offPool;
        GlobalConcurrentExecutor::shared().enqueue([&offPool] {
            std::lock_guard lock(offPool.mutex);
            offPool.runner = std::this_thread::get_id();
            offPool.done = true;
            offPool.changed.notify_all();
        });
        offPool.wait(false);
        EXPECT_NE(offPool.runner, std::this_thread::get_id());
    }
    EXPECT_FALSE(ContinueOnThisThreadScope::isActive());
}

}  // namespace continue_on_this_thread_tests
}  // namespace nvk
