/*
 * Decodes account status JSON into AccountStatusResponse and encodes it back, checking both the
 * decoded values and the written form. Most tests take either the shared fixture or a small body
 * built by responseWithAccount, decode it with the API coder, read the account through onlyInfo or
 * a map lookup, and compare the re-encoded JSON. Other tests send the same value through the
 * property list coders and through a plain JSON coder, whose keys differ from the API's. Tables of
 * rows cover defaulted, unknown and malformed members, and each loop names its row with
 * SCOPED_TRACE so that a failure can be placed.
 */
#include "AccountModelsTestSupport.h"
#include "nvk/AccountStatusResponse.h"
#include "nvk/PropertyListCoders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace nvk;

namespace account_status_response_tests {

using test_support::decodeAPI;
using test_support::encodeAPI;
using test_support::failureKind;
using test_support::parseJSON;
using Account = AccountStatusResponseAccount;
using Plan = AccountStatusResponseEntitlementSubscriptionPlan;

// A response with one account "ws" whose account object holds
// accountMembers besides its id and structure (members given again win).
std::string responseWithAccount(const std::string& accountMembers, const std::string& infoMembers = "") {
    // These two members are the smallest account that decodes; a row that gives "structure" again
    // replaces the value here, while one that must lack it has to erase it afterwards, as
    // withoutStructure does.
    auto account = parseJSON(R"({"account_id": "ws", "structure": "personal"})");
    account.update(parseJSON(accountMembers));
    auto info = parseJSON(R"({
        "last_active_subscription": {"purchase_origin_platform": "quorrel_web", "will_renew": true},
        "entitlement": {"has_active_subscription": true, "subscription_plan": "quorrelplusplan"}})");
    // The update below is shallow: a given "entitlement" or "last_active_subscription" replaces
    // the whole object above instead of merging into it. Callers therefore repeat the required
    // members they want to keep, and a row can drop a required member simply by not repeating it.
    info["account"] = account;
    if (!infoMembers.empty()) info.update(parseJSON(infoMembers));
    // The JSON library reads a braced list of pairs with string first elements as an object and
    // other lists as arrays. So {{"ws", info}} becomes an object with one member, while {"ws"}
    // becomes the array ["ws"].
    nlohmann::json response = {{"accounts", {{"ws", info}}}, {"account_ordering", {"ws"}}};
    return response.dump();
}

// Returns a reference into the response, so a caller that passes a temporary must copy the result
// or finish with it in the same expression. A response without the id "ws" makes at() throw.
const AccountStatusResponseAccountInfo& onlyInfo(const AccountStatusResponse& response) {
    return response.accounts.at(WorkspaceID("ws"));
}

// The fixture must already be in the form the encoder writes, because the last check compares it
// with the re-encoded response. Both sides are parsed JSON, so spacing and member order don't
// matter, but a member that is added, dropped or renamed does.
TEST(AccountStatusResponseTest, GoldenResponseDecodesAndEncodesBackToTheSameWireForm) {
    const std::string text = test_support::fixture("status-response.json");
    const auto response = decodeAPI<AccountStatusResponse>(text);

    ASSERT_EQ(response.accounts.size(), 2u);
    // The ordering keeps the sent sequence and is not matched against the accounts: "ws-missing"
    // stays in the list although the map holds two other entries.
    EXPECT_EQ(response.accountOrdering,
              (std::vector<WorkspaceID>{WorkspaceID("ws-team"), WorkspaceID("ws-personal"), WorkspaceID("ws-missing")}));

    const auto& personal = response.accounts.at(WorkspaceID("ws-personal"));
    EXPECT_EQ(personal.account.workspaceId, WorkspaceID("ws-personal"));
    EXPECT_EQ(personal.account.accountUserRole.wrappedValue(), Account::KnownAccountUserRole::accountOwner);
    EXPECT_FALSE(personal.account.isDeactivated.isDefaultValue());
    EXPECT_EQ(personal.account.userSegmentationInfo->hasSeenPricingPage30Days, true);
    EXPECT_EQ(personal.lastActiveSubscription.purchaseOriginPlatform, AccountStatusResponsePlatform::iOSChat);
    // The half second shows that fractions survive decoding. A half is exact in binary floating
    // point, so the equality needs no tolerance.
    EXPECT_EQ(personal.entitlement.expiresAt, Date(std::chrono::duration<double>(1767225600.5)));
    // The list keeps order, repeats and unknown text: searchTool appears twice, and
    // "brand_new_feature" is held as its raw string between known values.
    const std::vector<AccountStatusResponseAccountInfo::Feature> features{
        KnownAccountStatusResponseFeature::voiceAvailable, KnownAccountStatusResponseFeature::searchTool,
        AccountStatusResponseAccountInfo::Feature("brand_new_feature"), KnownAccountStatusResponseFeature::searchTool};
    EXPECT_EQ(personal.features, features);
    // Plain string keys stay as sent.
    EXPECT_EQ(personal.eligiblePromoCampaigns->at("spring_sale").metadata->iosIntroOfferOverrideConfig->jwt, "a.b.c");

    const auto& team = response.accounts.at(WorkspaceID("ws-team"));
    EXPECT_TRUE(team.account.isDeactivated.isDefaultValue());
    EXPECT_TRUE(team.account.accountUserRole.isDefaultValue());
    // A defaulted role is the unknown case with empty text, so its value alone doesn't say that
    // the member was defaulted; the isDefaultValue mark does.
    EXPECT_EQ(team.account.accountUserRole.wrappedValue().unknownRawValue(), "");
    EXPECT_EQ(team.account.planType.wrappedValue(), Account::KnownPlanType::team);
    EXPECT_FALSE(team.features.has_value());

    EXPECT_EQ(encodeAPI(response), parseJSON(text));
}

// The binary form is decoded again to prove the round trip, while the XML form is used because its
// keys can be searched as text.
TEST(AccountStatusResponseTest, PropertyListCacheFormKeepsCodingKeysAndRoundTrips) {
    const auto response = decodeAPI<AccountStatusResponse>(test_support::fixture("status-response.json"));

    const std::string binary = PropertyListEncoder().encode(response);
    // rfind with position 0 can match just at the start of the string, which makes this a prefix
    // test for the binary property list header.
    ASSERT_EQ(binary.rfind("bplist00", 0), 0u);
    const auto back = PropertyListDecoder().decode<AccountStatusResponse>(binary);
    EXPECT_EQ(back, response);
    // The defaulted marks survive: the members stay unwritten.
    EXPECT_TRUE(back.accounts.at(WorkspaceID("ws-team")).account.accountUserRole.isDefaultValue());
    // The opposite case: a value that was really sent must not come back marked as defaulted, or
    // the next API encoding would drop it.
    EXPECT_FALSE(back.accounts.at(WorkspaceID("ws-personal")).account.isDeactivated.isDefaultValue());

    PropertyListEncoder xml;
    xml.outputFormat = PropertyList::Format::xml;
    const std::string text = xml.encode(response);
    // Members appear under their camel case coding keys, without the API's snake case conversion.
    // "spring_sale" is a map key and not a member name, so it keeps its underscore.
    for (const char* key : {"accountOrdering", "lastActiveSubscription", "hasSeenPricingPage30D", "accountId", "spring_sale"}) {
        EXPECT_NE(text.find(std::string("<key>") + key + "</key>"), std::string::npos) << key;
    }
    EXPECT_EQ(text.find("account_ordering"), std::string::npos);
    // The first and last positions agree when the text occurs no more than once; if the team
    // account's defaulted member were written too, they would differ.
    EXPECT_EQ(text.find("isDeactivated"), text.rfind("isDeactivated"));  // written for one account only
}

// One case of the account table: members are merged over the base account, check inspects the
// decoded account, and encoded is the JSON expected back. The encoded text need not equal the
// input, since nulls, fallbacks and alternative key spellings are normalised on the way.
struct AccountRow {
    const char* name;
    const char* members;  // over {"account_id": "ws", "structure": "personal"}
    std::function<void(const Account&)> check;
    const char* encoded;  // the account as the API encoder writes it back
};

TEST(AccountStatusResponseTest, AccountMembersDecodeAndEncodeBack) {
    // Both has_seen_pricing_page30_d and has_seen_pricing_page_30d reach the coding key
    // hasSeenPricingPage30D, which is also accepted as it stands, but the encoder writes the first
    // spelling for all three. The match is exact: hasSeenPricingPage30d, with a small d, is
    // ignored, and so is has_seen_pricing_page_30_days, though it resembles the C++ member's name.
    // In the plan rows "hc" is the wire text for healthcare, so "healthcare" itself is unknown
    // text, while "edu" and "education" are two separate values.
    const std::vector<AccountRow> rows = {
        {"absent defaulted members", "{}",
         [](const Account& a) {
             // An absent flag reads as false, just like a sent false, so the mark is what
             // separates them. It decides the output: an absent is_deactivated is left out again,
             // whereas an explicit false is written back.
             EXPECT_FALSE(a.isDeactivated.wrappedValue());
             EXPECT_TRUE(a.isDeactivated.isDefaultValue());
             EXPECT_EQ(a.accountUserRole.wrappedValue(), Account::AccountUserRole::unknown(""));
             EXPECT_TRUE(a.accountUserRole.isDefaultValue());
             EXPECT_EQ(a.planType.wrappedValue(), Account::PlanType::unknown(""));
             EXPECT_TRUE(a.planType.isDefaultValue());
         },
         R"({"account_id": "ws", "structure": "personal"})"},
        {"null defaulted members", R"({"is_deactivated": null, "account_user_role": null, "plan_type": null})",
         [](const Account& a) {
             // Null counts as absent for these three members, so the encoder leaves them out
             // instead of writing null back. Required members differ: a null account_id fails the
             // decoding.
             EXPECT_TRUE(a.isDeactivated.isDefaultValue());
             EXPECT_TRUE(a.accountUserRole.isDefaultValue());
             EXPECT_TRUE(a.planType.isDefaultValue());
         },
         R"({"account_id": "ws", "structure": "personal"})"},
        {"explicit false is kept", R"({"is_deactivated": false})",
         [](const Account& a) { EXPECT_FALSE(a.isDeactivated.isDefaultValue()); },
         R"({"account_id": "ws", "structure": "personal", "is_deactivated": false})"},
        {"unknown role kept", R"({"account_user_role": "billing-viewer"})",
         [](const Account& a) {
             // Roles and plan types keep text they don't know and write it back unchanged.
             // Structure does not: "federation" becomes unknown and is written as "unknown".
             EXPECT_EQ(a.accountUserRole.wrappedValue(), Account::AccountUserRole::unknown("billing-viewer"));
         },
         R"({"account_id": "ws", "structure": "personal", "account_user_role": "billing-viewer"})"},
        {"hc is healthcare", R"({"plan_type": "hc"})",
         [](const Account& a) { EXPECT_EQ(a.planType.wrappedValue(), Account::KnownPlanType::healthcare); },
         R"({"account_id": "ws", "structure": "personal", "plan_type": "hc"})"},
        {"healthcare is no raw value", R"({"plan_type": "healthcare"})",
         [](const Account& a) { EXPECT_EQ(a.planType.wrappedValue(), Account::PlanType::unknown("healthcare")); },
         R"({"account_id": "ws", "structure": "personal", "plan_type": "healthcare"})"},
        {"edu", R"({"plan_type": "edu"})",
         [](const Account& a) { EXPECT_EQ(a.planType.wrappedValue(), Account::KnownPlanType::edu); },
         R"({"account_id": "ws", "structure": "personal", "plan_type": "edu"})"},
        {"education", R"({"plan_type": "education"})",
         [](const Account& a) { EXPECT_EQ(a.planType.wrappedValue(), Account::KnownPlanType::education); },
         R"({"account_id": "ws", "structure": "personal", "plan_type": "education"})"},
        {"new structure falls back", R"({"structure": "federation"})",
         [](const Account& a) { EXPECT_EQ(a.structure, Account::Structure::unknown); },
         R"({"account_id": "ws", "structure": "unknown"})"},
        {"unparsable picture kept", R"({"profile_picture_url": "not a url"})",
         [](const Account& a) { EXPECT_FALSE(a.profilePictureUrl->isValid()); },
         R"({"account_id": "ws", "structure": "personal", "profile_picture_url": "not a url"})"},
        {"tel link is valid", R"({"profile_picture_url": "tel:+15550100"})",
         [](const Account& a) { EXPECT_TRUE(a.profilePictureUrl->isValid()); },
         R"({"account_id": "ws", "structure": "personal", "profile_picture_url": "tel:+15550100"})"},
        {"pricing page, digits then underscore", R"({"user_segmentation_info": {"has_seen_pricing_page30_d": true}})",
         [](const Account& a) { EXPECT_EQ(a.userSegmentationInfo->hasSeenPricingPage30Days, true); },
         R"({"account_id": "ws", "structure": "personal", "user_segmentation_info": {"has_seen_pricing_page30_d": true}})"},
        {"pricing page, underscore then digits", R"({"user_segmentation_info": {"has_seen_pricing_page_30d": false}})",
         [](const Account& a) { EXPECT_EQ(a.userSegmentationInfo->hasSeenPricingPage30Days, false); },
         R"({"account_id": "ws", "structure": "personal", "user_segmentation_info": {"has_seen_pricing_page30_d": false}})"},
        {"pricing page, coding key", R"({"user_segmentation_info": {"hasSeenPricingPage30D": true}})",
         [](const Account& a) { EXPECT_EQ(a.userSegmentationInfo->hasSeenPricingPage30Days, true); },
         R"({"account_id": "ws", "structure": "personal", "user_segmentation_info": {"has_seen_pricing_page30_d": true}})"},
        {"pricing page, other names ignored",
         R"({"user_segmentation_info": {"hasSeenPricingPage30d": true, "has_seen_pricing_page_30_days": true}})",
         [](const Account& a) { EXPECT_FALSE(a.userSegmentationInfo->hasSeenPricingPage30Days.has_value()); },
         R"({"account_id": "ws", "structure": "personal", "user_segmentation_info": {}})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The response needs a name of its own because account below is a reference into it.
        const auto response = decodeAPI<AccountStatusResponse>(responseWithAccount(row.members));
        const auto& account = onlyInfo(response).account;
        row.check(account);
        EXPECT_EQ(encodeAPI(account), parseJSON(row.encoded));
        // Decoding what was written gives the same value, marks included.
        const auto again = decodeAPI<AccountStatusResponseAccount>(encodeAPI(account).dump());
        EXPECT_EQ(again, account);
        // The marks are compared separately, so a lost mark shows up here whether or not
        // operator== takes marks into account.
        EXPECT_EQ(again.isDeactivated.isDefaultValue(), account.isDeactivated.isDefaultValue());
        EXPECT_EQ(again.planType.isDefaultValue(), account.planType.isDefaultValue());
    }
}

// Plans and platforms are closed enumerations: unknown text turns into unsupported and can't be
// recovered when encoding, unlike the roles and plan types in the table above.
TEST(AccountStatusResponseTest, FallbackEnumerationsDropTheTextTheyDoNotKnow) {
    // Raw values match whole and case-sensitively. "quorrelpro" and "quorrelproplan" are two
    // different plans, and "QuorrelPro" is not recognised at all.
    const std::vector<std::pair<const char*, Plan>> plans = {
        {"quorrelpro", Plan::pro},
        {"quorrelproplan", Plan::deprecatedPro},
        {"quorrelprofreeplan", Plan::deprecatedProFree},
        {"quorrelplusfreeplan", Plan::plusFree},
        {"QuorrelPro", Plan::unsupported},
        {"quorrelultraplan", Plan::unsupported},
    };
    for (const auto& [raw, expected] : plans) {
        SCOPED_TRACE(raw);
        // The raw text is pasted between quotes without escaping, so rows must hold text that JSON
        // needs no escapes for. The flag is repeated because this object replaces the default
        // entitlement whole.
        const std::string entitlement = std::string(R"({"entitlement": {"has_active_subscription": false, "subscription_plan": ")") + raw + "\"}}";
        // Taken by value, because the response that onlyInfo refers into is a temporary that ends
        // with this statement.
        const auto info = onlyInfo(decodeAPI<AccountStatusResponse>(responseWithAccount("{}", entitlement)));
        EXPECT_EQ(info.entitlement.subscriptionPlan, expected);
        // The expected text comes from the decoded case and not from the row: "QuorrelPro" is
        // written back as the raw value of unsupported.
        EXPECT_EQ(encodeAPI(info.entitlement)["subscription_plan"], accountEnumRawValue(expected));
    }
    // The spelling "recepient" is the wire value that maps to gratis, while "recipient" is unknown
    // text and falls back. Changing the spelling in either row breaks the test.
    const std::vector<std::pair<const char*, AccountStatusResponsePlatform>> platforms = {
        {"quorrel_gratis_recepient", AccountStatusResponsePlatform::gratis},
        {"quorrel_mobile_ios_web_view", AccountStatusResponsePlatform::iOSChatWebView},
        {"quorrel_gratis_recipient", AccountStatusResponsePlatform::unsupported},
    };
    for (const auto& [raw, expected] : platforms) {
        SCOPED_TRACE(raw);
        const std::string subscription =
            std::string(R"({"last_active_subscription": {"will_renew": false, "purchase_origin_platform": ")") + raw + "\"}}";
        EXPECT_EQ(onlyInfo(decodeAPI<AccountStatusResponse>(responseWithAccount("{}", subscription)))
                      .lastActiveSubscription.purchaseOriginPlatform,
                  expected);
    }
}

TEST(AccountStatusResponseTest, AbsentOptionalMembersStayDistinctFromEmptyOnes) {
    const auto absent = onlyInfo(decodeAPI<AccountStatusResponse>(responseWithAccount("{}")));
    // This tests presence, not content: an optional that holds an empty string would count as set,
    // which is what the second half relies on.
    EXPECT_FALSE(absent.features || absent.canAccessWithSession || absent.ssoConnectionName || absent.eligiblePromoCampaigns);
    EXPECT_FALSE(absent.entitlement.expiresAt || absent.entitlement.gracePeriodId);
    EXPECT_FALSE(encodeAPI(absent).contains("features"));

    const auto empty = onlyInfo(decodeAPI<AccountStatusResponse>(
        responseWithAccount("{}", R"({"features": [], "sso_connection_name": "", "eligible_promo_campaigns": {}})")));
    EXPECT_EQ(empty.features, std::vector<AccountStatusResponseAccountInfo::Feature>{});
    EXPECT_EQ(empty.ssoConnectionName, "");
    EXPECT_EQ(empty.eligiblePromoCampaigns, (std::map<std::string, EligiblePromotionalCampaign>{}));
    // An empty map is written as {} and not dropped, so the difference between absent and empty
    // survives encoding as well as decoding.
    EXPECT_EQ(encodeAPI(empty)["eligible_promo_campaigns"], nlohmann::json::object());
    EXPECT_NE(absent, empty);
}

TEST(AccountStatusResponseTest, IdentifierKeysConvertLikeMemberNamesWhileValuesAndPlainKeysDoNot) {
    const auto response = decodeAPI<AccountStatusResponse>(R"({
        "accounts": {"ws_one": {
            "account": {"account_id": "ws_one", "structure": "workspace"},
            "last_active_subscription": {"purchase_origin_platform": "quorrel_web", "will_renew": true},
            "entitlement": {"has_active_subscription": true, "subscription_plan": "quorrelteamplan"},
            "eligible_promo_campaigns": {"spring_sale": {"id": "c_1"}}}},
        "account_ordering": ["ws_one"]})");
    // The map key went through the key conversion; the same id as a value did not.
    ASSERT_EQ(response.accounts.count(WorkspaceID("wsOne")), 1u);
    // The lookup uses the converted key "wsOne", while the id inside the account and in the
    // ordering stays "ws_one". Ids without underscores, such as the fixture's "ws-team", read the
    // same in both places.
    const auto& info = response.accounts.at(WorkspaceID("wsOne"));
    EXPECT_EQ(info.account.workspaceId, WorkspaceID("ws_one"));
    EXPECT_EQ(response.accountOrdering.front(), WorkspaceID("ws_one"));
    // This map is keyed by plain strings and not by WorkspaceID, so its keys skip the conversion.
    EXPECT_EQ(info.eligiblePromoCampaigns->count("spring_sale"), 1u);
    // The API encoder converts the key back; a plain coder keeps it.
    EXPECT_TRUE(encodeAPI(response)["accounts"].contains("ws_one"));
    // The plain coder does no key conversion, so it shows the key as it is held in memory.
    EXPECT_TRUE(parseJSON(test_support::encodePlain(response))["accounts"].contains("wsOne"));
}

// Every object's members in the reverse of their written order (an
// ordered parse keeps them as written).
nlohmann::ordered_json membersReversed(const nlohmann::ordered_json& value) {
    // Array order carries meaning, as in account_ordering, so elements keep their places and only
    // the objects inside them are reversed.
    if (value.is_array()) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& element : value) array.push_back(membersReversed(element));
        return array;
    }
    // Strings, numbers, booleans and null have no members and end the recursion.
    if (!value.is_object()) return value;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // An ordered object appends new keys at the end, so inserting from last to first reverses it:
    // {"a": 1, "b": 2} becomes {"b": 2, "a": 1}. The default JSON type sorts its keys and would
    // undo this.
    for (auto it = value.rbegin(); it != value.rend(); ++it) object[it.key()] = membersReversed(*it);
    return object;
}

// Lists the keys in iteration order, which for an ordered object is the order they were written
// in; an empty object gives an empty list.
std::vector<std::string> memberNames(const nlohmann::ordered_json& object) {
    std::vector<std::string> names;
    for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
    return names;
}

TEST(AccountStatusResponseTest, MapsCompareRegardlessOfMemberOrder) {
    const std::string written = test_support::fixture("status-response.json");
    const std::string reordered = membersReversed(nlohmann::ordered_json::parse(written)).dump();
    // The text really lists the accounts (and every other member) the other way round.
    const auto before = nlohmann::ordered_json::parse(written);
    const auto after = nlohmann::ordered_json::parse(reordered);
    // These assertions guard against an empty proof: if both texts listed the accounts alike, the
    // final comparison would pass without testing anything. They also tie the fixture to listing
    // "ws-personal" before "ws-team".
    ASSERT_EQ(memberNames(before["accounts"]), (std::vector<std::string>{"ws-personal", "ws-team"}));
    ASSERT_EQ(memberNames(after["accounts"]), (std::vector<std::string>{"ws-team", "ws-personal"}));
    ASSERT_NE(memberNames(before["accounts"]["ws-personal"]), memberNames(after["accounts"]["ws-personal"]));
    EXPECT_EQ(decodeAPI<AccountStatusResponse>(written), decodeAPI<AccountStatusResponse>(reordered));
}

// Erases the member because responseWithAccount can add or replace but not remove. Passing null
// would be another case, as the null account id row shows with valueNotFound instead of
// keyNotFound.
std::string withoutStructure() {
    auto response = parseJSON(responseWithAccount("{}"));
    response["accounts"]["ws"]["account"].erase("structure");
    return response.dump();
}

// Here body is a complete response, unlike the members in AccountRow, since some rows break the
// top level itself; kind is the name failureKind is expected to report.
struct FailureRow {
    const char* name;
    std::string body;
    const char* kind;
};

TEST(AccountStatusResponseTest, OneMalformedMemberFailsTheWholeResponse) {
    // The kinds follow the defect: keyNotFound for a missing required member, valueNotFound for a
    // null one, typeMismatch for the wrong JSON type, and dataCorrupted for a string that can't be
    // read, such as "soon" as an expiry. Nothing is skipped to save the rest: a single number
    // among the features fails the whole response, and so does one campaign without an id.
    const std::vector<FailureRow> rows = {
        {"no accounts", R"({"account_ordering": []})", "keyNotFound"},
        {"no ordering", R"({"accounts": {}})", "keyNotFound"},
        {"ordering of numbers", R"({"accounts": {}, "account_ordering": [1]})", "typeMismatch"},
        {"no structure", withoutStructure(), "keyNotFound"},
        {"null account id", responseWithAccount(R"({"account_id": null})"), "valueNotFound"},
        {"number as plan type", responseWithAccount(R"({"plan_type": 3})"), "typeMismatch"},
        {"string as deactivated", responseWithAccount(R"({"is_deactivated": "yes"})"), "typeMismatch"},
        {"number as picture", responseWithAccount(R"({"profile_picture_url": 7})"), "typeMismatch"},
        {"number among features", responseWithAccount("{}", R"({"features": ["search_tool", 1]})"), "typeMismatch"},
        {"no subscription", responseWithAccount("{}", R"({"last_active_subscription": null})"), "valueNotFound"},
        {"no renewal flag", responseWithAccount("{}", R"({"last_active_subscription": {"purchase_origin_platform": "quorrel_web"}})"),
         "keyNotFound"},
        {"unreadable expiry", responseWithAccount("{}", R"({"entitlement": {"has_active_subscription": true,
            "subscription_plan": "quorrelpro", "expires_at": "soon"}})"), "dataCorrupted"},
        {"offer without token", responseWithAccount("{}", R"({"eligible_promo_campaigns": {"x": {"id": "c",
            "metadata": {"ios_intro_offer_override_config": {"eligible": true}}}}})"), "keyNotFound"},
        {"campaign without id", responseWithAccount("{}", R"({"eligible_promo_campaigns": {"x": {}}})"), "keyNotFound"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failureKind([&] { decodeAPI<AccountStatusResponse>(row.body); }), row.kind);
    }
}

TEST(AccountStatusResponseTest, KnownValueEnumerationsListTheirCasesAndRefuseOtherTextOnTheirOwn) {
    // The first and last entries and the two indexes below pin the order of the lists, so a case
    // inserted ahead of them makes these checks fail.
    EXPECT_EQ(allKnownPlanTypes().front(), Account::KnownPlanType::guest);
    EXPECT_EQ(allKnownPlanTypes().back(), Account::KnownPlanType::k12);
    // Counting from zero, this is the tenth plan type, and its raw value is the short "hc" seen in
    // the account table.
    EXPECT_EQ(accountEnumRawValue(allKnownPlanTypes()[9]), "hc");
    EXPECT_EQ(accountEnumRawValue(allKnownAccountStatusResponseFeatures()[10]), "torvanel_available");
    // The type_identity argument carries no data; it tells the function which enumeration to look
    // in. Text in another case gives nullopt, not the nearest match.
    EXPECT_EQ(accountEnumFromRawValue(std::type_identity<KnownAccountStatusResponseFeature>{}, "Search_Tool"), std::nullopt);
    EXPECT_EQ(decodeAPI<std::vector<Account::KnownPlanType>>(R"(["free_workspace"])").front(),
              Account::KnownPlanType::freeWorkspace);
    // Decoded directly, the known enumeration rejects new text with an error. Keeping such text,
    // as the account's plan type does, is the work of the type around it.
    EXPECT_EQ(failureKind([] { decodeAPI<std::vector<Account::KnownPlanType>>(R"(["platinum"])"); }), "dataCorrupted");
    // Structure has its fallback built in, so the same text that fails above decodes to unknown
    // here, even outside an account.
    EXPECT_EQ(decodeAPI<std::vector<Account::Structure>>(R"(["platinum"])").front(), Account::Structure::unknown);
}

TEST(AccountStatusResponseTest, PersonalWorkspaceCreationResponse) {
    // The structure falls back in this response too: "collective" becomes unknown without an
    // error.
    const auto created = decodeAPI<AccountPersonalWorkspaceCreationResponse>(
        R"({"created": true, "user_id": "u_1", "id": "ws-9", "structure": "collective"})");
    EXPECT_TRUE(created.created);
    EXPECT_EQ(created.userId, "u_1");
    EXPECT_EQ(created.structure, Account::Structure::unknown);
    // Just user_id is left out here, so the failure can be put down to that member: it is required
    // and gets no default.
    EXPECT_EQ(failureKind([] {
                  decodeAPI<AccountPersonalWorkspaceCreationResponse>(R"({"created": true, "id": "ws", "structure": "personal"})");
              }),
              "keyNotFound");
}

}  // namespace account_status_response_tests
