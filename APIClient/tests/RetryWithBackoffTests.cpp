/*
 * Checks retrying in three layers: canRetry decides whether an error may be tried again under a
 * policy, backoffDelay computes how long to wait, and the loop joins the two. The loop tests put
 * simple predicates in place of the policies, so a change to the policy matrix does not disturb
 * them. Waits are recorded by a virtual sleep or replaced by a failing one, except in the last
 * test, which enters the default wait and cancels it.
 */
#include "BaseAPITestSupport.h"
#include "nvk/APIError.h"
#include "nvk/BlockingWait.h"
#include "nvk/RetryWithBackoff.h"
#include "nvk/URLError.h"

#include <gtest/gtest.h>

namespace nvk {
namespace retry_with_backoff_tests {

using namespace base_api_test_support;
using Policy = BaseAPI::RetryPolicy;

// Only the status varies between these errors, so a row's verdict in the matrix rests on the
// status alone.
ErrorPtr apiStatus(int status) {
    return std::make_shared<APIError>(APIError::fromResponse(status, {}, std::nullopt, *URL::parse("https://h.example/p"),
                                                             std::nullopt));
}

ErrorPtr urlError(URLError::Code code) { return std::make_shared<URLError>(code); }

ErrorPtr internal(BaseAPI::InternalRequestErrorCase value) { return BaseAPI::makeError(value); }

TEST(RetryWithBackoffTests, policyMatrix) {
    using C = BaseAPI::InternalRequestErrorCase;
    struct Row {
        const char* name;
        ErrorPtr error;
        bool none, standard, userInitiated, conservative;
    };
    // The two internal "retry needed" errors are retried even under "none", as they ask for a
    // second attempt after a refresh or renewal. Standard and user-initiated differ in one row
    // only, offline, where the user-initiated policy gives up. The conservative policy accepts
    // failures such as an unknown host, where the request cannot have been carried out, and
    // refuses timeouts and lost connections, where it may have been; it is also the only one to
    // retry a 408.
    const Row rows[] = {
        {"task cancellation", std::make_shared<CancellationError>(), false, false, false, false},
        {"URL cancellation", urlError(URLError::Code::cancelled), false, false, false, false},
        {"device-check refresh", internal(C::retryNeededAfterDeviceCheckRefresh), true, true, true, true},
        {"credential renewal", internal(C::retryNeededAfterCredentialRenewal), true, true, true, true},
        {"no URL", internal(C::noURL), false, false, false, false},
        {"pinning failed", internal(C::certificatePinningFailed), false, false, false, false},
        {"status 302", apiStatus(302), false, true, true, false},
        {"status 500", apiStatus(500), false, true, true, false},
        {"status 502", apiStatus(502), false, true, true, true},
        {"status 503", apiStatus(503), false, true, true, true},
        {"status 408", apiStatus(408), false, false, false, true},
        {"status 401", apiStatus(401), false, false, false, false},
        {"status 429", apiStatus(429), false, false, false, false},
        {"not HTTP", std::make_shared<APIError>(APIError::NotHTTPResponse{}), false, false, false, false},
        {"device check", std::make_shared<TypedError<DeviceCheckError>>(DeviceCheckError{DeviceCheckError::DeviceUnsupported{}}),
         false, false, false, false},
        {"offline", urlError(URLError::Code::notConnectedToInternet), false, true, false, true},
        {"cannot find host", urlError(URLError::Code::cannotFindHost), false, true, true, true},
        {"cannot connect", urlError(URLError::Code::cannotConnectToHost), false, true, true, true},
        {"DNS lookup failed", urlError(URLError::Code::dnsLookupFailed), false, true, true, true},
        {"timed out", urlError(URLError::Code::timedOut), false, true, true, false},
        {"connection lost", urlError(URLError::Code::networkConnectionLost), false, true, true, false},
        {"other error", std::make_shared<Error>("Other", 7), false, true, true, false},
        // Refusals another attempt meets again.
        {"answer over its bound", urlError(URLError::Code::dataLengthExceedsMaximum), false, false, false, false},
        {"bad URL", urlError(URLError::Code::badURL), false, false, false, false},
        {"unsupported URL", urlError(URLError::Code::unsupportedURL), false, false, false, false},
        {"redirect loop", urlError(URLError::Code::httpTooManyRedirects), false, false, false, false},
        {"untrusted certificate", urlError(URLError::Code::serverCertificateUntrusted), false, false, false, false},
        {"client certificate refused", urlError(URLError::Code::clientCertificateRejected), false, false, false, false},
        {"secure connection failed", urlError(URLError::Code::secureConnectionFailed), false, true, true, false},
        {"bad server response", urlError(URLError::Code::badServerResponse), false, true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(canRetry(*row.error, Policy::none), row.none);
        EXPECT_EQ(canRetry(*row.error, Policy::standard), row.standard);
        EXPECT_EQ(canRetry(*row.error, Policy::standardUserInitiated), row.userInitiated);
        EXPECT_EQ(canRetry(*row.error, Policy::nonIdempotentConservative), row.conservative);
    }
}

TEST(RetryWithBackoffTests, delaysGrowByTheFactorUpToTheCap) {
    setUpProcess();
    takeEvents("api");
    const auto half = Duration::milliseconds(500);
    const auto cap = Duration::seconds(64);
    struct Case {
        std::int64_t attempt;
        double factor;
        double seconds;
    };
    // The delay is 0.5 s times the factor to the power of the attempt, cut at 64 s. Attempt 6
    // gives 0.5 x 64 = 32, attempt 7 reaches the cap exactly, and 2 to the power of 5000 is beyond
    // the range of a double yet must still come out as 64. A factor of 0 gives 0 for attempt 1 but
    // 0.5 for attempt 0, because zero to the power of zero counts as 1.
    for (const auto& [attempt, factor, seconds] :
         {Case{0, 2, 0.5}, Case{1, 2, 1}, Case{2, 2, 2}, Case{6, 2, 32}, Case{7, 2, 64}, Case{40, 2, 64},
          Case{5000, 2, 64}, Case{1, 0, 0}, Case{0, 0, 0.5}}) {
        EXPECT_EQ(backoffDelay(attempt, half, cap, factor, std::nullopt).timeInterval(), seconds)
            << attempt << " x" << factor;
    }
    // None of the values above is reported, so a factor of 0 counts as valid, unlike the negative
    // one below.
    EXPECT_TRUE(takeEvents("api").empty());

    // Invalid values are reported and the computation goes on: a negative
    // factor gives zero for odd attempts.
    EXPECT_EQ(backoffDelay(1, half, cap, -2, std::nullopt), Duration::zero());
    // An even attempt turns the sign positive again: (-2) squared is 4, times 0.5 s is 2 s. In the
    // same way attempt -1 below gives 0.5 x 1/2 = 0.25 s.
    EXPECT_EQ(backoffDelay(2, half, cap, -2, std::nullopt).timeInterval(), 2);
    EXPECT_EQ(backoffDelay(-1, half, cap, 2, std::nullopt).timeInterval(), 0.25);
    // The jitter is random, so only the upper bound can be checked: a multiplier of at most 1
    // cannot lift the delay above the half second.
    EXPECT_EQ(backoffDelay(0, half, cap, 2, JitterRange{-1, 1}) <= half, true);
    std::vector<std::string> messages;
    for (const auto& event : takeEvents("api")) messages.push_back(event.message);
    // One message for each invalid call, in call order; the factor appears twice because two calls
    // used it.
    EXPECT_EQ(messages, (std::vector<std::string>{"Invalid factor: -2", "Invalid factor: -2", "Invalid attempt: -1",
                                                  "Invalid jitter: -1...1"}));

    // Attempt 3 gives 0.5 x 8 = 4 s before jitter, so multipliers from 0.5 to 1.5 must stay within
    // 2 to 6 s. Many draws are taken because a single one could fall inside the range by chance.
    for (int i = 0; i < 200; ++i) {
        const auto delay = backoffDelay(3, half, cap, 2, JitterRange{0.5, 1.5}).timeInterval();
        EXPECT_GE(delay, 2);
        EXPECT_LE(delay, 6);
        // The cap has to hold after jitter too: attempt 9 is cut to 64 s, and a multiplier of 1.5
        // applied afterwards would give 96 s.
        EXPECT_LE(backoffDelay(9, half, cap, 2, JitterRange{0.5, 1.5}).timeInterval(), 64);
    }
}

// Runs the loop over an operation that fails with the given errors in
// turn (then succeeds), waiting on the virtual clock.
struct LoopRun {
    std::vector<std::int64_t> attempts;
    // Filled from the virtual sleep alone, so it stays empty when the caller supplies its own
    // sleep function.
    std::vector<double> waits;
    int canRetryCalls = 0;
    std::string outcome;
};

LoopRun runLoop(std::int64_t maxRetries, std::vector<ErrorPtr> failures, std::function<bool(const Error&)> retry,
                std::function<Async<void>(Duration)> sleep = nullptr) {
    // Shared, because the callbacks below are copied along with the options and the operation, and
    // every copy must write to the same record.
    auto state = std::make_shared<LoopRun>();
    VirtualSleep virtualSleep;
    BackoffOptions options;
    options.maxRetries = maxRetries;
    options.canRetry = [state, retry](const Error& error) {
        ++state->canRetryCalls;
        return retry(error);
    };
    options.sleep = sleep ? sleep : virtualSleep.function();
    std::function<Async<int>(std::int64_t)> operation = [state, failures](std::int64_t attempt) -> Async<int> {
        state->attempts.push_back(attempt);
        // The attempt number is the index into the failures, so the first attempt past the end of
        // the list succeeds with 42.
        if (static_cast<std::size_t>(attempt) < failures.size()) failures[attempt]->raise();
        co_return 42;
    };
    const auto result = run<int>([options, operation]() { return executeWithBackoff<int>(options, operation); });
    state->waits = virtualSleep.seconds();
    state->outcome = result.isSuccess() ? std::to_string(*result.value()) : describe(result.error());
    return *state;
}

TEST(RetryWithBackoffTests, theLoopRetriesWhatCanRetryAllowsAndThrowsTheLastErrorUnchanged) {
    setUpProcess();
    const auto always = [](const Error&) { return true; };
    const auto never = [](const Error&) { return false; };
    const auto timeout = urlError(URLError::Code::timedOut);
    struct Case {
        const char* name;
        std::int64_t maxRetries;
        std::vector<ErrorPtr> failures;
        std::function<bool(const Error&)> retry;
        std::vector<std::int64_t> attempts;
        std::vector<double> waits;
        int canRetryCalls;
        std::string outcome;
    };
    // The count covers retries and not runs: 3 allows four attempts with three waits between them,
    // and a negative value acts like 0, one run without a wait. When retries are allowed canRetry
    // is asked after the final failure as well, hence 4 calls for four failures, while with 0 it
    // is not asked at all. The waits come from the default options, starting at 0.5 s and
    // doubling.
    const Case cases[] = {
        {"no retries", 0, {timeout}, always, {0}, {}, 0, "NSURLErrorDomain -1001"},
        {"negative retries", -3, {timeout}, always, {0}, {}, 0, "NSURLErrorDomain -1001"},
        {"always failing", 3, {timeout, timeout, timeout, timeout}, always, {0, 1, 2, 3}, {0.5, 1, 2}, 4,
         "NSURLErrorDomain -1001"},
        {"second run succeeds", 3, {timeout}, always, {0, 1}, {0.5}, 1, "42"},
        {"refused", 3, {timeout}, never, {0}, {}, 1, "NSURLErrorDomain -1001"},
        {"last error thrown", 1, {timeout, apiStatus(500)}, always, {0, 1}, {0.5}, 2, "APIError code 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loop = runLoop(c.maxRetries, c.failures, c.retry);
        EXPECT_EQ(loop.attempts, c.attempts);
        EXPECT_EQ(loop.waits, c.waits);
        EXPECT_EQ(loop.canRetryCalls, c.canRetryCalls);
        EXPECT_EQ(loop.outcome, c.outcome);
    }
}

TEST(RetryWithBackoffTests, aFailingWaitEndsTheLoopWithItsError) {
    setUpProcess();
    // The sleep function throws when it is called, as it has no co_await or co_return that would
    // make it a coroutine. Its error replaces the 500 that led to the wait, and the second 500
    // would be reached only if the loop carried on.
    const auto loop = runLoop(3, {apiStatus(500), apiStatus(500)}, [](const Error&) { return true; },
                              [](Duration) -> Async<void> { throw URLError(URLError::Code::badServerResponse); });
    EXPECT_EQ(loop.attempts, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(loop.outcome, "NSURLErrorDomain -1011");
}

TEST(RetryWithBackoffTests, cancellingATaskInTheDefaultWaitEndsItWithCancellation) {
    setUpProcess();
    auto attempts = std::make_shared<std::atomic<int>>(0);
    BackoffOptions options;
    options.isolation = MainExecutor::shared();
    // The co_return after the throw is not reached, but it makes the lambda a coroutine, so the
    // error arrives through the returned Async and not out of the call itself.
    std::function<Async<int>(std::int64_t)> operation = [attempts](std::int64_t) -> Async<int> {
        ++*attempts;
        throw URLError(URLError::Code::timedOut);
        co_return 0;
    };
    auto task = retryWithBackoff<int>(std::nullopt, options, operation);
    // No sleep function was set in the options, so the task sits in the default wait until the
    // cancel ends it.
    drive([&] { return task.isFinished(); }, [&] { task.cancel(); });
    // The result is the cancellation and not the timeout that started the wait, and the count of 1
    // shows that no further attempt followed.
    EXPECT_EQ(describe(task.detailState()->result().error()), "Swift.CancellationError 1");
    EXPECT_EQ(attempts->load(), 1);
}

}  // namespace retry_with_backoff_tests
}  // namespace nvk
