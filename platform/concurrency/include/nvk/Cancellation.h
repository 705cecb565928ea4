#pragma once
// Task-wide cooperative cancellation.
//
// Every task has one cancellation flag, set by Task::cancel() (or by the
// group or the cancellation handler that owns it) and never cleared. Code
// running in the task reads it with isTaskCancelled() or throws
// CancellationError with checkCancellation(). Sleeps, stream iteration and
// task groups react to it; other awaits do not.
//
// withTaskCancellationHandler(operation, onCancel) runs `operation` in the
// current task with `onCancel` registered: onCancel runs once, on the
// cancelling thread, when the task is cancelled while the operation runs,
// or at once (before the operation starts) when the task already is. It
// must be quick and thread-safe; it runs concurrently with the operation.
// When the operation ends the handler is unregistered; if it is running on
// another thread at that moment, the operation's end waits for it, so the
// handler never outlives the scope it references.

#include "nvk/Async.h"

#include <functional>
#include <utility>

namespace nvk {

// Whether the current task is cancelled (false outside any task).
bool isTaskCancelled() noexcept;
// Throws CancellationError when the current task is cancelled.
void checkCancellation();

// The same registration as a scope object, for use inside a coroutine:
//
//   TaskCancellationHandlerScope onCancel([task] { task.cancel(); });
//   co_return co_await task.value();
//
// Registers on construction (running the handler at once when the task is
// already cancelled) and unregisters on destruction, with the guarantee
// above. Create and destroy it on the task's own thread of execution.
class TaskCancellationHandlerScope {
public:
    explicit TaskCancellationHandlerScope(std::function<void()> onCancel);
    ~TaskCancellationHandlerScope();
    TaskCancellationHandlerScope(const TaskCancellationHandlerScope&) = delete;
    TaskCancellationHandlerScope& operator=(const TaskCancellationHandlerScope&) = delete;

private:
    detail::TaskContext* ctx_;
    detail::TaskContext::HandlerId id_;
};

// GCC 12 destroys a lambda (or aggregate) temporary twice when it is
// created inside a co_await expression and captures something with a
// destructor (shared_ptr, string...). Name such a handler before the
// co_await, or use TaskCancellationHandlerScope.
template <class T>
Async<T> withTaskCancellationHandler(Async<T> operation, std::function<void()> onCancel) {
    TaskCancellationHandlerScope scope(std::move(onCancel));
    if constexpr (std::is_void_v<T>) {
        co_await std::move(operation);
    } else {
        co_return co_await std::move(operation);
    }
}

}  // namespace nvk
