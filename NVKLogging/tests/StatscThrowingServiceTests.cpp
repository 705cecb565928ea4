// A back-end that throws while it is configured must not keep the metrics
// queue pending: the other back-ends still get their tags and every metric.
#include "RecordingStatscService.h"

#include "nvk/BlockingWait.h"
#include "nvk/Statsc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace nvk {
namespace statsc_throwing_service_tests {

using test_support::RecordingStatscService;

class ThrowingGlobalTagsService final : public StatscServiceProtocol {
public:
    Async<void> setGlobalTags(StatscTags) override {
        throw std::runtime_error("global tags refused");
        co_return;
    }
    Async<void> count(StatscNamespace, std::string metric, StatscTags, std::int64_t, std::optional<LogUserIdentity>,
                      std::optional<StatscTags>, std::string, std::uint64_t, std::string) override {
        if (metric == "refused") throw std::runtime_error("count refused");
        if (metric == "after") ++afterCounts;
        co_return;
    }
    std::atomic<int> afterCounts = 0;
    Async<void> histogram(StatscNamespace, std::string, StatscTags, double, std::optional<LogUserIdentity>,
                          std::optional<StatscTags>, std::string, std::uint64_t, std::string) override {
        co_return;
    }
};

TEST(StatscThrowingServiceTest, AServiceThatThrowsOnGlobalTagsDoesNotStopConfiguration) {
    const Log log("throwing_service");
    log.count("before", 1, "ios");

    auto recording = std::make_shared<RecordingStatscService>("recording");
    auto throwing = std::make_shared<ThrowingGlobalTagsService>();
    Statsc::configure({throwing, recording}, {{"build", 42}});

    ASSERT_EQ(recording->waitFor("before").size(), 1u);
    EXPECT_EQ(recording->calls().front().kind, "globals");
    EXPECT_EQ(recording->calls().front().tags, (StatscTags{{"build", 42}}));
    // A metric the back-end refuses does not keep the rest of its batch
    // from it.
    log.count("refused", 1, "ios");
    log.count("after", 1, "ios");
    blockingWait(Statsc::flush());
    EXPECT_EQ(recording->waitFor("refused", 0).size(), 1u);
    EXPECT_EQ(recording->waitFor("after", 0).size(), 1u);
    EXPECT_EQ(throwing->afterCounts.load(), 1);
}

}  // namespace statsc_throwing_service_tests
}  // namespace nvk
