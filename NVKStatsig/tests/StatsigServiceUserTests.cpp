/*
 * Checks how a user's fields become the paid flag, the attributes handed to the statistics client,
 * and the entries kept in user defaults. The tests share no state: the first builds users from
 * plan texts, the second converts a full user and an absent one at a fixed time, and the third
 * writes to a suite and reads it back. Within that third test the order of steps matters, since
 * each load sees what the earlier writes left in the same suite.
 */
#include "nvk/StatsigServiceUser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace statsig_service_user_tests {

using namespace nvk;
using Plan = StatsigServiceUser::PlanType;

// Passes a plan and no paid flag, so the flag read back from the result can only have been derived
// from the plan by the constructor.
StatsigServiceUser userWith(std::optional<Plan> plan) {
    return StatsigServiceUser("u1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, plan,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

TEST(StatsigServiceUserTest, PlanTypesFromTextAndWhetherTheyArePaid) {
    struct Case {
        const char* text;
        Plan::Case planCase;
        bool paid;
    };
    // Matching is exact on case: "Plus" becomes the unknown case, although a plus case exists. A
    // recognised plan need not be a paid one, as k12 and free_workspace show.
    const std::vector<Case> cases{{"hc", Plan::Case::healthcare, true},  {"go", Plan::Case::go, true},
                                  {"k12", Plan::Case::k12, false},       {"free_workspace", Plan::Case::freeWorkspace, false},
                                  {"Plus", Plan::Case::unknown, false},  {"", Plan::Case::unknown, false}};
    for (const auto& c : cases) {
        const auto plan = Plan::fromRawValue(c.text);
        EXPECT_EQ(plan.planCase(), c.planCase) << c.text;
        EXPECT_EQ(plan.isPaidUser(), c.paid) << c.text;
        // The raw text survives even when the case is unknown, so "Plus" comes back as "Plus" and
        // a plan name this build does not know is not lost.
        EXPECT_EQ(plan.rawValue(), c.text);
        EXPECT_EQ(userWith(plan).isPaidUser, c.paid);
    }
    // The flag has three states: without a plan it stays empty, which is not the same as false.
    EXPECT_EQ(userWith(std::nullopt).isPaidUser, std::nullopt);
}

TEST(StatsigServiceUserTest, ClientUserCarriesBuildFactsUserFieldsAndThePrivateEmail) {
    // The current time is passed in, so the age computed from the creation date does not depend on
    // when the test runs.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'000'000));
    StatsigServiceUser user("u1", "", "", std::map<std::string, std::string>{{"x", "1"}}, "me@norvik.com", "",
                            Plan(Plan::Case::plus), true, 4, "grace", "SE", now + std::chrono::seconds(10));
    const auto client = makeStatsigUser(user, now);
    EXPECT_EQ(client.userID, "u1");
    // The address must appear among the private attributes only; the client's ordinary email field
    // stays empty.
    EXPECT_FALSE(client.email.has_value());
    EXPECT_EQ(client.privateAttributes.at("email"), StatsigUser::CustomValue(std::string("me@norvik.com")));
    EXPECT_EQ(client.customIDs.at("workspace_id"), "");
    // The user's own custom identifiers are merged with the workspace identifier into one map.
    EXPECT_EQ(client.customIDs.at("x"), "1");
    const auto& custom = client.custom;
    EXPECT_EQ(custom.at("client_type"), StatsigUser::CustomValue(std::string("ios")));
    EXPECT_EQ(custom.at("apple_platform"), StatsigUser::CustomValue(std::string("macOS")));
    EXPECT_EQ(custom.at("workspace_id"), StatsigUser::CustomValue(std::string("")));
    EXPECT_FALSE(custom.contains("organization_id"));
    EXPECT_FALSE(custom.contains("email_domain_type"));
    EXPECT_EQ(custom.at("has_paid_plan"), StatsigUser::CustomValue(true));
    // The count goes in as the integer 4 and comes out as a floating-point custom value.
    EXPECT_EQ(custom.at("total_accounts"), StatsigUser::CustomValue(4.0));
    EXPECT_EQ(custom.at("is_norvik_internal"), StatsigUser::CustomValue(true));
    EXPECT_EQ(custom.at("auth_status"), StatsigUser::CustomValue(std::string("logged_in")));
    // The account is created 10 seconds after now, so the plain difference would be -10; a
    // negative age is raised to 0.
    EXPECT_EQ(custom.at("seconds_since_user_creation"), StatsigUser::CustomValue(0.0));
    EXPECT_EQ(custom.at("plan_type"), StatsigUser::CustomValue(std::string("plus")));

    const auto nobody = makeStatsigUser(std::nullopt, now);
    EXPECT_FALSE(nobody.userID.has_value());
    EXPECT_EQ(nobody.custom.at("auth_status"), StatsigUser::CustomValue(std::string("logged_out")));
    // With no user the internal flag is still written, as false, whereas the paid-plan entry is
    // left out altogether.
    EXPECT_EQ(nobody.custom.at("is_norvik_internal"), StatsigUser::CustomValue(false));
    EXPECT_FALSE(nobody.custom.contains("has_paid_plan"));
    EXPECT_TRUE(nobody.customIDs.empty());
    EXPECT_TRUE(nobody.privateAttributes.empty());
}

TEST(StatsigServiceUserTest, PersistedFormKeepsWhatItWritesAndReadsOlderKeys) {
    auto suite = UserDefaults::make("com.norvik.chat.StatsigService", std::nullopt);
    // An empty suite still yields a user: the identifier is missing, but the flags read as false
    // and the count as 0 instead of being empty.
    const auto fresh = loadStoredServiceUser(suite);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->id.has_value());
    EXPECT_EQ(fresh->isPaidUser, false);
    EXPECT_EQ(fresh->totalAccounts, 0);
    EXPECT_EQ(fresh->hasAnyPaidPlanAccount, false);

    suite->set(PropertyList(true), "isPaidUser");
    EXPECT_EQ(loadStoredServiceUser(suite)->isPaidUser, true);  // the older flag without a plan

    StatsigServiceUser user("u1", "a1", "o1", std::map<std::string, std::string>{{"x", "1"}}, "e@x.com", "work",
                            Plan(Plan::Case::k12), true, 3, "g", "SE", std::nullopt);
    storeServiceUser(user, suite);
    // The second store differs from the first only in lacking a country code, which shows what a
    // store does with a missing value.
    user.storefrontCountryCode.reset();
    storeServiceUser(user, suite);
    const auto loaded = loadStoredServiceUser(suite);
    EXPECT_EQ(loaded->id, "u1");
    EXPECT_EQ(loaded->email, "e@x.com");
    EXPECT_EQ(loaded->planType, Plan(Plan::Case::k12));
    // The suite held a true paid flag from the step above; storing the unpaid k12 plan makes the
    // loaded flag false.
    EXPECT_EQ(loaded->isPaidUser, false);
    EXPECT_EQ(loaded->storefrontCountryCode, "SE");  // a missing country code keeps the stored one
    // The domain type "work", the custom identifiers and the count of 3 were all set on the stored
    // user, yet do not come back: they are not part of the persisted form.
    EXPECT_FALSE(loaded->emailDomainType.has_value());
    EXPECT_FALSE(loaded->customIDs.has_value());
    EXPECT_EQ(loaded->totalAccounts, 0);
    removeStoredServiceUser(suite);
    // Removal leaves no key behind, including the older paid flag that the test wrote by hand.
    EXPECT_EQ(suite->dictionaryRepresentation().size(), 0u);
    EXPECT_FALSE(loadStoredServiceUser(nullptr).has_value());
}

}  // namespace statsig_service_user_tests
