/*
 * Checks how the account-scoped Statsig service marks its user and how it freezes gates. The
 * second test runs as one sequence against a fake server: freeze, drift, failed reload, successful
 * reload. Each step relies on the state left by the one before.
 */
#include "nvk/AccountStatsigFeatureFlagService.h"

#include "StatsigTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

namespace account_statsig_feature_flag_service_tests {

using namespace nvk;
using test_support::StatsigHarness;

TEST(AccountStatsigFeatureFlagServiceTest, MarksItsUserAsAccountScoped) {
    // The caller supplies "false" on purpose, to show that the account marker overrides an
    // existing entry.
    FeatureFlagUser user{.id = {"u"}, .accountID = "acct", .customIDs = std::map<std::string, std::string>{
                                                              {"is_for_account_scoped_client", "false"}}};
    EXPECT_EQ(accountScopedStatsigServiceUser(user)->customIDs,
              (std::map<std::string, std::string>{{"is_for_account_scoped_client", "true"}}));
    // With no custom IDs at all, the map has to be created for the marker.
    user.customIDs.reset();
    EXPECT_EQ(accountScopedStatsigServiceUser(user)->customIDs,
              (std::map<std::string, std::string>{{"is_for_account_scoped_client", "true"}}));
    EXPECT_FALSE(accountScopedStatsigServiceUser(std::nullopt).has_value());
}

TEST(AccountStatsigFeatureFlagServiceTest, FreezesGatesReportsDriftOnceAndThawsOnlyOnASuccessfulReload) {
    StatsigHarness h;
    // Set before the manager and service exist, so that their requests go to the harness.
    StatsigClientConfiguration::useURLSession(h.session);
    h.server.setGate("ios_account", true);
    StatsigClientManager manager;
    // Atomic because the callback may run on another thread than the test.
    std::atomic<bool> ready{false};
    AccountStatsigFeatureFlagService service("acct", FeatureFlagUser{.id = {"u"}, .accountID = "acct"}, manager,
                                             nullptr, [&](const auto&) { ready = true; });
    EXPECT_EQ(service.id(), "AccountStatsigFeatureFlags.acct");
    ASSERT_TRUE(h.pumpUntil([&] { return ready.load(); }));
    const StatsigFeatureFlag gate("ios_account");
    // This first read freezes the gate as true, which the rest of the test depends on.
    EXPECT_TRUE(service.isEnabled(gate));
    h.server.setGate("ios_account", false);
    // The load fetches the new false, yet the frozen true must survive it.
    h.run([&]() -> Async<void> { co_await service.loadFlags(); });
    // Three reads of a drifted gate must produce the single warning counted below.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(service.isEnabled(gate));
    std::vector<test_support::JournalEvent> warnings;
    for (const auto& event : h.journal->events("log")) {
        if (event.level == LogLevel::warn) warnings.push_back(event);
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "Non-dynamic account Statsig flag 'ios_account' returning stale value 'true'");
    EXPECT_EQ(warnings[0].attributes->at("ios.statsig.account_id"), LogAttributeValue("acct"));

    // Makes the next update fail, so the reload must leave the gate frozen.
    h.server.setInitializeFailureStatus(500);
    h.run([&]() -> Async<void> {
        std::vector<StatsigFeatureFlag> flags;
        flags.push_back(gate);
        co_await service.forceReload(std::move(flags));
    });
    EXPECT_TRUE(service.isEnabled(gate));  // a failed reload thaws nothing
    // Zero turns the failure off again, so the same reload now succeeds and the gate takes the
    // server's false.
    h.server.setInitializeFailureStatus(0);
    h.run([&]() -> Async<void> {
        std::vector<StatsigFeatureFlag> flags;
        flags.push_back(gate);
        co_await service.forceReload(std::move(flags));
    });
    EXPECT_FALSE(service.isEnabled(gate));
    EXPECT_THAT(h.messages("log"), ::testing::Contains("Failed to reload account Statsig flags"));
}

}  // namespace account_statsig_feature_flag_service_tests
