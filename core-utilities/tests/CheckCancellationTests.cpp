#include "nvk/CheckCancellation.h"
#include "nvk/BlockingWait.h"
#include "nvk/MainExecutor.h"
#include "nvk/Task.h"

#include <gtest/gtest.h>

#include <string>

namespace nvk {
namespace check_cancellation_tests {

struct DownloadStopped {
    static constexpr std::string_view errorDomain = "Tests.DownloadStopped";
    std::string reason;
    std::int64_t errorCode() const { return 0; }
};

// Runs a check inside a task on the main executor, cancelling the task
// first when asked; returns what the task threw, or null.
ErrorPtr runCheck(bool cancelFirst) {
    auto& main = MainExecutor::shared();
    Task<void> task(TaskOptions{.name = "check", .priority = std::nullopt, .executor = main},
                    []() -> Async<void> {
                        checkCancellation(DownloadStopped{"user"});
                        co_return;
                    });
    if (cancelFirst) task.cancel();
    main.runUntilIdle();
    return capture([&] { blockingWait(task); });
}

TEST(CheckCancellationTests, ThrowsTheGivenValueOnlyWhenTheTaskIsCancelled) {
    EXPECT_EQ(runCheck(false), nullptr);

    const ErrorPtr error = runCheck(true);
    ASSERT_NE(error, nullptr);
    const auto* payload = error->as<DownloadStopped>();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->reason, "user");
}

TEST(CheckCancellationTests, NeverThrowsOutsideATask) {
    EXPECT_NO_THROW(checkCancellation(DownloadStopped{"x"}));
}

}  // namespace
}  // namespace nvk
