#pragma once
// Measuring how long an operation takes, on the continuous monotonic clock
// (it keeps counting while the machine sleeps), through a replaceable
// source of instants so tests can script the clock.
//
// measureDuration never fails: it returns the elapsed time and the
// operation's outcome (value or error). measuredResult returns the value
// and the elapsed time, or rethrows the operation's exception unchanged
// (the duration is then lost). A failed operation is timed like a
// successful one.
//
// The asynchronous forms run the reads of `now` on the given isolation
// (the caller's executor, or the shared pool when none is given): once
// before the operation and once after it. The provider must outlive the
// await.
//
// GCC 12 destroys a lambda twice when it is written inside a co_await
// expression and captures something with a destructor; name such an
// operation before awaiting measureDuration(..., operation).

#include "nvk/Async.h"
#include "nvk/Clocks.h"
#include "nvk/Duration.h"
#include "nvk/Executor.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/Result.h"

#include <exception>
#include <functional>
#include <optional>
#include <variant>
#include <memory>
#include <type_traits>
#include <utility>

namespace nvk {

class CurrentInstantProvider {
public:
    virtual ~CurrentInstantProvider() = default;
    // The current instant of the continuous clock. Thread-safe.
    virtual ContinuousClock::Instant now() const = 0;
};

class DefaultCurrentInstantProvider final : public CurrentInstantProvider {
public:
    ContinuousClock::Instant now() const override { return ContinuousClock::now(); }
};

template <class T>
struct MeasuredDuration {
    Duration duration;
    Result<T> result;
};

template <class T>
struct MeasuredValue {
    T value;
    Duration duration;
};

namespace detail {

template <class T>
struct MeasuredOutcome {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    Duration duration;
    std::optional<Stored> value;
    std::exception_ptr error;

    Result<T> result() && {
        if (error) return Result<T>::failure(toError(error));
        if constexpr (std::is_void_v<T>) {
            return Result<T>::success();
        } else {
            return Result<T>::success(std::move(*value));
        }
    }
    auto valueOrRethrow() && {
        if (error) std::rethrow_exception(error);
        if constexpr (std::is_void_v<T>) {
            return duration;
        } else {
            return MeasuredValue<T>{std::move(*value), duration};
        }
    }
};

template <class F>
using MeasuredSyncValue = std::invoke_result_t<F&>;

template <class F>
MeasuredOutcome<MeasuredSyncValue<F>> measureSync(const CurrentInstantProvider& provider, F& operation) {
    using T = MeasuredSyncValue<F>;
    MeasuredOutcome<T> outcome;
    const auto start = provider.now();
    try {
        if constexpr (std::is_void_v<T>) {
            operation();
            outcome.value.emplace();
        } else {
            outcome.value.emplace(operation());
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcome.duration = provider.now() - start;
    return outcome;
}

template <class F>
using MeasuredAsyncValue = AsyncValue<std::invoke_result_t<F&>>;

inline std::shared_ptr<Executor> measuringExecutor(const ExecutorRef& isolation) {
    return isolation ? isolation.get() : GlobalConcurrentExecutor::shared().shared_from_this();
}

template <class F>
Async<MeasuredOutcome<MeasuredAsyncValue<F>>> measureAsync(const CurrentInstantProvider& provider, ExecutorRef isolation, F operation) {
    using T = MeasuredAsyncValue<F>;
    auto executor = measuringExecutor(isolation);
    co_await executor->hop();
    MeasuredOutcome<T> outcome;
    const auto start = provider.now();
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::invoke(operation);
            outcome.value.emplace();
        } else {
            outcome.value.emplace(co_await std::invoke(operation));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_await executor->hop();
    outcome.duration = provider.now() - start;
    co_return outcome;
}

template <class F>
Async<MeasuredDuration<MeasuredAsyncValue<F>>> measureDurationAsync(const CurrentInstantProvider& provider, ExecutorRef isolation, F operation) {
    auto outcome = co_await measureAsync(provider, std::move(isolation), std::move(operation));
    const auto duration = outcome.duration;
    co_return MeasuredDuration<MeasuredAsyncValue<F>>{duration, std::move(outcome).result()};
}

template <class F>
auto measuredResultAsync(const CurrentInstantProvider& provider, ExecutorRef isolation, F operation)
    -> Async<decltype(std::declval<MeasuredOutcome<MeasuredAsyncValue<F>>>().valueOrRethrow())> {
    auto outcome = co_await measureAsync(provider, std::move(isolation), std::move(operation));
    co_return std::move(outcome).valueOrRethrow();
}

}  // namespace detail

// Synchronous forms: `operation` is a plain callable.
template <class F>
    requires std::is_invocable_v<F&>
MeasuredDuration<detail::MeasuredSyncValue<F>> measureDuration(const CurrentInstantProvider& provider, F&& operation) {
    auto outcome = detail::measureSync(provider, operation);
    const auto duration = outcome.duration;
    return {duration, std::move(outcome).result()};
}

// The value and the duration (the duration alone for operations without a
// value); rethrows the operation's exception unchanged.
template <class F>
    requires std::is_invocable_v<F&>
auto measuredResult(const CurrentInstantProvider& provider, F&& operation) {
    return detail::measureSync(provider, operation).valueOrRethrow();
}

// Asynchronous forms: `operation` is a callable returning Async<T>; it is
// moved into the measuring coroutine. `isolation` empty means the shared
// pool.
template <class F>
    requires requires(F& f) { typename AsyncValueOf<std::invoke_result_t<F&>>::type; }
auto measureDuration(const CurrentInstantProvider& provider, ExecutorRef isolation, F&& operation) {
    return detail::measureDurationAsync(provider, std::move(isolation), std::decay_t<F>(std::forward<F>(operation)));
}

template <class F>
    requires requires(F& f) { typename AsyncValueOf<std::invoke_result_t<F&>>::type; }
auto measuredResult(const CurrentInstantProvider& provider, ExecutorRef isolation, F&& operation) {
    return detail::measuredResultAsync(provider, std::move(isolation), std::decay_t<F>(std::forward<F>(operation)));
}

}  // namespace nvk
