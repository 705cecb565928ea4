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

namespace detail {
class CancellationHandlerScope {
public:
    explicit CancellationHandlerScope(std::function<void()> onCancel);
    ~CancellationHandlerScope();
    CancellationHandlerScope(const CancellationHandlerScope&) = delete;
    CancellationHandlerScope& operator=(const CancellationHandlerScope&) = delete;

private:
    TaskContext* ctx_;
    TaskContext::HandlerId id_;
};
}  // namespace detail

template <class T>
Async<T> withTaskCancellationHandler(Async<T> operation, std::function<void()> onCancel) {
    detail::CancellationHandlerScope scope(std::move(onCancel));
    if constexpr (std::is_void_v<T>) {
        co_await std::move(operation);
    } else {
        co_return co_await std::move(operation);
    }
}

}  // namespace nvk
