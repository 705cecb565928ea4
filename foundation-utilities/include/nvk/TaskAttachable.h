#pragma once
// TaskAttachable<Owner>: lets a long-lived object start work on the main
// executor that never keeps the object alive. The work sees its owner only
// through a WeakBox, made once per task, whose value is the owner while it
// lives and null afterwards; it must check the box before using the owner.
//
//   class RequestHandler : public TaskAttachable<RequestHandler> { ... };
//   handler->attachedTask(std::nullopt, [](WeakBox<RequestHandler> owner) -> Async<void> { ... });
//
// - attachedTask: an unstructured task that inherits the caller's priority
//   unless one is given; cancelled when the owner is destroyed (registered
//   before the call returns, so an owner released right after the call
//   still cancels it). Cancellation is cooperative.
// - detachedTask: a task that inherits nothing (the given priority, else
//   medium) and is not tied to the owner; it ends when its operation
//   returns or its handle's holder cancels it.
//
// The owner must be held by a std::shared_ptr. Either call may be made
// from any thread; the operation always runs on the main executor.

#include "nvk/Async.h"
#include "nvk/DeallocationObservable.h"
#include "nvk/MainExecutor.h"
#include "nvk/Task.h"
#include "nvk/TaskConveniences.h"
#include "nvk/TaskPriority.h"
#include "nvk/WeakBox.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace nvk {

template <class Owner>
class TaskAttachable : public DeallocationObservable, public std::enable_shared_from_this<Owner> {
public:
    template <class Operation>
        requires std::invocable<Operation&, WeakBox<Owner>&>
    auto attachedTask(std::optional<TaskPriority> priority, Operation operation) {
        auto task = start(priority, std::move(operation));
        cancelOnDeinit(task, *this);
        return task;
    }

    template <class Operation>
        requires std::invocable<Operation&, WeakBox<Owner>&>
    auto detachedTask(std::optional<TaskPriority> priority, Operation operation) {
        return start(priority.value_or(TaskPriority::medium), std::move(operation));
    }

private:
    template <class Operation>
    auto start(std::optional<TaskPriority> priority, Operation operation) {
        using R = AsyncValue<std::invoke_result_t<Operation&, WeakBox<Owner>&>>;
        TaskOptions options;
        options.priority = priority;
        options.executor = MainExecutor::shared();
        // The box lives in the task's stored callable until the operation ends.
        return Task<R>(std::move(options),
                       [box = WeakBox<Owner>(this->shared_from_this()), operation = std::move(operation)]() mutable {
                           return operation(box);
                       });
    }
};

}  // namespace nvk
