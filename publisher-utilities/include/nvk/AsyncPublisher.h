#pragma once
// A publisher whose every subscription runs one asynchronous operation in
// a task of its own and delivers its single result (the original's
// AnyPublisher(priority:operation:)):
//
//   auto user = asyncPublisher<User, ErrorPtr>(std::nullopt, [api] { return api->fetchUser(); });
//
// Nothing runs before a subscriber arrives; each subscriber gets its own
// run. The subscriber sees the value and the completion, or the failure,
// or nothing once it has cancelled. Whatever the operation throws ends
// the subscription: a thrown Failure is delivered as it is; any other
// exception is converted (toError) into a Failure, so Failure must be
// able to hold any error (ErrorPtr, Error, or a type constructible from
// an ErrorPtr); with Failure Never, the subscription just finishes
// without a value.
// Cancelling the subscription cancels the task; a task that starts after
// the cancellation does not run the operation. The task runs with the
// given priority (inherited when none) on the shared pool, or on
// `executor` when one is given, and delivers from there.

#include "nvk/AnyPublisher.h"
#include "nvk/Deferred.h"
#include "nvk/Error.h"
#include "nvk/Future.h"
#include "nvk/HandleEvents.h"
#include "nvk/Never.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/Task.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace nvk {

namespace detail {
struct AsyncPublisherState {
    bool isCancelled = false;
    std::optional<Task<void>> task;
};

// Whether an error of any kind can be delivered as a Failure.
template <class Failure>
concept HoldsAnyError = std::is_same_v<Failure, Never> || std::is_constructible_v<Failure, ErrorPtr> ||
                        std::is_constructible_v<Failure, const Error&>;

// The exception being handled, as a Failure.
template <class Failure>
Failure currentExceptionAsFailure() {
    try {
        throw;
    } catch (const Failure& failure) {
        return failure;
    } catch (...) {
        ErrorPtr error = toError(std::current_exception());
        if constexpr (std::is_constructible_v<Failure, ErrorPtr>) {
            return Failure(std::move(error));
        } else {
            return Failure(*error);
        }
    }
}

template <class Output, class Failure, class Operation>
Async<void> runAsyncPublisherOperation(OSAllocatedUnfairLock<AsyncPublisherState> state, Operation operation,
                                       typename Future<Output, Failure>::Promise promise) {
    if (state.withLock([](AsyncPublisherState& s) { return s.isCancelled; })) co_return;
    std::optional<Output> value;
    std::optional<Failure> failure;
    try {
        value.emplace(co_await operation());
    } catch (...) {
        if constexpr (!std::is_same_v<Failure, Never>) failure.emplace(currentExceptionAsFailure<Failure>());
    }
    if (value) {
        promise(std::move(*value));
    } else if constexpr (std::is_same_v<Failure, Never>) {
        promise.finish();
    } else {
        promise.fail(std::move(*failure));
    }
}
}  // namespace detail

template <class Output, class Failure, class Operation>
    requires std::is_same_v<std::invoke_result_t<Operation&>, Async<Output>> && detail::HoldsAnyError<Failure>
AnyPublisher<Output, Failure> asyncPublisher(std::optional<TaskPriority> priority, Operation operation,
                                             ExecutorRef executor = {}) {
    auto make = [priority, operation = std::move(operation), executor] {
        OSAllocatedUnfairLock<detail::AsyncPublisherState> state;
        Future<Output, Failure> future([&](typename Future<Output, Failure>::Promise promise) {
            TaskOptions options;
            options.priority = priority;
            options.executor = executor;
            Task<void> task(std::move(options), [state, operation, promise]() {
                return detail::runAsyncPublisherOperation<Output, Failure>(state, operation, promise);
            });
            const bool cancelled = state.withLock([&](detail::AsyncPublisherState& s) {
                if (!s.isCancelled) s.task = task;
                return s.isCancelled;
            });
            if (cancelled) task.cancel();
        });
        EventHooks<Output, Failure> hooks;
        hooks.receiveCancel = [state] {
            auto task = state.withLock([](detail::AsyncPublisherState& s) {
                s.isCancelled = true;
                return s.task;
            });
            if (task) task->cancel();
        };
        return handleEvents(future, std::move(hooks));
    };
    return eraseToAnyPublisher(Deferred<decltype(make)>(std::move(make)));
}

}  // namespace nvk
