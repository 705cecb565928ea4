/*
 * Drives a serial queue of asynchronous operations on the main executor under a virtual clock, so
 * sleeps end only when a test advances time. The operations write their start and end to a shared
 * log, and the tests read the order of execution from it. The fixture switches the clock before a
 * test and restores it afterwards.
 */
#include "nvk/MainExecutor.h"
#include "nvk/SerialTaskQueue.h"
#include "nvk/Sleep.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace nvk {
namespace serial_task_queue_tests {

class SerialTaskQueueTests : public ::testing::Test {
protected:
    MainExecutor& main = MainExecutor::shared();
    void SetUp() override { main.useVirtualClock(); }
    void TearDown() override {
        // Jobs still queued are run while the virtual clock is in force, before the real one
        // returns.
        main.runUntilIdle();
        main.useRealClock();
    }
    void advance(double seconds) { main.advance(Duration::seconds(seconds)); }
};

// An operation that logs its start, sleeps and logs its end.
std::function<Async<int>()> step(std::shared_ptr<std::vector<std::string>> log, std::string name, double seconds,
                                 bool fails = false) {
    // Captures are by value because the operation runs after step() has returned.
    return [log, name, seconds, fails]() -> Async<int> {
        log->push_back(name + " start");
        co_await nvk::sleep(Duration::seconds(seconds));
        log->push_back(name + " end");
        if (fails) throw std::runtime_error(name);
        // The log's size at the end doubles as the result, which shows how many entries came
        // before it.
        co_return static_cast<int>(log->size());
    };
}

TEST_F(SerialTaskQueueTests, OperationsRunAloneInOrderAcrossTheirAwaitsAndFailures) {
    auto log = std::make_shared<std::vector<std::string>>();
    SerialTaskQueue queue(main);
    auto a = queue.add<int>(step(log, "a", 2, true));
    auto b = queue.add<int>(step(log, "b", 1));
    auto c = queue.add<int>(step(log, "c", 0));
    main.runUntilIdle();
    EXPECT_EQ(*log, std::vector<std::string>{"a start"});
    // At 2 s a ends and throws, which must not stop b from starting; b's sleep then ends at 3 s.
    // The zero sleep of c needs no further advance.
    advance(2);
    advance(1);
    EXPECT_TRUE(a.isFinished() && b.isFinished() && c.isFinished());
    EXPECT_EQ(*log, (std::vector<std::string>{"a start", "a end", "b start", "b end", "c start", "c end"}));
    EXPECT_TRUE(a.detailState()->result().isFailure());
    // Three operations with two entries each make 6 when c returns.
    EXPECT_EQ(*c.detailState()->result().value(), 6);
}

TEST_F(SerialTaskQueueTests, ACancelledAwaiterLeavesTheOperationRunning) {
    auto log = std::make_shared<std::vector<std::string>>();
    auto queue = std::make_unique<SerialTaskQueue>(main);
    auto operation = queue->add<int>(step(log, "a", 1));
    Task<int> caller(TaskOptions{.executor = main}, [operation]() -> Async<int> { co_return co_await operation.value(); });
    main.runUntilIdle();
    // Cancelling the caller does not reach the operation it awaits, so the caller still receives
    // the value 2 once the sleep ends.
    caller.cancel();
    // The queue may go; its tasks run on.
    queue.reset();
    advance(1);
    EXPECT_TRUE(caller.isFinished());
    EXPECT_FALSE(operation.isCancelled());
    EXPECT_EQ(*log, (std::vector<std::string>{"a start", "a end"}));
    EXPECT_EQ(*caller.detailState()->result().value(), 2);
}

}  // namespace serial_task_queue_tests
}  // namespace nvk
