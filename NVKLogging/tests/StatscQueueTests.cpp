// The process-wide metrics queue can be configured once per process, so
// this binary holds one scenario.
#include "RecordingStatscService.h"

#include "nvk/BlockingWait.h"
#include "nvk/Statsc.h"

#include <gtest/gtest.h>

namespace nvk {
namespace statsc_queue_tests {

using test_support::RecordingStatscService;

TEST(StatscQueueTest, MetricsRecordedBeforeConfigureWaitAndFollowTheGlobalTags) {
    const Log log("queued");
    log.count("early_count", 3, "ios", {.tags = {{"k", "v"}}});
    log.histogram("early_histogram", 2.5, "ios");
    // A waiting operation's task does not finish until configure.
    auto pending = Statsc::performOnStatscServicesInTask([](const Statsc::ServiceRef&) -> Async<void> { co_return; });
    EXPECT_FALSE(pending.isFinished());

    auto first = std::make_shared<RecordingStatscService>("first");
    auto second = std::make_shared<RecordingStatscService>("second");
    Statsc::configure({first, second}, {{"app", std::nullopt}, {"build", 42}});

    for (auto* service : {first.get(), second.get()}) {
        ASSERT_EQ(service->waitFor("early_count").size(), 1u) << service->name;
        ASSERT_EQ(service->waitFor("early_histogram").size(), 1u) << service->name;
        const auto calls = service->calls();
        EXPECT_EQ(calls.front().kind, "globals");
        EXPECT_EQ(calls.front().tags, (StatscTags{{"build", 42}}));
        EXPECT_EQ(service->waitFor("early_count")[0].value, 3);
        EXPECT_EQ(service->waitFor("early_count")[0].tags, (StatscTags{{"ios.k", "v"}}));
    }
    blockingWait(pending);

    // A second configure sets its own tags but the first list stays.
    auto late = std::make_shared<RecordingStatscService>("late");
    Statsc::configure({late}, {{"build", 43}});
    late->waitFor("", 1);
    log.count("after", 1, "ios");
    EXPECT_EQ(first->waitFor("after").size(), 1u);
    EXPECT_TRUE(late->waitFor("after", 0).empty());
}

}  // namespace
}  // namespace nvk
