#pragma once
// Waiting for the first value of a publisher, with an upper bound.
//
//   int v = co_await awaitFirstValue(subject, Duration::seconds(5), MainExecutor::shared());
//
// awaitFirstValue (publishers that cannot fail) returns the first value, or
// throws TimeoutError when none came within the time-out or the publisher
// finished without one, or CancellationError when the waiting task was
// cancelled. The time-out runs on one serial executor of the process,
// "com.norvik.toolbelt.awaitFirstValue.timeout", which also delivers the
// value; the call continues on `isolation` when given (else where it
// runs), and returns to its caller's executor as every Async does.
//
// firstValue is the general form: when no value comes, it returns (or
// throws) what `fallback` does; a failure of the publisher is thrown.
// Either way the subscription and its timer end when the call returns.

#include "nvk/Async.h"
#include "nvk/Cancellation.h"
#include "nvk/Error.h"
#include "nvk/Executor.h"
#include "nvk/PublisherValues.h"
#include "nvk/Timeout.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace nvk {

class TimeoutError final : public Error {
public:
    TimeoutError();
    [[noreturn]] void raise() const override { throw *this; }
    ErrorPtr clone() const override { return std::make_shared<TimeoutError>(*this); }
};

// The serial executor the waits time out on; made once, never destroyed.
const std::shared_ptr<Executor>& awaitFirstValueTimeoutExecutor();

template <Publisher P, class Fallback>
    requires std::is_convertible_v<std::invoke_result_t<Fallback&>, typename P::Output>
Async<typename P::Output> firstValue(P publisher, Duration interval, Fallback fallback, ExecutorRef isolation = {}) {
    if (isolation) co_await isolation->hop();
    auto iterator = values(timeout(std::move(publisher), interval, awaitFirstValueTimeoutExecutor())).makeAsyncIterator();
    auto element = co_await iterator.next();
    if (element) co_return std::move(*element);
    co_return fallback();
}

namespace detail {
[[noreturn]] void throwTimeoutError();
// After a wait without a value: CancellationError when the task is
// cancelled, else TimeoutError.
[[noreturn]] void throwTimeoutOrCancellation();
}  // namespace detail

template <Publisher P>
    requires std::is_same_v<typename P::Failure, Never>
Async<typename P::Output> awaitFirstValue(P publisher, Duration interval, ExecutorRef isolation = {}) {
    using T = typename P::Output;
    bool timedOut = false;
    std::optional<T> value;
    try {
        value.emplace(co_await firstValue(std::move(publisher), interval, []() -> T { detail::throwTimeoutError(); }, isolation));
    } catch (const TimeoutError&) {
        timedOut = true;
    }
    if (timedOut) detail::throwTimeoutOrCancellation();
    co_return std::move(*value);
}

}  // namespace nvk
