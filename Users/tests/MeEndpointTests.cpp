/*
 * Checks the retry rule of the profile request, first with scripted attempts and then over a fake
 * server. meWithRetry() gets a lambda that counts its calls and fails or answers as told, and the
 * tests compare the number of attempts, the time waited and the final result. Time comes from the
 * main executor's virtual clock, so waits can be measured exactly without real delay.
 */
#include "UsersTestSupport.h"
#include "nvk/APIError.h"
#include "nvk/URLError.h"
#include "nvk/UserEndpoint.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace me_endpoint_tests {

using test::ScriptedResponse;

class MeEndpointTests : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::setUpUsersProcess();
        // A function-local static runs its initialiser once per process, so the shared executor is
        // switched to the virtual clock by the first test and not again.
        static const bool virtualClock = [] {
            MainExecutor::shared().useVirtualClock();
            return true;
        }();
        (void)virtualClock;
    }
    static double now() { return MainExecutor::shared().virtualNow().timeInterval(); }
};

UserResponse answer() { return UserResponse{"u1", std::nullopt, std::nullopt, std::nullopt, "Ada", std::nullopt, std::nullopt}; }

// A lost connection earns one further attempt after one second, and whatever the second attempt
// gives is final. Other failures end the request at once with no wait.
TEST_F(MeEndpointTests, OnlyALostConnectionIsTriedOnceMoreASecondLater) {
    using Code = URLError::Code;
    struct Case {
        const char* name;
        // The failures of the attempts in order; none answers.
        std::vector<std::optional<Code>> attempts;
        int expectedAttempts;
        std::optional<std::int64_t> thrownCode;
        double waited;
    };
    // In "lost, then timed out" the caller gets -1001, the second failure, and not the -1005 that
    // caused the retry. The rows for "timed out" and "not connected" hold a spare answer, so a
    // wrong retry would turn them into a success.
    const std::vector<Case> cases{
        {"answer", {std::nullopt}, 1, std::nullopt, 0},
        {"lost, then answer", {Code::networkConnectionLost, std::nullopt}, 2, std::nullopt, 1},
        {"lost twice", {Code::networkConnectionLost, Code::networkConnectionLost}, 2, -1005, 1},
        {"lost, then timed out", {Code::networkConnectionLost, Code::timedOut}, 2, -1001, 1},
        {"timed out", {Code::timedOut, std::nullopt}, 1, -1001, 0},
        {"not connected", {Code::notConnectedToInternet, std::nullopt}, 1, -1009, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared ownership lets the coroutine count attempts through its own copy while the test
        // reads the total afterwards.
        auto made = std::make_shared<int>(0);
        auto attempts = c.attempts;
        // The clock is shared and runs on from row to row, so each row measures the difference
        // from its own start.
        const double start = now();
        const auto result = test_support::runOnMain<UserResponse>([made, attempts] {
            return meWithRetry([made, attempts]() -> Async<UserResponse> {
                // at() throws when an attempt goes past the script, so an extra try cannot pass
                // unnoticed.
                const auto failure = attempts.at(static_cast<std::size_t>((*made)++));
                if (failure) throw URLError(*failure);
                co_return answer();
            });
        });
        EXPECT_EQ(*made, c.expectedAttempts);
        EXPECT_DOUBLE_EQ(now() - start, c.waited);
        if (c.thrownCode) {
            ASSERT_FALSE(result.isSuccess());
            EXPECT_EQ(result.error()->domain(), "NSURLErrorDomain");
            EXPECT_EQ(result.error()->code(), *c.thrownCode);
        } else {
            ASSERT_TRUE(result.isSuccess());
            EXPECT_EQ(*result.value(), answer());
        }
    }
}

TEST_F(MeEndpointTests, OtherFailuresPassUnchanged) {
    auto made = std::make_shared<int>(0);
    const auto result = test_support::runOnMain<UserResponse>([made] {
        return meWithRetry([made]() -> Async<UserResponse> {
            ++*made;
            // The co_return after this throw is not reached, but it makes the lambda a coroutine,
            // so the error arrives through the awaited result.
            throw APIError::fromResponse(503, {}, std::nullopt, *URL::parse("https://api.example.com/me"), std::nullopt);
            co_return answer();
        });
    });
    EXPECT_EQ(*made, 1);
    ASSERT_FALSE(result.isSuccess());
    // The cast shows that the original error type survives and is not wrapped in another one.
    EXPECT_TRUE(dynamic_cast<const APIError*>(result.error().get()));
}

// Cancelling cuts the one-second pause short but does not stop the retry that follows it.
TEST_F(MeEndpointTests, ACancelledWaitEndsEarlyAndTheSecondAttemptStillGoes) {
    auto made = std::make_shared<int>(0);
    Task<UserResponse> task(TaskOptions{.name = "me", .executor = MainExecutor::shared()}, [made] {
        return meWithRetry([made]() -> Async<UserResponse> {
            if ((*made)++ == 0) throw URLError(URLError::Code::networkConnectionLost);
            co_return answer();
        });
    });
    auto& main = MainExecutor::shared();
    main.runUntilIdle();
    // One pending timer shows that the first attempt has failed and the task is now inside the
    // pause.
    ASSERT_EQ(main.pendingTimerCount(), 1u);
    const double start = now();
    task.cancel();
    test_support::drive([&] { return task.isFinished(); });
    EXPECT_EQ(*made, 2);
    // The clock has not moved, so the pause ended through the cancellation and not because its
    // second ran out.
    EXPECT_EQ(now(), start);
    EXPECT_TRUE(task.detailState()->result().isSuccess());
}

// Two layers of retry add up: the first attempt makes one request and three policy retries, all
// dropped, and the second attempt makes the fifth request, which is answered.
TEST_F(MeEndpointTests, AsksTheFakeServiceAndRetriesADroppedConnection) {
    test::FakeAPIServer server;
    const std::string body = test_support::userBody("user-7", "Grace Hopper", "grace@example.com");
    // The standard policy's three retries inside the first attempt, then
    // the endpoint's own second attempt.
    ScriptedResponse dropped{.body = body, .cutConnection = true};
    // Four drops use up the first attempt exactly; with fewer, the inner policy would recover and
    // the outer retry would not be exercised.
    server.script("/backend-api/me", {dropped, dropped, dropped, dropped, ScriptedResponse{.body = body}});
    auto tokens = std::make_shared<test_support::FixedTokenProvider>();
    const auto api = test_support::fakeServiceAPI(server, tokens);
    const auto result = test_support::runOnMain<UserResponse>([api] { return me(api); });
    ASSERT_TRUE(result.isSuccess()) << result.error()->domain() << " " << result.error()->code();
    EXPECT_EQ(result.value()->id, "user-7");
    EXPECT_EQ(result.value()->name, "Grace Hopper");
    EXPECT_EQ(result.value()->emailDomainType, "social");
    const auto requests = server.requests("/backend-api/me");
    ASSERT_EQ(requests.size(), 5u);
    // Retried requests have to carry the same method and token as the first one.
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Authorization"), "Bearer access-token");
    }
    EXPECT_EQ(meURL(*URL::parse("https://api.example.com/backend-api")).absoluteString(),
              "https://api.example.com/backend-api/me?include_groups=true");
}

}  // namespace me_endpoint_tests
