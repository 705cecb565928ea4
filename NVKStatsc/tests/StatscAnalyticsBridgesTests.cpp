/*
 * Checks how Statsc metrics become analytics events: the name and key of an event, and the
 * properties built from its tags. The static properties() both merges three tag sets and converts
 * their values, so the tests need no service instance and share no state.
 */
#include "nvk/StatscAnalyticsBridges.h"

#include <gtest/gtest.h>

namespace nvk {
namespace statsc_analytics_bridges_tests {

TEST(StatscAnalyticsEventTests, NamesAndKeysCarryTheShortSuffix) {
    // The name joins its parts with a dot, the key with an underscore, and both end in ".count".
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
    // This precedence is the reverse of StatscAggregates, where the user's tags beat the global
    // ones and those beat the call's: a, b and c give "c" here, "b" there. An absent value yields
    // no property, yet does not block a call tag of the same name.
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

TEST(AnalyticsStatscServiceTests, TagsAreForwardedAsTheValuesThatWereGiven) {
    struct Case {
        StatscTagValue tag;
        EventPropertyValue expected;
    };
    // Types survive: "3" stays text, and 2^63, one past the signed 64-bit maximum, stays unsigned.
    // A list drops repeats and keeps first-seen order.
    const Case cases[] = {
        {StatscTagValue("3"), "3"},
        {StatscTagValue(3), 3},
        {StatscTagValue(std::uint64_t{1} << 63), std::uint64_t{1} << 63},
        {StatscTagValue(true), true},
        {StatscTagValue(0.25), 0.25},
        {StatscTagValue(0.5f), 0.5},
        {StatscTagValue(std::vector<StatscTagValue>{"b", 1, "b", false}),
         std::vector<EventPropertyValue>{"b", 1, false}},
    };
    for (const auto& c : cases) {
        const auto forwarded = AnalyticsStatscService::properties({}, std::nullopt, {{"k", c.tag}});
        // Ends the test if the tag was lost, before at("k") looks it up.
        ASSERT_EQ(forwarded.size(), 1u);
        EXPECT_EQ(forwarded.at("k"), c.expected) << c.expected.description();
    }
    // Base tags go through the same conversion.
    EXPECT_EQ(AnalyticsStatscService::properties({{"g", StatscTagValue(2)}}, StatscTags{{"u", StatscTagValue(false)}}, {}),
              (EventProperties{{"g", 2}, {"u", false}}));
}

}  // namespace statsc_analytics_bridges_tests
}  // namespace nvk
