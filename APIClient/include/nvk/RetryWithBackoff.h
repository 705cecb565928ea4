#pragma once
// A retry loop with exponential backoff, and the tests that decide which
// failures of the API client are worth another attempt.
//
// executeWithBackoff runs the operation (given the attempt index, 0 first)
// until it succeeds, canRetry refuses its error, maxRetries further runs
// are used up, or the wait fails; the operation's own error is thrown
// unchanged. The wait after a failure of attempt k is backoffDelay(k):
// initialDelay * factor^k (times a random draw from the jitter range when
// one is given), at least zero, at most maxDelay. With maxRetries 0 or
// less the operation runs once and nothing else is evaluated. The loop
// logs nothing between attempts.
//
// The wait is options.sleep when given, else nvk::sleep, which is measured
// on the clock of the executor the task runs on (the main executor's
// virtual clock in tests) and throws CancellationError when the task is
// cancelled. A failing wait ends the loop with the wait's error. Anything
// thrown that is no nvk::Error reaches canRetry through nvk::toError.

#include "nvk/Async.h"
#include "nvk/BaseAPI.h"
#include "nvk/Duration.h"
#include "nvk/Error.h"
#include "nvk/Executor.h"
#include "nvk/Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace nvk {

class Log;

struct JitterRange {
    double lower = 1.0;
    double upper = 1.0;
};

using BackoffSleep = std::function<Async<void>(Duration)>;

struct BackoffOptions {
    std::int64_t maxRetries = 3;
    double factor = 2.0;
    Duration initialDelay = Duration::milliseconds(500);
    Duration maxDelay = Duration::seconds(64);
    std::optional<JitterRange> jitterRange{};
    // Where the fall-through guard reports; apiLog() when null.
    const Log* log = nullptr;
    std::function<bool(const Error&)> canRetry = [](const Error&) { return true; };
    // Replaces the default wait (nvk::sleep) when set.
    BackoffSleep sleep{};
    // The executor the loop's own steps run on; any when empty.
    ExecutorRef isolation{};
};

// Invalid attempt, factor or jitter bounds are reported as assertion
// failures on apiLog() ("Invalid attempt: ", "Invalid factor: ", "Invalid
// jitter: ") and the computation goes on; a product at or below zero gives
// zero, one beyond maxDelay (or beyond the range of durations) maxDelay.
Duration backoffDelay(std::int64_t attempt, Duration initialDelay, Duration maxDelay, double factor,
                      std::optional<JitterRange> jitterRange);

// The loop over an operation whose result the caller keeps.
Async<void> executeWithBackoff(BackoffOptions options, std::function<Async<void>(std::int64_t)> operation);

namespace detail {
template <class T>
Async<void> storingResult(std::function<Async<T>(std::int64_t)> operation, std::shared_ptr<std::optional<T>> out,
                          std::int64_t attempt) {
    out->emplace(co_await operation(attempt));
}

template <class T>
Async<T> executeWithBackoffReturning(BackoffOptions options, std::function<Async<T>(std::int64_t)> operation) {
    auto out = std::make_shared<std::optional<T>>();
    std::function<Async<void>(std::int64_t)> step = [operation = std::move(operation), out](std::int64_t attempt) {
        return storingResult<T>(operation, out, attempt);
    };
    co_await executeWithBackoff(std::move(options), std::move(step));
    co_return std::move(**out);
}
}  // namespace detail

template <class T>
    requires(!std::is_void_v<T>)
Async<T> executeWithBackoff(BackoffOptions options, std::function<Async<T>(std::int64_t)> operation) {
    return detail::executeWithBackoffReturning<T>(std::move(options), std::move(operation));
}

// `Task.retryWithBackoff`: the loop in a new unstructured task (on the
// isolation executor when one is given), returned at once.
template <class T>
Task<T> retryWithBackoff(std::optional<TaskPriority> priority, BackoffOptions options,
                         std::function<Async<T>(std::int64_t)> operation) {
    TaskOptions taskOptions{.name = "retryWithBackoff", .priority = priority, .executor = options.isolation};
    return Task<T>(std::move(taskOptions), [options = std::move(options), operation = std::move(operation)]() {
        if constexpr (std::is_void_v<T>) {
            return executeWithBackoff(options, operation);
        } else {
            return executeWithBackoff<T>(options, operation);
        }
    });
}

// `Error.shouldRetryRequest`: never a cancellation; the two internal retry
// signals yes, the other internal errors no; an APIError when
// isRetryable(); a DeviceCheckError no; a URL-loading refusal that would
// recur no (a malformed or unsupported request, an answer over its bound,
// too many redirects, a refused server or client certificate); anything
// else (other transport errors included) yes.
bool shouldRetryRequest(const Error& error);
// `Error.shouldRetryNonIdempotentRequest`: the internal errors as above; an
// APIError when isRetryableForNonIdempotentRequest(); a URL-loading error
// only for cannotFindHost, cannotConnectToHost, dnsLookupFailed and
// notConnectedToInternet; anything else no.
bool shouldRetryNonIdempotentRequest(const Error& error);
// `BaseAPI.canRetry`: none retries only the two internal retry signals;
// standard is shouldRetryRequest; standardUserInitiated is that but never
// offline; nonIdempotentConservative is shouldRetryNonIdempotentRequest.
bool canRetry(const Error& error, BaseAPI::RetryPolicy policy);

// The loop's parameters for a retry policy: one retry under none, three
// otherwise; factor 2, 0.5 s first, 64 s cap, no jitter; canRetry for the
// policy.
BackoffOptions backoffOptions(BaseAPI::RetryPolicy policy, BackoffSleep sleep);

}  // namespace nvk
