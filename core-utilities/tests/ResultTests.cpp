/*
 * Covers both sides of a result and the async catching that builds one from a task. A caught body
 * ends as success or as a failure that still knows its original error type, and the awaiting code
 * resumes on the executor it left.
 */
#include "nvk/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "nvk/BlockingWait.h"
#include "nvk/ResultCatching.h"
#include "nvk/SerialExecutor.h"
#include "nvk/Task.h"

namespace nvk {
namespace result_tests {

// `errorCode()` is what `code()` later reports, so 7 comes back from the wrapped error.
struct Boom {
    static constexpr std::string_view errorDomain = "Tests.Boom";
    std::int64_t errorCode() const { return 7; }
};

TEST(ResultTests, SuccessAndFailureAnswerOppositely) {
    auto ok = Result<int>::success(3);
    auto bad = Result<int>::failure(makeError(Boom{}));
    EXPECT_TRUE(ok.isSuccess());
    EXPECT_FALSE(ok.isFailure());
    ASSERT_NE(ok.value(), nullptr);
    EXPECT_EQ(*ok.value(), 3);
    EXPECT_EQ(ok.error(), nullptr);
    EXPECT_FALSE(bad.isSuccess());
    EXPECT_TRUE(bad.isFailure());
    EXPECT_EQ(bad.value(), nullptr);
    ASSERT_NE(bad.error(), nullptr);
    EXPECT_EQ(bad.error()->code(), 7);
}

Async<std::string> failing() {
    raise(Boom{});
    // Control does not get here, but the `co_return` makes this function a coroutine.
    co_return "never";
}

Async<int> succeeding() { co_return 42; }

TEST(ResultTests, AsyncCatchingKeepsValueOrExactError) {
    const auto ok = blockingWait(resultCatching(succeeding()));
    ASSERT_TRUE(ok.isSuccess());
    EXPECT_EQ(ok.get(), 42);

    const auto bad = blockingWait(resultCatching(failing()));
    ASSERT_TRUE(bad.isFailure());
    EXPECT_NE(bad.error()->as<Boom>(), nullptr);
    // Reading a failed result throws the stored error with its type intact.
    EXPECT_THROW(bad.get(), TypedError<Boom>);
}

Async<void> throwsForeign() {
    throw std::runtime_error("disk");
    co_return;
}

TEST(ResultTests, AsyncCatchingOfVoidBodies) {
    auto body = []() -> Async<void> { co_return; };
    EXPECT_TRUE(blockingWait(resultCatching(body())).isSuccess());
    const auto bad = blockingWait(resultCatching(throwsForeign()));
    ASSERT_TRUE(bad.isFailure());
    EXPECT_STREQ(bad.error()->what(), "disk");
}

TEST(ResultTests, AsyncCatchingReturnsToTheCallersActor) {
    auto actor = SerialExecutor::make("ResultTests.actor");
    auto elsewhere = SerialExecutor::make("ResultTests.elsewhere");
    auto hopAway = [elsewhere]() -> Async<int> {
        co_await elsewhere->hop();
        // Proves the hop took place; without it, staying on the caller's executor would pass the
        // final check for the wrong reason.
        if (!elsewhere->isCurrent()) throw std::logic_error("not moved");
        raise(Boom{});
    };
    // Kept in a named variable because the coroutine reads its captures through the closure, which
    // must outlive it.
    auto onActor = [actor, hopAway]() -> Async<bool> {
        co_await actor->hop();
        const auto result = co_await resultCatching(hopAway());
        co_return actor->isCurrent() && result.isFailure() && result.error()->as<Boom>() != nullptr;
    };
    EXPECT_TRUE(blockingWait(onActor()));
}

}  // namespace
}  // namespace nvk
