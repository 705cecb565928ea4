/*
 * Repeats a failing asynchronous operation with exponentially growing, optionally jittered waits,
 * and decides which errors deserve another attempt. backoffOptions turns a retry policy into
 * limits and a canRetry test; executeWithBackoff then runs the operation, puts each failure to
 * that test and sleeps for the time from backoffDelay. When retrying stops, the operation's own
 * last exception is rethrown. The two request classifiers have opposite defaults: the standard one
 * retries unknown errors, the non-idempotent one refuses them.
 */
#include "nvk/RetryWithBackoff.h"

#include "nvk/APIError.h"
#include "nvk/APILog.h"
#include "nvk/ErrorClassification.h"
#include "nvk/Sleep.h"
#include "nvk/URLError.h"

#include <cmath>
#include <exception>
#include <random>

namespace nvk {

namespace {

std::string decimal(double value) {
    // Shortest round-trip form: "-2", "0.5".
    char buffer[32];
    const auto written = std::snprintf(buffer, sizeof buffer, "%.17g", value);
    std::string text(buffer, static_cast<std::size_t>(written));
    // Tries rising precision until the text parses back to the same value, so 0.5 stops at one
    // digit instead of showing all 17.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) return buffer;
    }
    return text;
}

// Uniform in [lower, upper], the upper bound reachable: 53 random bits
// over the closed unit interval.
double draw(const JitterRange& range) {
    // One generator per thread, so drawing needs no lock.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    constexpr std::uint64_t kSteps = (std::uint64_t{1} << 53);
    // Dropping 11 of 64 bits leaves 53, which a double holds exactly. Dividing by 2^53 - 1 makes
    // the largest draw exactly 1, and so reaches the upper bound.
    const auto bits = generator() >> 11;
    const double unit = static_cast<double>(bits) / static_cast<double>(kSteps - 1);
    return range.lower + (range.upper - range.lower) * std::min(unit, 1.0);
}

bool isInternalRetrySignal(const Error& error) {
    return BaseAPI::isInternalRequestError(error, BaseAPI::InternalRequestErrorCase::retryNeededAfterDeviceCheckRefresh) ||
           BaseAPI::isInternalRequestError(error, BaseAPI::InternalRequestErrorCase::retryNeededAfterCredentialRenewal);
}

bool isInternalRequestError(const Error& error) {
    return dynamic_cast<const TypedError<BaseAPI::InternalRequestError>*>(&error) != nullptr;
}

// URL-loading failures that another attempt meets again in the same way:
// the request itself is refused (malformed, unsupported, a body a GET may
// not carry), the answer is over its bound, the redirects loop, or the
// server's or the client's certificate is refused.
bool isRecurringURLRefusal(const Error& error) {
    if (error.domain() != kURLErrorDomain) return false;
    using Code = URLError::Code;
    switch (static_cast<Code>(error.code())) {
    case Code::badURL:
    case Code::unsupportedURL:
    case Code::dataLengthExceedsMaximum:
    case Code::httpTooManyRedirects:
    case Code::redirectToNonExistentLocation:
    case Code::serverCertificateHasBadDate:
    case Code::serverCertificateUntrusted:
    case Code::serverCertificateHasUnknownRoot:
    case Code::serverCertificateNotYetValid:
    case Code::clientCertificateRejected:
    case Code::clientCertificateRequired: return true;
    default: return false;
    }
}

// Rethrows to recover the error's real type, which the classifiers need for their dynamic casts.
// Exceptions outside the Error hierarchy are converted first.
bool decideRetry(const std::function<bool(const Error&)>& canRetry, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return canRetry(error);
    } catch (...) {
        return canRetry(*toError(std::current_exception()));
    }
}

}  // namespace

Duration backoffDelay(std::int64_t attempt, Duration initialDelay, Duration maxDelay, double factor,
                      std::optional<JitterRange> jitterRange) {
    const auto& log = apiLog();
    const auto site = LogCallSite("APIClient/Task+retryWithBackoff", __LINE__,
                                  "backoffDelay(attempt:initialDelay:maxDelay:factor:jitterRange:)");
    log.assertThat(attempt >= 0, [&] { return "Invalid attempt: " + std::to_string(attempt); }, {}, site);
    log.assertThat(factor >= 0, [&] { return "Invalid factor: " + decimal(factor); }, {}, site);
    log.assertThat(!jitterRange || (jitterRange->lower >= 0 && jitterRange->upper >= 0),
                   [&] { return "Invalid jitter: " + decimal(jitterRange->lower) + "..." + decimal(jitterRange->upper); },
                   {}, site);

    // With an initial delay of 1 s and factor 2, attempt 0 gives 1 s and attempt 3 gives 8 s.
    // Jitter is applied before the cap, so it can't push the wait above maxDelay.
    double delay = initialDelay.timeInterval() * std::pow(factor, static_cast<double>(attempt));
    if (jitterRange) delay *= draw(*jitterRange);
    // Written as a negation so that NaN, which fails every comparison, ends up here along with
    // zero and negative delays.
    if (!(delay > 0)) return Duration::zero();
    // Also a product beyond the range of durations (or NaN's absence of an
    // order, handled above) ends at the cap.
    if (maxDelay.timeInterval() < delay || std::isinf(delay)) return maxDelay;
    return Duration::seconds(delay);
}

Async<void> executeWithBackoff(BackoffOptions options, std::function<Async<void>(std::int64_t)> operation) {
    const Log& log = options.log ? *options.log : apiLog();
    if (options.isolation) co_await options.isolation->hop();
    // Without retries the operation runs once, and its error goes straight to the caller without
    // consulting canRetry.
    if (options.maxRetries <= 0) {
        co_await operation(0);
        co_return;
    }
    // The first run is attempt 0, so maxRetries of 3 allows up to four runs.
    for (std::int64_t attempt = 0; attempt <= options.maxRetries; ++attempt) {
        const auto delay =
            backoffDelay(attempt, options.initialDelay, options.maxDelay, options.factor, options.jitterRange);
        // C++ forbids co_await inside a catch handler, so the exception is saved and the sleep
        // happens after the block.
        std::exception_ptr failure;
        try {
            co_await operation(attempt);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // canRetry is asked first and so also sees the failure of the final attempt, although that
        // one is rethrown regardless.
        if (!decideRetry(options.canRetry, failure) || attempt == options.maxRetries) {
            std::rethrow_exception(failure);
        }
        if (options.sleep) {
            co_await options.sleep(delay);
        } else {
            co_await nvk::sleep(delay);
        }
    }
    log.assertionFailure("Unreachable, this is programmer error", {},
                         LogCallSite("APIClient/Task+retryWithBackoff", __LINE__, "executeWithBackoff"));
    throw CancellationError();
}

// Order matters: cancellation and internal errors are settled before the permissive last line,
// which retries whatever is not a known recurring refusal.
bool shouldRetryRequest(const Error& error) {
    if (isCancellation(error)) return false;
    if (isInternalRequestError(error)) return isInternalRetrySignal(error);
    if (const auto* apiError = dynamic_cast<const APIError*>(&error)) return apiError->isRetryable();
    if (dynamic_cast<const TypedError<DeviceCheckError>*>(&error)) return false;
    return !isRecurringURLRefusal(error);
}

// Repeating a request that the server already acted on could apply it twice. Of the URL errors,
// only those where no connection came about are accepted; a timeout, for instance, is refused
// because the request may have arrived.
bool shouldRetryNonIdempotentRequest(const Error& error) {
    if (isInternalRequestError(error)) return isInternalRetrySignal(error);
    if (const auto* apiError = dynamic_cast<const APIError*>(&error)) {
        return apiError->isRetryableForNonIdempotentRequest();
    }
    if (error.domain() == kURLErrorDomain) {
        switch (error.code()) {
        case -1003:  // cannotFindHost
        case -1004:  // cannotConnectToHost
        case -1006:  // dnsLookupFailed
        case kURLErrorNotConnectedToInternet: return true;
        default: return false;
        }
    }
    return false;
}

bool canRetry(const Error& error, BaseAPI::RetryPolicy policy) {
    switch (policy) {
    // Even this policy allows the two internal signals, which ask for a repeat after a device
    // check refresh or credential renewal.
    case BaseAPI::RetryPolicy::none: return isInternalRetrySignal(error);
    case BaseAPI::RetryPolicy::standard: return shouldRetryRequest(error);
    case BaseAPI::RetryPolicy::standardUserInitiated:
        // Being offline fails at once here, so a waiting user gets an answer without sitting
        // through the backoff.
        return !isNotConnectedToInternet(error) && shouldRetryRequest(error);
    case BaseAPI::RetryPolicy::nonIdempotentConservative: return shouldRetryNonIdempotentRequest(error);
    }
    return false;
}

BackoffOptions backoffOptions(BaseAPI::RetryPolicy policy, BackoffSleep sleep) {
    BackoffOptions options;
    // The none policy keeps one retry so that an internal signal can be honoured, giving at most
    // two runs; the others get up to four.
    options.maxRetries = policy == BaseAPI::RetryPolicy::none ? 1 : 3;
    options.canRetry = [policy](const Error& error) { return canRetry(error, policy); };
    options.sleep = std::move(sleep);
    return options;
}

}  // namespace nvk
