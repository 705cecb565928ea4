/*
 * Checks how analytics events become Statsig events: how property values are turned into text,
 * which user an event is logged for, and what finally reaches the test server. The first two are
 * tested through static functions, the last by a full run in which a started service receives
 * events from the analytics back end and flushes them.
 */
#include "nvk/StatsigAnalyticsService.h"

#include "StatsigTestSupport.h"

#include "nvk/JSON.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace statsig_analytics_service_tests {

using namespace nvk;
using test_support::StatsigHarness;
using ::testing::ElementsAre;

// Name and key differ on purpose: the name has a prefix the key lacks, so the names seen by the
// server show which of the two was sent.
class NamedEvent final : public AnalyticsEvent {
public:
    NamedEvent(std::string key, bool excluded = false) : key_(std::move(key)), excluded_(excluded) {}
    std::string analyticsName() const override { return "iOS: Test: " + key_; }
    std::string analyticsKey() const override { return key_; }
    bool isExcludedFromStatsig() const override { return excluded_; }

private:
    std::string key_;
    bool excluded_;
};

TEST(StatsigAnalyticsServiceTest, MetadataRendersValuesAsText) {
    // An empty optional drops its key instead of giving an empty text, a list is joined with
    // commas, and nested attributes are put in braces.
    const EventProperties properties{{"a", 1},
                                     {"b", std::optional<int>()},
                                     {"c", std::vector<std::string>{"x", "y"}},
                                     {"d", LogAttributes{{"k", true}}}};
    EXPECT_EQ(StatsigAnalyticsService::stringMetadata(properties),
              (std::map<std::string, std::string, std::less<>>{{"a", "1"}, {"c", "x,y"}, {"d", "{k:true}"}}));
}

TEST(StatsigAnalyticsServiceTest, EventUserFromTheOverrideOrTheCurrentUser) {
    StatsigHarness h;
    auto service = h.service();
    // An identity passed in is enough on its own, even with no current user. It brings no plan and
    // no custom IDs.
    const auto overridden = StatsigAnalyticsService::eventUser(
        AnalyticsUserIdentity{.id = "id", .email = "e@x.com", .accountID = "acct"}, std::nullopt);
    ASSERT_TRUE(overridden);
    EXPECT_EQ(overridden->id, "id");
    EXPECT_EQ(overridden->customIDs, (std::map<std::string, std::string>{}));
    EXPECT_FALSE(overridden->planType.has_value());
    // Has to run before setUser below, while there is no current user to fall back on.
    EXPECT_FALSE(StatsigAnalyticsService::eventUser(std::nullopt, std::nullopt));

    StatsigServiceUser current("me", "a", std::nullopt, std::map<std::string, std::string>{{"x", "1"}, {"y", "3"}},
                               std::nullopt, std::nullopt, StatsigServiceUser::PlanType::fromRawValue("pro"),
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    service->setUser(current);
    // The property x = 2 replaces the user's own "1" and becomes the text "2", while y, which no
    // property names, keeps "3".
    const auto merged = StatsigAnalyticsService::eventUser(std::nullopt, EventProperties{{"x", 2}});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->customIDs, (std::map<std::string, std::string>{{"x", "2"}, {"y", "3"}}));
    EXPECT_EQ(merged->planType, current.planType);
    EXPECT_EQ(merged->id, "me");
}

TEST(StatsigAnalyticsServiceTest, TrackedEventsReachTheServiceByKeyInOrderUnlessExcluded) {
    StatsigHarness h;
    h.service()->startIfNeeded();
    ASSERT_TRUE(h.pumpUntil([&] { return h.initialized(); }));
    StatsigAnalyticsService backEnd;
    backEnd.setUp();
    const SourceLocation here("Tests/Analytics", 1, "f()");
    backEnd.track(NamedEvent("quorrel_ios_test_first"), std::nullopt, std::nullopt, EventProperties{{"n", 1}}, here);
    // Tracked between two events that do arrive, so a leak would show up as a second entry in the
    // exact list below.
    backEnd.track(NamedEvent("quorrel_ios_test_excluded", true), std::nullopt, std::nullopt, std::nullopt, here);
    backEnd.trackDoubleValue(NamedEvent("quorrel_ios_test_double"), 1.5, std::nullopt, std::nullopt, std::nullopt,
                             here);
    backEnd.trackStringValue(NamedEvent("quorrel_ios_test_string"), "s", std::nullopt, std::nullopt, EventProperties{},
                             here);
    // Tracked events pass through the service queue, so it is drained before the flush; otherwise
    // the flush could run ahead of them.
    h.drainServiceQueue();
    Statsig::flush();
    ASSERT_TRUE(h.pumpUntil([&] { return h.server.events().size() >= 3; }));
    EXPECT_THAT(h.server.eventNames(),
                ElementsAre("quorrel_ios_test_first", "quorrel_ios_test_double", "quorrel_ios_test_string"));
    const auto first = nlohmann::json::parse(h.server.events()[0]);
    EXPECT_EQ(first["metadata"]["n"], "1");
    EXPECT_EQ(nlohmann::json::parse(h.server.events()[1])["value"], 1.5);
    const auto third = nlohmann::json::parse(h.server.events()[2]);
    EXPECT_EQ(third["value"], "s");
    // Empty properties arrive as an empty object, not as null or a missing field.
    EXPECT_EQ(third["metadata"], nlohmann::json::object());
}

}  // namespace statsig_analytics_service_tests
