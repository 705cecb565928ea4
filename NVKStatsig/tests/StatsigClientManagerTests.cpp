/*
 * Checks how Statsig clients are shared and told apart. A scope pairs a user with a key taken from
 * the account ID, the manager hands out one client per key, and each client builds a cache key
 * from its scope and user. The tests follow that path from scope to cache key, and check
 * separately that a store can be emptied.
 */
#include "nvk/StatsigClientManager.h"

#include "StatsigTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

namespace statsig_client_manager_tests {

using namespace nvk;
using test_support::StatsigHarness;
using ::testing::ElementsAre;

// Only the two IDs matter to scopes and cache keys here; the other fields stay unset.
StatsigServiceUser user(std::optional<std::string> id, std::optional<std::string> accountID) {
    return StatsigServiceUser(std::move(id), std::move(accountID), std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt);
}

TEST(StatsigClientManagerTest, OneClientPerKeyAndTheCallbackRunsOnce) {
    StatsigHarness h;
    StatsigClientConfiguration::useURLSession(h.session);
    h.server.setGate("ios_account_gate", true);
    StatsigClientManager manager;
    std::atomic<int> firstCalls{0};
    std::atomic<int> secondCalls{0};
    auto first = manager.client(StatsigClientScope(user("u", "acct")), [&](const auto&) { ++firstCalls; });
    // Same account, different user: the existing client comes back, still with user "u" as the
    // cache key below shows, and this callback is not called.
    auto second = manager.client(StatsigClientScope(user("other", "acct")), [&](const auto&) { ++secondCalls; });
    EXPECT_EQ(first, second);
    ASSERT_TRUE(h.pumpUntil([&] { return firstCalls.load() == 1; }));
    // Gives a late or repeated callback the chance to run before the counts are checked again.
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(firstCalls.load(), 1);
    EXPECT_EQ(secondCalls.load(), 0);
    EXPECT_TRUE(first->checkGate("ios_account_gate"));
    // Each ID is preceded by its length: "acct" has 4 characters and "u" has 1. A missing user ID
    // is a bare "-", as in the logged-out key below.
    EXPECT_EQ(first->client()->cacheKey(first->client()->currentUser()),
              std::string(StatsigHarness::kSDKKey) + ":4:acct:1:u");
    auto loggedOut = manager.client(StatsigClientScope(user(std::nullopt, std::nullopt)));
    EXPECT_NE(loggedOut, first);
    EXPECT_EQ(loggedOut->client()->cacheKey(loggedOut->client()->currentUser()),
              std::string(StatsigHarness::kSDKKey) + ":10:logged_out:-");

    // Scopes and users whose IDs join alike still get keys of their own.
    const auto keyOf = [&h](std::optional<std::string> userID, const std::string& scope) {
        // The callback holds a reference to this local, so the helper waits for the callback
        // before it returns.
        std::atomic<bool> started{false};
        auto service = StatsigClientService::make(user(std::move(userID), scope), scope,
                                                  [&started](const auto&) { started = true; });
        EXPECT_TRUE(h.pumpUntil([&] { return started.load(); }));
        MainExecutor::shared().runUntilIdle();
        return service->client()->cacheKey(service->client()->currentUser());
    };
    // Joined with "::", both pairs would read a::b::c. The lengths keep them apart: 4:a::b:1:c
    // against 1:a:4:b::c.
    EXPECT_NE(keyOf("c", "a::b"), keyOf("b::c", "a"));
    EXPECT_NE(keyOf(std::nullopt, "s"), keyOf("unknown_user", "s"));
}

TEST(StatsigClientManagerTest, ScopesFollowTheAccountIDAndReportMisuse) {
    StatsigHarness h;
    const auto withAccount = user("u", "a");
    const auto withoutAccount = user("u", std::nullopt);
    // The plain constructor picks the key from the account ID without complaint. The named forms
    // further down report a mismatch but still return a usable scope, which is why the list of
    // assertions is checked as empty before they are called.
    EXPECT_EQ(StatsigClientScope(withoutAccount).key, StatsigClientKey::loggedOut());
    EXPECT_EQ(StatsigClientScope(withoutAccount).serviceUser, withoutAccount);
    EXPECT_EQ(StatsigClientScope(withAccount).key, StatsigClientKey::accountID("a"));
    EXPECT_TRUE(h.messages("assertion").empty());
    const auto loggedOut = StatsigClientScope::loggedOut(withAccount);
    EXPECT_EQ(loggedOut.key, StatsigClientKey::loggedOut());
    EXPECT_EQ(loggedOut.serviceUser, withAccount);
    EXPECT_EQ(StatsigClientScope::account(withoutAccount).key, StatsigClientKey::loggedOut());
    EXPECT_THAT(h.messages("assertion"), ElementsAre("Logged-out Statsig clients should not have an account ID.",
                                                     "Account-scoped Statsig clients require an account ID."));
    // An empty account ID is still an account, not the logged-out scope.
    EXPECT_NE(StatsigClientKey::loggedOut(), StatsigClientKey::accountID(""));
    EXPECT_EQ(std::hash<StatsigClientKey>{}(StatsigClientKey::accountID("x")),
              std::hash<StatsigClientKey>{}(StatsigClientKey::accountID("x")));
}

TEST(StatsigClientManagerTest, RemoveAllValuesEmptiesTheStore) {
    auto defaults = UserDefaults::make("flags", std::nullopt);
    // Two value types, so that the removal is seen not to depend on the type.
    defaults->set(PropertyList("a"), "one");
    defaults->set(PropertyList(true), "two");
    removeAllValues(*defaults);
    EXPECT_EQ(defaults->dictionaryRepresentation().size(), 0u);
}

}  // namespace statsig_client_manager_tests
