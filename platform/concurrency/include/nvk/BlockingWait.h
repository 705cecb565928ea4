#pragma once
// Blocking a plain thread until a task has finished: for tests and the
// process edge only, never from inside a task or an executor job (that can
// deadlock the executor it blocks).
//
// On the main thread the wait drains the main executor meanwhile, so a
// task that needs the main executor can finish (with the virtual clock,
// main-executor timers do not advance by themselves). Elsewhere it sleeps
// on a condition variable.
//
// Returns the value or rethrows the task's exception.

#include "nvk/Async.h"
#include "nvk/Task.h"

#include <functional>
#include <utility>

namespace nvk {

namespace detail {
// Blocks until `registerCallback(wake)` has called wake, or returned false
// (already done).
void blockUntilDone(const std::function<bool(std::function<void()>)>& registerCallback);
}  // namespace detail

template <class T>
T blockingWait(const Task<T>& task) {
    const auto& state = task.detailState();
    detail::blockUntilDone([&](std::function<void()> wake) { return state->addCallback(std::move(wake)); });
    return state->get();
}

// Runs `operation` in a new task on the shared pool and waits for it.
template <class T>
T blockingWait(Async<T> operation) {
    auto holder = std::make_shared<Async<T>>(std::move(operation));
    Task<T> task([holder]() -> Async<T> { return std::move(*holder); });
    return blockingWait(task);
}

}  // namespace nvk
