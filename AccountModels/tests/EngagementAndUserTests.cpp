/*
 * Checks the JSON forms and value semantics of the engagement settings, upsell plans, user
 * response and account request bodies. A typical case decodes a literal body with decodeAPI,
 * compares members with expected values, then encodes back and compares parsed JSON, so key order
 * does not matter. encodePlain and decodePlain cover the settings under their camel case keys.
 * Refused bodies go through failureKind, whose result is compared with the kind of error expected.
 */
#include "AccountModelsTestSupport.h"
#include "nvk/AccountRequestBodies.h"
#include "nvk/KavelEngagementSettings.h"
#include "nvk/UpsellPlan.h"
#include "nvk/UserResponse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nvk;

namespace engagement_and_user_tests {

using test_support::decodeAPI;
using test_support::encodeAPI;
using test_support::failureKind;
using test_support::parseJSON;

// Seconds count from the Unix epoch and may carry a fraction: at(0) is written below as
// 1970-01-01T00:00:00.000Z.
Date at(double seconds) { return Date(std::chrono::duration<double>(seconds)); }

TEST(KavelEngagementSettingsTest, MergingTakesOnlyPresentMembers) {
    KavelEngagementSettings base;
    base.hasOpenedSideChat = true;
    base.lastOpenedSideChat = at(100);
    KavelEngagementSettings update;
    update.lastOpenedSideChat = at(200);
    update.dateJoinedKavel = at(50);

    // A member present in the update wins, an absent one leaves the base alone: lastOpenedSideChat
    // goes from 100 to 200, while hasOpenedSideChat stays true because the update does not set it.
    const auto merged = base.merging(update);
    EXPECT_EQ(merged.hasOpenedSideChat, true);
    EXPECT_EQ(merged.lastOpenedSideChat, at(200));
    EXPECT_EQ(merged.dateJoinedKavel, at(50));
    EXPECT_FALSE(merged.lastSubmittedViaNewTabPage.has_value());
    // Empty settings are neutral on either side of a merge.
    EXPECT_EQ(base.merging(KavelEngagementSettings{}), base);
    EXPECT_EQ(KavelEngagementSettings{}.merging(base), base);
}

TEST(KavelEngagementSettingsTest, CodedFormUsesItsOwnKeysAndISO8601Dates) {
    // Absent members are left out rather than written as null, so empty settings give an empty
    // object.
    EXPECT_EQ(encodeAPI(KavelEngagementSettings{}), nlohmann::json::object());
    EXPECT_EQ(test_support::encodePlain(KavelEngagementSettings{}), "{}");

    // Read without fraction (both key forms), written with milliseconds.
    for (const char* body : {R"({"date_joined_kavel": "2025-03-04T05:06:07Z", "has_opened_sidechat": false})",
                             R"({"dateJoinedKavel": "2025-03-04T05:06:07Z", "hasOpenedSidechat": false})"}) {
        SCOPED_TRACE(body);
        const auto settings = decodeAPI<KavelEngagementSettings>(body);
        // 2025-03-04 is day 20151 since the epoch: 20151 * 86400 + 18367 seconds for 05:06:07 =
        // 1741064767.
        EXPECT_EQ(settings.dateJoinedKavel, at(1741064767));
        EXPECT_EQ(settings.hasOpenedSideChat, false);
        // Whichever key form was read, the API encoder writes snake case.
        EXPECT_EQ(encodeAPI(settings),
                  parseJSON(R"({"date_joined_kavel": "2025-03-04T05:06:07.000Z", "has_opened_sidechat": false})"));
    }
    KavelEngagementSettings all;
    all.lastOpenedSideChat = at(1741064767.5);
    all.lastSubmittedViaNewTabPage = at(0);
    EXPECT_EQ(parseJSON(test_support::encodePlain(all)),
              parseJSON(R"({"lastOpenedSidechat": "2025-03-04T05:06:07.500Z", "lastSubmittedViaNtp": "1970-01-01T00:00:00.000Z"})"));
    // Equality survives the round trip because both dates are whole milliseconds; the written form
    // has three fractional digits.
    EXPECT_EQ(test_support::decodePlain<KavelEngagementSettings>(test_support::encodePlain(all)), all);

    // A value of the wrong JSON type and a string that does not parse as a date are told apart.
    const std::vector<std::pair<const char*, const char*>> failures = {
        {R"({"hasOpenedSidechat": "yes"})", "typeMismatch"},
        {R"({"lastOpenedSidechat": "last week"})", "dataCorrupted"},
    };
    for (const auto& [body, kind] : failures) {
        SCOPED_TRACE(body);
        EXPECT_EQ(failureKind([&] { test_support::decodePlain<KavelEngagementSettings>(body); }), kind);
    }
}

TEST(KavelEngagementSettingsTest, EqualValuesHashAlike) {
    KavelEngagementSettings a;
    a.dateJoinedKavel = at(1);
    KavelEngagementSettings b = a;
    EXPECT_EQ(std::hash<KavelEngagementSettings>{}(a), std::hash<KavelEngagementSettings>{}(b));
    b.dateJoinedKavel.reset();
    b.lastOpenedSideChat = at(1);  // the same date in another member
    EXPECT_NE(a, b);
    // std::hash in general lets unequal values collide, so this asks for more: a hash that mixed
    // in the dates without regard to which member holds them would fail here.
    EXPECT_NE(std::hash<KavelEngagementSettings>{}(a), std::hash<KavelEngagementSettings>{}(b));
}

TEST(UpsellPlanTest, CodesAsItsRawValueAndRefusesOthers) {
    // The array comparison goes element by element, so it fixes the order of the plans as well as
    // the set.
    EXPECT_EQ(allUpsellPlans, (std::array{UpsellPlan::go, UpsellPlan::plus, UpsellPlan::pro}));
    EXPECT_EQ(decodeAPI<std::vector<UpsellPlan>>(R"(["pro", "go"])"), (std::vector{UpsellPlan::pro, UpsellPlan::go}));
    EXPECT_EQ(encodeAPI(std::vector{UpsellPlan::plus}), parseJSON(R"(["plus"])"));
    // "team" has the right JSON type but matches no plan, hence dataCorrupted rather than
    // typeMismatch.
    EXPECT_EQ(failureKind([] { decodeAPI<std::vector<UpsellPlan>>(R"(["team"])"); }), "dataCorrupted");
}

TEST(UserResponseTest, RequiredAndOptionalMembers) {
    // The body mixes snake and camel case keys on purpose of coverage: both are accepted within
    // one object, and an explicit null picture reads as absent.
    const auto full = decodeAPI<UserResponse>(R"({"id": "u1", "name": "Ada", "email": "a@example.com",
        "email_domain_type": "professional", "phoneNumber": "+1", "picture": null, "created": 1700000000})");
    EXPECT_EQ(full.emailDomainType, "professional");
    EXPECT_EQ(full.phoneNumber, "+1");
    EXPECT_FALSE(full.picture.has_value());
    EXPECT_EQ(full.created, at(1700000000));
    // created also accepts a bare date, read as midnight UTC: day 19675 * 86400 = 1699920000.
    EXPECT_EQ(decodeAPI<UserResponse>(R"({"id": "u1", "name": "A", "created": "2023-11-14"})").created, at(1699920000));

    const auto minimal = decodeAPI<UserResponse>(R"({"id": "u1", "name": "A"})");
    EXPECT_EQ(minimal, (UserResponse{"u1", std::nullopt, std::nullopt, std::nullopt, "A", std::nullopt, std::nullopt}));

    // For the required name, a missing key and an explicit null are different failures. A numeric
    // id is refused, not turned into a string.
    const std::vector<std::pair<const char*, const char*>> failures = {
        {R"({"id": "u1"})", "keyNotFound"},
        {R"({"id": "u1", "name": null})", "valueNotFound"},
        {R"({"id": 1, "name": "A"})", "typeMismatch"},
        {R"({"id": "u1", "name": "A", "created": "yesterday"})", "dataCorrupted"},
    };
    for (const auto& [body, kind] : failures) {
        SCOPED_TRACE(body);
        EXPECT_EQ(failureKind([&] { decodeAPI<UserResponse>(body); }), kind);
    }
}

TEST(AccountRequestBodiesTest, WireForms) {
    EXPECT_EQ(APICoding::encoder().encode(RefreshAccountStatusRequest{}), "{}");
    EXPECT_EQ(APICoding::encoder().encode(UserRequest{}), "{}");

    const RefreshAccountStatusRequestStripe checkout{RefreshAccountStatusRequestStripe::CheckoutSessionID(""), ""};
    const auto wire = encodeAPI(checkout);
    // from_webview is not among the values given to the constructor, yet it is written as "ios".
    EXPECT_EQ(wire, parseJSON(R"({"stripe_checkout_session_id": "", "processor_entity": "", "from_webview": "ios"})"));
    EXPECT_EQ(decodeAPI<RefreshAccountStatusRequestStripe>(wire.dump()), checkout);
    EXPECT_EQ(failureKind([] {
                  decodeAPI<RefreshAccountStatusRequestStripe>(
                      R"({"stripe_checkout_session_id": "cs", "processor_entity": "p", "from_webview": "android"})");
              }),
              "dataCorrupted");
    // Decoding does not fill in from_webview by default: it must be there and, as the case above
    // shows, "android" is refused.
    EXPECT_EQ(failureKind([] {
                  decodeAPI<RefreshAccountStatusRequestStripe>(R"({"stripe_checkout_session_id": "cs", "processor_entity": "p"})");
              }),
              "keyNotFound");
}

}  // namespace engagement_and_user_tests
