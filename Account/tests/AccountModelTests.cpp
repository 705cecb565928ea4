/*
 * Checks how response entries become Account and AccountSubscription values, what those values
 * answer about plans and access, how they are coded as JSON, and how feature names lead to flag
 * keys. Entries are built from just the fields that matter to a case. Questions that depend on
 * time take an explicit date, so the results don't change with the real clock. The coding test
 * looks at the encoded text through a separate JSON parser, which pins the stored form as well as
 * the round trip.
 */
#include "AccountTestSupport.h"
#include "nvk/Account.h"
#include "nvk/AccountFeatureFlagKey.h"
#include "nvk/CodingError.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"

#include <gtest/gtest.h>
#include "nvk/JSON.h"

#include <chrono>

namespace nvk {
namespace account_model_tests {

using account_test_support::entry;
using account_test_support::EntryFields;
using Plan = AccountSubscription::Plan;
using Origin = AccountSubscription::PurchaseOrigin;

// Lets a test put "now" and an expiration on one scale of plain seconds.
Date at(double seconds) { return Date(std::chrono::duration<double>(seconds)); }

TEST(AccountSubscriptionTests, EntitlementPlansAndPlatformsMapAsTheAppKnowsThem) {
    // Names have to be matched whole, not by the words in them: "quorrelpro" gives pro, but
    // "quorrelproplan" and "quorrelprofreeplan" give plus.
    const std::pair<const char*, Plan> plans[] = {
        {"quorrelguestplan", Plan::unknown},
        {"quorrelfreeplan", Plan::unknown},
        {"quorrelgoplan", Plan::go},
        {"quorrelplusplan", Plan::plus},
        {"quorrelpro", Plan::pro},
        {"quorrelplusfreeplan", Plan::plus},
        {"quorrelprofreeplan_with_expiration", Plan::pro},
        {"quorrelplusfreeplan_with_expiration", Plan::plus},
        {"quorrelfreeworkspaceplan", Plan::unknown},
        {"quorrelteamplan", Plan::unknown},
        {"quorrelbusiness_seat_usage", Plan::unknown},
        {"quorrelk12plan", Plan::unknown},
        {"something-new", Plan::unknown},
        {"quorrelproplan", Plan::plus},
        {"quorrelprofreeplan", Plan::plus},
    };
    for (const auto& [wire, plan] : plans) {
        const auto subscription = AccountSubscription::make(
            entry({.id = "ws", .hasActiveSubscription = true, .subscriptionPlan = wire}));
        // An unrecognized plan name still gives a subscription, with the plan unknown. The
        // assertion also protects the dereference that follows.
        ASSERT_TRUE(subscription) << wire;
        EXPECT_EQ(subscription->plan, plan) << wire;
    }
    // Gratis, not purchased and unrecognized origins all end up as other, so these three can't be
    // told apart after conversion.
    const std::pair<const char*, Origin> origins[] = {
        {"quorrel_mobile_ios", Origin::iOSChat},
        {"lirn_mobile_ios", Origin::iOSLirn},
        {"quorrel_mobile_ios_web_view", Origin::iOSChatWebView},
        {"quorrel_web", Origin::web},
        {"quorrel_gratis_recepient", Origin::other},
        {"quorrel_not_purchased", Origin::other},
        {"somewhere", Origin::other},
    };
    for (const auto& [wire, origin] : origins) {
        const auto subscription = AccountSubscription::make(
            entry({.id = "ws", .hasActiveSubscription = true, .purchaseOrigin = wire, .willRenew = true}));
        ASSERT_TRUE(subscription) << wire;
        EXPECT_EQ(subscription->purchaseOrigin, origin) << wire;
        EXPECT_TRUE(subscription->willRenew);
    }
    // No active subscription: none, whatever the last subscription says.
    EXPECT_FALSE(AccountSubscription::make(entry({.id = "ws", .hasActiveSubscription = false, .willRenew = true})));
}

TEST(AccountSubscriptionTests, ASubscriptionIsActiveStrictlyBeforeItsExpiration) {
    const AccountSubscription open{Plan::plus, Origin::web, std::nullopt, true, std::nullopt};
    const AccountSubscription ending{Plan::plus, Origin::web, at(100), true, std::nullopt};
    // Without an expiration the subscription stays active however late the date is.
    EXPECT_TRUE(open.isActive(at(1e12)));
    EXPECT_TRUE(ending.isActive(at(99.5)));
    // The limit itself is already too late: 99.5 is before 100, but 100 is not.
    EXPECT_FALSE(ending.isActive(at(100)));
}

TEST(AccountTests, AnEntryConvertsWithItsRoleKeptAndABadPictureLeftOut) {
    // The plan type "brand_new" is unknown and still keeps its text, so a new plan name doesn't
    // make the conversion fail.
    const auto owner = Account::make(entry({.id = "ws1", .structure = "personal", .role = "account-owner",
                                            .planType = "brand_new", .pictureURL = "https://example.com/p.png"}));
    EXPECT_EQ(owner.workspaceID.rawValue(), "ws1");
    EXPECT_TRUE(owner.isPersonal());
    EXPECT_EQ(owner.userRole.knownValue(), AccountKnownUserRole::accountOwner);
    EXPECT_EQ(owner.planType.rawValue(), "brand_new");
    ASSERT_TRUE(owner.profilePictureURL);
    EXPECT_EQ(owner.profilePictureURL->absoluteString(), "https://example.com/p.png");

    // Neither the unknown role nor the unusable picture text stops the conversion: the role keeps
    // its raw text and the picture is simply absent.
    const auto guest = Account::make(entry({.id = "ws2", .role = "guest-reader", .pictureURL = "no url at all"}));
    EXPECT_FALSE(guest.userRole.isKnown());
    EXPECT_EQ(guest.userRole.rawValue(), "guest-reader");
    EXPECT_FALSE(guest.profilePictureURL);

    // The known role codes as its case name, the unknown one as its text.
    EXPECT_EQ(nlohmann::json::parse(JSONEncoder().encode(owner))["userRole"], "accountOwner");
    EXPECT_EQ(nlohmann::json::parse(JSONEncoder().encode(guest))["userRole"], "guest-reader");
}

TEST(AccountTests, PlanPredicatesAndPaidAccess) {
    struct Row {
        const char* planType;
        // The three answers are independent, so none can be derived from another: "k12" is both
        // free and an organization plan, while "other" is none of the three.
        bool paid, free, organization;
    };
    const Row rows[] = {
        {"guest", false, true, false},   {"free", false, true, false},      {"go", true, false, false},
        {"plus", true, false, false},    {"pro", true, false, false},       {"free_workspace", false, true, false},
        {"team", true, false, true},     {"enterprise", true, false, true}, {"business", true, false, true},
        {"hc", true, false, true},       {"edu", true, false, true},        {"education", true, false, true},
        {"k12", false, true, true},      {"other", false, false, false},
    };
    for (const auto& row : rows) {
        const auto account = Account::make(entry({.id = "ws", .planType = row.planType}));
        EXPECT_EQ(isPaidPlan(account.planType), row.paid) << row.planType;
        EXPECT_EQ(isFreePlan(account.planType), row.free) << row.planType;
        EXPECT_EQ(isOrganizationPlan(account.planType), row.organization) << row.planType;
    }

    // With now at 1000, an expiration of 10 has passed and one of 5000 is still ahead.
    const Date now = at(1000);
    // The defaults describe an owner in a workspace, so a failing case below can change a single
    // condition.
    auto account = [&](const char* planType, std::optional<double> expiresAt, const char* role = "account-owner",
                       const char* structure = "workspace") {
        return Account::make(entry({.id = "ws", .structure = structure, .role = role, .planType = planType,
                                    .hasActiveSubscription = true, .expiresAt = expiresAt}));
    };
    // A paid plan type is enough even after the subscription expired. A free plan needs a running
    // subscription: 10 fails and 5000 passes.
    EXPECT_TRUE(account("team", 10).hasPaidAccess(now));
    EXPECT_FALSE(account("free", 10).hasPaidAccess(now));
    EXPECT_TRUE(account("free", 5000).hasPaidAccess(now));

    EXPECT_TRUE(account("team", 5000).ownsActiveTeamOrBusinessWorkspace(now));
    // No expiration counts as still running here too.
    EXPECT_TRUE(account("business", std::nullopt).ownsActiveTeamOrBusinessWorkspace(now));
    // From here each case breaks one condition: the role, the plan type, the structure and finally
    // the expiration. The last one differs from hasPaidAccess, where the same expired team account
    // passes.
    EXPECT_FALSE(account("team", 5000, "account-admin").ownsActiveTeamOrBusinessWorkspace(now));
    EXPECT_FALSE(account("enterprise", 5000).ownsActiveTeamOrBusinessWorkspace(now));
    EXPECT_FALSE(account("team", 5000, "account-owner", "personal").ownsActiveTeamOrBusinessWorkspace(now));
    EXPECT_FALSE(account("team", 10).ownsActiveTeamOrBusinessWorkspace(now));
}

TEST(AccountTests, CodedFormsRoundTripAndRefuseMalformedCases) {
    // The half second in the expiration makes the round trip show that fractions survive coding.
    const auto account = Account::make(entry({.id = "ws1", .role = "standard-user", .planType = "plus",
                                              .hasActiveSubscription = true, .subscriptionPlan = "quorrelplusplan",
                                              .expiresAt = 1700000000.5}));
    const std::string coded = JSONEncoder().encode(account);
    EXPECT_EQ(JSONDecoder().decode<Account>(coded), account);
    const auto json = nlohmann::json::parse(coded);
    // A plan or origin is coded as an object whose single key is the case name, with an empty
    // object as its value.
    EXPECT_EQ(json["subscription"]["plan"], nlohmann::json::parse(R"({"plus":{}})"));
    EXPECT_EQ(json["subscription"]["purchaseOrigin"], nlohmann::json::parse(R"({"web":{}})"));

    // Absent optionals are left out, never null.
    const auto bare = nlohmann::json::parse(JSONEncoder().encode(Account::make(entry({.id = "ws2"}))));
    for (const char* key : {"subscription", "name", "profilePictureURL", "eligiblePromotionalCampaigns", "userID"}) {
        EXPECT_FALSE(bare.contains(key)) << key;
    }
    for (const auto& [key, value] : bare.items()) EXPECT_FALSE(value.is_null()) << key;

    struct Row {
        const char* plan;
        std::string outcome;
    };
    // Only keys that are known case names are counted. "note" is ignored, which leaves one; "plus"
    // with "pro" makes two and "platinum" makes none, and both of those fail with the same
    // message.
    const Row rows[] = {
        {R"({"plus":{},"note":1})", "plus"},
        {R"({"plus":{},"pro":{}})", "Invalid number of keys found, expected one."},
        {R"({"platinum":{}})", "Invalid number of keys found, expected one."},
    };
    for (const auto& row : rows) {
        // The rest of the subscription is valid, so an error can only come from the plan.
        const std::string subscription = std::string(R"({"plan":)") + row.plan +
                                         R"(,"purchaseOrigin":{"web":{}},"willRenew":false})";
        try {
            const auto decoded = JSONDecoder().decode<AccountSubscription>(subscription);
            // Reached when decoding succeeds, so this comparison fails for a row that expected an
            // error.
            EXPECT_EQ(row.outcome, "plus");
            EXPECT_EQ(decoded.plan, Plan::plus);
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.context().debugDescription, row.outcome) << row.plan;
        }
    }
    // Changes one field of a valid account. Unlike the role and the plan type, the structure has
    // no fallback for unknown text, so decoding throws.
    auto withStructure = json;
    withStructure["structure"] = "team";
    EXPECT_THROW(JSONDecoder().decode<Account>(withStructure.dump()), DecodingError);
}

TEST(AccountFeatureFlagKeyTests, KeysAreTheCaseNamesAndFollowTheStatusFeaturesByName) {
    // The size and both ends pin the list, so adding a key means updating these numbers and names.
    EXPECT_EQ(allAccountFeatureFlagKeys.size(), 14U);
    EXPECT_EQ(allAccountFeatureFlagKeys.front(), AccountFeatureFlagKey::appPairing);
    EXPECT_EQ(allAccountFeatureFlagKeys.back(), AccountFeatureFlagKey::veskAvailable);
    // Each key must be found again from its own raw value.
    for (const auto key : allAccountFeatureFlagKeys) EXPECT_EQ(accountFeatureFlagKey(rawValue(key)), key);
    EXPECT_EQ(accountFeatureFlagKey("memoryAvailable"), AccountFeatureFlagKey::memoryAvailable);
    // The lookup takes exact case names only; a name in the response's spelling or with a
    // different capital finds nothing.
    EXPECT_EQ(accountFeatureFlagKey("torvanel_available"), std::nullopt);
    EXPECT_EQ(accountFeatureFlagKey("MemoryAvailable"), std::nullopt);
    EXPECT_EQ(flagKeyString(AccountFeatureFlagKey::voiceAvailable), "voiceAvailable");

    // The entry already holds the features translated to case names: "torvanel_available" becomes
    // memoryAvailable and "molbin_available" becomes voiceAvailable. "brand_new" has no key but
    // keeps its place, so there are still three and the positions match the input.
    const auto info = entry({.id = "ws", .features = std::vector<std::string>{"molbin_available", "brand_new", "torvanel_available"}});
    ASSERT_EQ(info.features->size(), 3U);
    EXPECT_EQ(accountFeatureFlagKey((*info.features)[2]), AccountFeatureFlagKey::memoryAvailable);
    EXPECT_EQ(accountFeatureFlagKey((*info.features)[0]), AccountFeatureFlagKey::voiceAvailable);
    EXPECT_EQ(accountFeatureFlagKey((*info.features)[1]), std::nullopt);
}

}  // namespace account_model_tests
}  // namespace nvk
