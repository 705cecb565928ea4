/*
 * Records that a task is done and wakes whoever waits for it, and supplies the defaults for code
 * that runs outside a task: medium priority, the shared pool and an empty name. Adding a waiter
 * and complete() use the same mutex, so a waiter is either in the list that complete() takes or
 * gets false and must carry on by itself.
 */
#include "nvk/detail/TaskState.h"

#include "nvk/ContinueOnThisThread.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/Task.h"

namespace nvk::detail {

bool TaskStateBase::addWaiter(std::coroutine_handle<> h, TaskContext* waiterCtx) {
    std::lock_guard lock(waitersMutex_);
    if (done_.load(std::memory_order_relaxed)) return false;
    waiters_.push_back(Waiter{h, waiterCtx, nullptr});
    return true;
}

bool TaskStateBase::addCallback(std::function<void()> callback) {
    std::lock_guard lock(waitersMutex_);
    if (done_.load(std::memory_order_relaxed)) return false;
    waiters_.push_back(Waiter{{}, nullptr, std::move(callback)});
    return true;
}

void TaskStateBase::complete() {
    std::vector<Waiter> waiters;
    {
        std::lock_guard lock(waitersMutex_);
        done_.store(true, std::memory_order_release);
        // The list is emptied under the lock but worked through after it, so a callback may call
        // addWaiter or addCallback, which then return false.
        waiters.swap(waiters_);
    }
    for (auto& w : waiters) {
        if (w.handle) {
            // The task's last act on this thread: a waiter on the pool
            // resumes here once the task's job returns, instead of waking
            // another thread.
            ContinueOnThisThreadScope continueHere;
            scheduleResume(w.ctx, w.handle);
        } else {
            w.callback();
        }
    }
}

TaskPriority inheritedPriority() noexcept {
    auto* ctx = currentTask();
    return ctx ? ctx->priority() : TaskPriority::medium;
}

std::shared_ptr<Executor> defaultExecutor() { return GlobalConcurrentExecutor::shared().shared_from_this(); }

}  // namespace nvk::detail

namespace nvk {

std::string currentTaskName() {
    auto* ctx = detail::currentTask();
    return ctx ? ctx->name() : std::string();
}

TaskPriority currentTaskPriority() noexcept { return detail::inheritedPriority(); }

}  // namespace nvk
