#pragma once
// Task<T>: a handle on an unstructured task, the original's `Task { }`.
//
// Creating a Task starts the operation at once: a callable returning
// Async<T> is stored in the task and invoked on the chosen executor (the
// shared pool unless TaskOptions names one, e.g. MainExecutor::shared() or
// an actor's SerialExecutor). The callable and its captures live until the
// operation has finished, so capturing by value is safe; capturing by
// reference is only safe for what outlives the task.
//
// Handles are cheap to copy (they share the task) and may be used from any
// thread. Dropping every handle does not cancel the task; it runs to its
// end.
//
// - cancel(): sets the task's cancellation flag and runs its cancellation
//   handlers (Cancellation.h); the operation decides how to react.
// - value(): awaits completion and returns the value or rethrows the
//   operation's exception. Awaiting does not pass the waiter's
//   cancellation on to the task (see Task.cancellableValue elsewhere).
// - Priority is recorded and inherited, not scheduled (TaskPriority.h).
//
// Cost: creation is four allocations (state with the callable, its
// reference count, root frame, operation's frame) and one enqueue;
// completion wakes each waiter with one enqueue.

#include "nvk/Async.h"
#include "nvk/Executor.h"
#include "nvk/Result.h"
#include "nvk/TaskPriority.h"
#include "nvk/detail/TaskState.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace nvk {

struct TaskOptions {
    std::string name{};
    // Absent: inherited from the creating task, medium outside any task.
    std::optional<TaskPriority> priority{};
    // Absent: the shared pool (GlobalConcurrentExecutor).
    ExecutorRef executor{};
};

template <class T = void>
class Task {
public:
    using Value = T;

    template <class F>
        requires std::is_invocable_v<std::decay_t<F>&> &&
                 std::same_as<std::invoke_result_t<std::decay_t<F>&>, Async<T>>
    explicit Task(F&& operation) : Task(TaskOptions{}, std::forward<F>(operation)) {}

    template <class F>
        requires std::is_invocable_v<std::decay_t<F>&> &&
                 std::same_as<std::invoke_result_t<std::decay_t<F>&>, Async<T>>
    Task(TaskOptions options, F&& operation) : Task(detailStart(std::move(options), std::forward<F>(operation), false)) {}

    // For task groups: a task that is cancelled before its first job runs.
    template <class F>
    static Task detailStart(TaskOptions options, F&& operation, bool startCancelled) {
        using State = detail::TaskStateWithOperation<T, std::decay_t<F>>;
        auto executor = options.executor ? options.executor.get() : detail::defaultExecutor();
        auto priority = options.priority.value_or(detail::inheritedPriority());
        // A shared pointer over the erased base (its destructor is virtual):
        // one control-block type per value type instead of one per callable.
        std::shared_ptr<detail::TaskStateWithErasedOperation<T>> state(
            new State(std::move(options.name), priority, std::move(executor), std::forward<F>(operation)));
        return detailSchedule(std::move(state), startCancelled);
    }

    void cancel() const { state_->cancel(); }
    bool isCancelled() const noexcept { return state_->isCancelled(); }
    const std::string& name() const noexcept { return state_->name(); }
    TaskPriority priority() const noexcept { return state_->priority(); }

    // The operation's value, or its exception rethrown. Awaitable by any
    // number of tasks; each gets a copy of the value.
    Async<T> value() const { return awaitValue(state_); }
    // The outcome as a Result (exceptions converted with toError).
    Async<Result<T>> result() const { return awaitResult(state_); }

    // Whether the operation has finished. For tests and diagnostics; to
    // use the outcome, await value().
    bool isFinished() const noexcept { return state_->isDone(); }

    friend bool operator==(const Task& a, const Task& b) noexcept { return a.state_ == b.state_; }
    std::size_t hashValue() const noexcept { return std::hash<const void*>{}(state_.get()); }

    // For the runtime's own helpers (blockingWait, task groups).
    const std::shared_ptr<detail::TaskState<T>>& detailState() const noexcept { return state_; }

private:
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

    static Task detailSchedule(std::shared_ptr<detail::TaskStateWithErasedOperation<T>> state, bool startCancelled) {
        if (startCancelled) state->cancel();
        Task task(state);
        auto frame = detail::runTask<T>(std::move(state));
        task.state_->schedule(frame.handle);
        return task;
    }

    struct DoneAwaiter {
        detail::TaskState<T>* state;
        bool await_ready() const noexcept { return state->isDone(); }
        bool await_suspend(std::coroutine_handle<> h) { return state->addWaiter(h, detail::currentTask()); }
        void await_resume() const noexcept {}
    };
    static Async<T> awaitValue(std::shared_ptr<detail::TaskState<T>> state) {
        co_await DoneAwaiter{state.get()};
        co_return state->get();
    }
    static Async<Result<T>> awaitResult(std::shared_ptr<detail::TaskState<T>> state) {
        co_await DoneAwaiter{state.get()};
        co_return state->result();
    }

    std::shared_ptr<detail::TaskState<T>> state_;
};

template <class F>
Task(F) -> Task<AsyncValue<std::invoke_result_t<F&>>>;
template <class F>
Task(TaskOptions, F) -> Task<AsyncValue<std::invoke_result_t<F&>>>;

// The current task's name ("" outside a task or for unnamed tasks) and
// priority (medium outside a task).
std::string currentTaskName();
TaskPriority currentTaskPriority() noexcept;

}  // namespace nvk

template <class T>
struct std::hash<nvk::Task<T>> {
    std::size_t operator()(const nvk::Task<T>& t) const noexcept { return t.hashValue(); }
};
