#pragma once
// SerialTaskQueue: asynchronous operations run one at a time, in the order
// they were added, each after the previous one has finished, awaits
// included (a serial operation queue without the concurrent attribute).
//
// add() starts a task on the queue's executor that first waits for the
// task added before it (its outcome ignored: a failed operation does not
// stop the queue) and then runs the operation. The caller awaits the
// returned task's value(); that await does not pass the caller's
// cancellation on, so a caller that is cancelled leaves its operation to
// run. Cancelling the returned task itself is the operation's business.
//
// The queue keeps only a waiter on its last task; a finished task releases
// its operation, so the chain does not grow. add() is called from the
// queue's owner (one executor); the tasks may outlive the queue.

#include "nvk/Async.h"
#include "nvk/Executor.h"
#include "nvk/Task.h"

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace nvk {

class SerialTaskQueue {
public:
    explicit SerialTaskQueue(ExecutorRef executor, std::string name = "SerialTaskQueue")
        : executor_(std::move(executor)), name_(std::move(name)) {}
    SerialTaskQueue(const SerialTaskQueue&) = delete;
    SerialTaskQueue& operator=(const SerialTaskQueue&) = delete;

    template <class T>
    Task<T> add(std::function<Async<T>()> operation) {
        std::function<Async<void>()> previous = std::move(tail_);
        Task<T> task(TaskOptions{.name = name_, .executor = executor_},
                     [previous = std::move(previous), operation = std::move(operation)]() -> Async<T> {
                         if (previous) co_await previous();
                         if constexpr (std::is_void_v<T>) {
                             co_await operation();
                         } else {
                             co_return co_await operation();
                         }
                     });
        tail_ = [task]() -> Async<void> { (void)co_await task.result(); };
        return task;
    }

private:
    ExecutorRef executor_;
    std::string name_;
    std::function<Async<void>()> tail_;
};

}  // namespace nvk
