#include "nvk/Result.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace nvk {
namespace {

struct Boom {
    static constexpr std::string_view errorDomain = "Tests.Boom";
    std::int64_t errorCode() const { return 7; }
};

TEST(ResultTests, SuccessAndFailureAnswerOppositely) {
    auto ok = Result<int>::success(3);
    auto bad = Result<int>::failure(makeError(Boom{}));
    EXPECT_TRUE(ok.isSuccess());
    EXPECT_FALSE(ok.isFailure());
    EXPECT_EQ(ok.value(), 3);
    EXPECT_EQ(ok.error(), nullptr);
    EXPECT_FALSE(bad.isSuccess());
    EXPECT_TRUE(bad.isFailure());
    EXPECT_EQ(bad.value(), std::nullopt);
    ASSERT_NE(bad.error(), nullptr);
    EXPECT_EQ(bad.error()->code(), 7);
}

TEST(ResultTests, CatchingKeepsTheThrownErrorAndItsType) {
    auto result = Result<std::string>::catching([]() -> std::string { raise(Boom{}); });
    ASSERT_TRUE(result.isFailure());
    EXPECT_NE(result.error()->as<Boom>(), nullptr);
    EXPECT_THROW(result.get(), TypedError<Boom>);

    auto foreign = Result<int>::catching([]() -> int { throw std::runtime_error("disk"); });
    ASSERT_TRUE(foreign.isFailure());
    EXPECT_STREQ(foreign.error()->what(), "disk");

    EXPECT_EQ(Result<int>::catching([] { return 5; }).get(), 5);
}

TEST(ResultTests, VoidResult) {
    EXPECT_TRUE(Result<void>::catching([] {}).isSuccess());
    auto failed = Result<void>::catching([] { throw CancellationError(); });
    ASSERT_TRUE(failed.isFailure());
    EXPECT_TRUE(failed.error()->representsCancellation());
    EXPECT_THROW(failed.get(), CancellationError);
}

TEST(ResultTests, FailureWithoutErrorStillCarriesOne) {
    EXPECT_NE(Result<int>::failure(nullptr).error(), nullptr);
    EXPECT_NE(Result<void>::failure(nullptr).error(), nullptr);
}

}  // namespace
}  // namespace nvk
