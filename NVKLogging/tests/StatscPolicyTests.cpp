// The metrics policy is process-wide; this binary switches it off first.
#include "RecordingStatscService.h"

#include "nvk/BlockingWait.h"
#include "nvk/Statsc.h"

#include <gtest/gtest.h>

namespace nvk {
namespace statsc_policy_tests {

using test_support::RecordingStatscService;

class OffPolicy final : public StatscPolicy {
public:
    bool isEnabled() const override { return false; }
};

TEST(StatscPolicyTest, DisabledPolicyStartsEmptyTasksAndNeverConfigures) {
    Statsc::setPolicy(std::make_shared<OffPolicy>());
    auto service = std::make_shared<RecordingStatscService>("service");
    Statsc::configure({service}, {{"build", 1}});
    int ran = 0;
    // Finishes although the queue is never configured: nothing waits in it.
    blockingWait(Statsc::performOnStatscServicesInTask([&](const Statsc::ServiceRef&) -> Async<void> {
        ++ran;
        co_return;
    }));
    const Log log("policy");
    log.count("ignored", 1, "ios");

    // Switching the policy back on later: the earlier configure did nothing,
    // so a new operation waits for a configure that has not happened.
    Statsc::setPolicy(nullptr);
    auto waiting = Statsc::performOnStatscServicesInTask([](const Statsc::ServiceRef&) -> Async<void> { co_return; });
    EXPECT_FALSE(waiting.isFinished());
    Statsc::configure({service}, {});
    blockingWait(waiting);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(service->waitFor("ignored", 0).empty());
}

}  // namespace
}  // namespace nvk
