#include "nvk/StatscAnalyticsBridges.h"

#include <gtest/gtest.h>

namespace nvk {
namespace statsc_analytics_bridges_tests {

TEST(StatscAnalyticsEventTests, NamesAndKeysCarryTheShortSuffix) {
    const StatscAnalyticsEvent count("api", "requests", StatscAnalyticsEvent::MetricType::count);
    const StatscAnalyticsEvent histogram("api", "latency", StatscAnalyticsEvent::MetricType::histogram);
    EXPECT_EQ(count.analyticsName(), "iOS: Statsc: api.requests.count");
    EXPECT_EQ(count.analyticsKey(), "quorrel_ios_statsc_api_requests.count");
    EXPECT_EQ(histogram.analyticsName(), "iOS: Statsc: api.latency.hist");
    EXPECT_TRUE(count.isExcludedFromStatsc());
    EXPECT_FALSE(count.isExcludedFromStatsig());
}

TEST(AnalyticsStatscServiceTests, CallTagsWinOverUserTagsOverGlobalTags) {
    struct Case {
        StatscTags global;
        std::optional<StatscTags> user;
        StatscTags call;
        EventProperties expected;
    };
    const Case cases[] = {
        {{{"k", StatscTagValue("a")}}, StatscTags{{"k", StatscTagValue("b")}}, {{"k", StatscTagValue("c")}}, {{"k", "c"}}},
        {{{"k", StatscTagValue("a")}}, StatscTags{{"k", StatscTagValue("b")}}, {}, {{"k", "b"}}},
        {{{"k", std::nullopt}}, std::nullopt, {{"k", StatscTagValue("c")}}, {{"k", "c"}}},
        {{{"k", std::nullopt}}, std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnalyticsStatscService::properties(c.global, c.user, c.call), c.expected);
    }
}

}  // namespace statsc_analytics_bridges_tests
}  // namespace nvk
