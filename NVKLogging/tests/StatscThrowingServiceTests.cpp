// A back-end that throws while it is configured must not keep the metrics
// queue pending: the other back-ends still get their tags and every metric.
#include "RecordingStatscService.h"

#include "nvk/BlockingWait.h"
#include "nvk/Statsc.h"

#include <gtest/gtest.h>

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
    Async<void> count(StatscNamespace, std::string, StatscTags, std::int64_t, std::optional<LogUserIdentity>,
                      std::optional<StatscTags>, std::string, std::uint64_t, std::string) override {
        co_return;
    }
    Async<void> histogram(StatscNamespace, std::string, StatscTags, double, std::optional<LogUserIdentity>,
                          std::optional<StatscTags>, std::string, std::uint64_t, std::string) override {
        co_return;
    }
};

TEST(StatscThrowingServiceTest, AServiceThatThrowsOnGlobalTagsDoesNotStopConfiguration) {
    const Log log("throwing_service");
    log.count("before", 1, "ios");

    auto recording = std::make_shared<RecordingStatscService>("recording");
    Statsc::configure({std::make_shared<ThrowingGlobalTagsService>(), recording}, {{"build", 42}});

    ASSERT_EQ(recording->waitFor("before").size(), 1u);
    EXPECT_EQ(recording->calls().front().kind, "globals");
    EXPECT_EQ(recording->calls().front().tags, (StatscTags{{"build", 42}}));
    log.count("after", 1, "ios");
    EXPECT_EQ(recording->waitFor("after").size(), 1u);
}

}  // namespace statsc_throwing_service_tests
}  // namespace nvk
