#pragma once
// Internal: the per-task record shared by every coroutine frame of one
// task. Not for use outside the runtime's headers.
//
// Threading: the cancellation flag and handler list are thread-safe. The
// current executor is written only by the task itself while it runs and
// read by whoever resumes it while it is suspended (the hand-over of the
// suspended coroutine orders the two).

#include "nvk/Executor.h"
#include "nvk/TaskPriority.h"

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nvk::detail {

class TaskContext {
public:
    using HandlerId = std::uint64_t;  // 0: nothing registered

    TaskContext(std::string name, TaskPriority priority, std::shared_ptr<Executor> executor);
    virtual ~TaskContext();
    TaskContext(const TaskContext&) = delete;
    TaskContext& operator=(const TaskContext&) = delete;

    const std::string& name() const noexcept { return name_; }
    TaskPriority priority() const noexcept { return priority_; }

    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
    // Sets the flag and runs the registered handlers once, on this thread,
    // outside any lock. Later calls do nothing.
    void cancel();
    // Registers a handler; when the task is already cancelled, runs it at
    // once on this thread and returns 0.
    HandlerId addCancellationHandler(std::function<void()> handler);
    // Unregisters; when the handler is running on another thread right
    // now, waits until it has returned.
    void removeCancellationHandler(HandlerId id);

    Executor* executor() const noexcept { return executor_.get(); }
    // Switches the executor that later resumptions use. The previous one is
    // kept alive for the rest of the task so a caller frame can return to it.
    void setExecutor(std::shared_ptr<Executor> executor);

    // Enqueues `h` on the current executor, resumed with this as the
    // current task.
    void schedule(std::coroutine_handle<> h);
    // Resumes `h` now, on this thread, with this as the current task.
    void resumeHere(std::coroutine_handle<> h);

private:
    std::string name_;
    TaskPriority priority_;
    std::shared_ptr<Executor> executor_;
    std::vector<std::shared_ptr<Executor>> retained_;

    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable handlersDone_;
    std::vector<std::pair<HandlerId, std::function<void()>>> handlers_;
    HandlerId nextId_ = 1;
    std::thread::id runningHandlersOn_{};
    std::vector<HandlerId> runningIds_;
};

// The task whose job this thread is running, or null.
extern thread_local TaskContext* tlsCurrentTask;
inline TaskContext* currentTask() noexcept { return tlsCurrentTask; }

class CurrentTaskScope {
public:
    explicit CurrentTaskScope(TaskContext* ctx) noexcept : previous_(tlsCurrentTask) { tlsCurrentTask = ctx; }
    ~CurrentTaskScope() { tlsCurrentTask = previous_; }
    CurrentTaskScope(const CurrentTaskScope&) = delete;
    CurrentTaskScope& operator=(const CurrentTaskScope&) = delete;

private:
    TaskContext* previous_;
};

// Resumes `h` later: on ctx's executor, or on the shared pool when it was
// suspended outside any task.
void scheduleResume(TaskContext* ctx, std::coroutine_handle<> h);

}  // namespace nvk::detail
