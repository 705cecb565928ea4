#pragma once
// withUnstructuredTask: runs `operation` (a callable returning Async<T>)
// in a task of its own on the shared pool and awaits its value.
//
// The new task has no explicit priority (it inherits the caller's) and no
// executor of its own, so the operation runs off the caller's actor. It is
// shielded from the caller: cancelling the awaiting task neither cancels
// the operation nor shortens the wait, which lasts until the operation has
// finished. The operation's exception is rethrown to the caller; the
// caller resumes on its own executor.

#include "nvk/Async.h"
#include "nvk/Task.h"

#include <type_traits>
#include <utility>

namespace nvk {

namespace detail {
template <class T, class F>
Async<T> runUnstructured(F operation) {
    Task<T> task(TaskOptions{}, std::move(operation));
    co_return co_await task.value();
}
}  // namespace detail

template <class F>
auto withUnstructuredTask(F&& operation) -> Async<AsyncValue<std::invoke_result_t<std::decay_t<F>&>>> {
    using T = AsyncValue<std::invoke_result_t<std::decay_t<F>&>>;
    return detail::runUnstructured<T>(std::decay_t<F>(std::forward<F>(operation)));
}

}  // namespace nvk
