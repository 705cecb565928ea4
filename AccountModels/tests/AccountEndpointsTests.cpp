/*
 * Runs the account endpoint classes and the settings functions against a scripted fake server,
 * then checks both the decoded result and the requests the server recorded. A test builds its own
 * rig, scripts an answer for a path, runs the operation through runOnMain, and only then reads
 * back the requests, so their counts and order belong to that test alone. Two tests need no
 * server: they check how setting values turn into text and how declared settings map to members.
 * The registration test is the one that touches state outside its rig, and it resets that state at
 * its end.
 */
#include "AccountAPITestRig.h"
#include "AccountModelsTestSupport.h"
#include "nvk/AccountEndpoints.h"
#include "nvk/AccountSettingsAPI.h"

#include <gtest/gtest.h>

namespace nvk {
namespace account_endpoints_tests {

using account_api_test::AccountAPIRig;
using account_api_test::describe;
using account_api_test::runOnMain;
using test::ScriptedResponse;
using test_support::fixture;
using test_support::parseJSON;

// Flattened copy of one recorded request, so the checks can compare plain strings. The method
// "none" marks a path that did not receive exactly one request.
struct Received {
    std::string method;
    std::string target;
    std::string body;
};

// The one request the fake received at path, or a "none" record.
Received onlyRequest(const AccountAPIRig& rig, const std::string& path) {
    // Requests are looked up by path without the query; the target of a recorded request still
    // carries the query.
    const auto requests = rig.server.requests(AccountAPIRig::backendPath(path));
    // Any count but one becomes a record that cannot match: two requests give method "none" and
    // target "2 requests", so the caller's comparisons fail with the count in the message, and
    // front() is not called on an empty list.
    if (requests.size() != 1) return {"none", std::to_string(requests.size()) + " requests", ""};
    const auto& request = requests.front();
    // The token is checked here, so every path read through this helper is also checked for
    // authorization.
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + account_api_test::kAccessToken);
    return {request.method, request.target, request.body};
}

// All answers are scripted first, then the calls are made, and the recorded requests are compared
// at the end in one table.
TEST(AccountEndpointsTests, EachEndpointSendsItsRequestAndDecodesItsAnswer) {
    AccountAPIRig rig;
    // The operations capture these shared pointers by value, so each callable keeps its API object
    // alive while it runs.
    const auto agnostic = std::make_shared<AccountAgnosticAccountAPI>(rig.accountAgnosticClient());
    // The id given here is the one the purchase refreshes must name in their header, checked at
    // the end of the test.
    const auto workspace = std::make_shared<WorkspaceAccountAPI>(rig.workspaceClient("ws-1"));
    rig.server.script(AccountAPIRig::backendPath("accounts/check/v4-2023-04-27"),
                      {{.body = fixture("status-response.json")}});
    // The structure "team" is chosen because it is not a known one: decoding must still succeed
    // and give Structure::unknown.
    rig.server.script(AccountAPIRig::backendPath("accounts/personal"),
                      {{.body = R"({"created":true,"user_id":"user-1","id":"ws-p","structure":"team"})"}});
    // One scripted answer serves both purchase refreshes below, so the fake repeats its last
    // answer when a path is asked again.
    rig.server.script(AccountAPIRig::backendPath("payments/rc/ios/verify/v4-2023-04-27"),
                      {{.body = fixture("status-response.json")}});
    // The checkout refresh does not read its answer.
    rig.server.script(AccountAPIRig::backendPath("payments/checkout_session"),
                      {{.body = "not json", .contentType = "text/plain"}});
    // An array here and a null for the deactivation show that these void operations accept JSON
    // that is not an object.
    rig.server.script(AccountAPIRig::backendPath("accounts/data_export"), {{.body = "[1]"}});
    rig.server.script(AccountAPIRig::backendPath("accounts/deactivate"), {{.body = "null"}});
    // An unlisted permission must survive as its raw text and not fail the decoding.
    rig.server.script(AccountAPIRig::backendPath("accounts/data_usage_for_training"),
                      {{.body = R"({"data_usage_for_training":"sometimes"})"}});

    const auto status = runOnMain<AccountStatusResponse>([agnostic] { return agnostic->accountStatus(); });
    // ASSERT and not EXPECT, because the next line dereferences the value, which a failed result
    // does not have.
    ASSERT_TRUE(status.isSuccess()) << describe(status.error());
    // The expected value is decoded from the same fixture directly, so the endpoint must use the
    // same API coding as the helper.
    EXPECT_EQ(*status.value(), test_support::decodeAPI<AccountStatusResponse>(fixture("status-response.json")));

    const auto personal = runOnMain<AccountPersonalWorkspaceCreationResponse>(
        [agnostic] { return agnostic->createPersonalWorkspace(); });
    ASSERT_TRUE(personal.isSuccess()) << describe(personal.error());
    EXPECT_EQ(personal.value()->userId, "user-1");
    EXPECT_EQ(personal.value()->structure, AccountStatusResponseAccount::Structure::unknown);

    // Both values of the flag go through the same path and, as the last loop of this test checks,
    // produce the same request.
    for (const bool sandbox : {true, false}) {
        const auto refreshed =
            runOnMain<AccountStatusResponse>([workspace, sandbox] { return workspace->refreshAccountStatus(sandbox); });
        ASSERT_TRUE(refreshed.isSuccess()) << describe(refreshed.error());
    }
    // The argument type picks the overload: a bool gives the purchase refresh with a decoded
    // status, a checkout session id gives this one, which yields no value and so succeeds on a
    // plain text answer.
    const auto checkout = runOnMain<void>([workspace] {
        return workspace->refreshAccountStatus(RefreshAccountStatusRequestStripe::CheckoutSessionID(""), "");
    });
    EXPECT_TRUE(checkout.isSuccess()) << describe(checkout.error());
    EXPECT_TRUE(runOnMain<void>([workspace] { return workspace->exportAccountData(); }).isSuccess());
    EXPECT_TRUE(runOnMain<void>([workspace] { return workspace->deleteAccount(); }).isSuccess());
    const auto usage =
        runOnMain<DataUsageForTrainingResponse>([workspace] { return workspace->dataUsageForTraining(); });
    ASSERT_TRUE(usage.isSuccess()) << describe(usage.error());
    EXPECT_EQ(usage.value()->dataUsageForTraining.rawValue(), "sometimes");

    // What one path must have received. An empty body means the request carried none, which
    // differs from the "{}" that the bodies without parameters send.
    struct Row {
        std::string path;
        std::string method;
        std::string body;
    };
    // The purchase verification path is left out because it is requested twice, and onlyRequest
    // accepts exactly one request; it has its own checks after the loop.
    const Row rows[] = {
        {"accounts/check/v4-2023-04-27", "GET", ""},
        {"accounts/personal", "POST", "{}"},
        {"payments/checkout_session", "POST",
         R"({"from_webview":"ios","processor_entity":"","stripe_checkout_session_id":""})"},
        {"accounts/data_export", "POST", "{}"},
        {"accounts/deactivate", "POST", "{}"},
        {"accounts/data_usage_for_training", "GET", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const auto received = onlyRequest(rig, row.path);
        EXPECT_EQ(received.method, row.method);
        // Equality with the bare path also proves that no query was added.
        EXPECT_EQ(received.target, AccountAPIRig::backendPath(row.path));
        // Rows without a body are compared as text, since parsing an empty string as JSON would
        // throw.
        if (row.body.empty()) {
            EXPECT_EQ(received.body, "");
        } else {
            // Comparing parsed JSON keeps the check independent of key order and spacing.
            EXPECT_EQ(parseJSON(received.body), parseJSON(row.body));
        }
    }
    // Both purchase refreshes sent the same request, the workspace named.
    const auto verifications = rig.server.requests(AccountAPIRig::backendPath("payments/rc/ios/verify/v4-2023-04-27"));
    // Two requests, one for each value of the sandbox flag.
    ASSERT_EQ(verifications.size(), 2U);
    for (const auto& request : verifications) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.body, "{}");
        EXPECT_EQ(request.header("QuorREL-Account-ID"), "ws-1");
    }
}

// Decoding failures and status failures must stay distinguishable to the caller, so the test
// compares the error descriptions and not just that an error came back.
TEST(AccountEndpointsTests, FailuresReachTheCallerUnchanged) {
    AccountAPIRig rig;
    const auto agnostic = std::make_shared<AccountAgnosticAccountAPI>(rig.accountAgnosticClient());
    const auto workspace = std::make_shared<WorkspaceAccountAPI>(rig.workspaceClient());
    // A status without "accounts" fails whole; so does a personal-workspace
    // answer without "user_id"; a 404 is the request layer's APIError.
    rig.server.script(AccountAPIRig::backendPath("accounts/check/v4-2023-04-27"),
                      {{.body = R"({"account_ordering":[]})"}});
    // Every other field is present, so the missing "user_id" alone must cause the failure.
    rig.server.script(AccountAPIRig::backendPath("accounts/personal"),
                      {{.body = R"({"created":true,"id":"ws-p","structure":"personal"})"}});
    // The body is valid JSON but lacks the expected key. If it were decoded, the result would be
    // the missing-key error seen in the two cases before it, so an APIError shows that the status
    // is judged first.
    rig.server.script(AccountAPIRig::backendPath("accounts/data_usage_for_training"), {{.status = 404, .body = "{}"}});

    const auto status = runOnMain<AccountStatusResponse>([agnostic] { return agnostic->accountStatus(); });
    // Code 4865 is what a missing key gives here; a value of the wrong type gives 4864 in the
    // settings tests below.
    EXPECT_EQ(describe(status.error()), "NSCocoaErrorDomain 4865");
    const auto personal = runOnMain<AccountPersonalWorkspaceCreationResponse>(
        [agnostic] { return agnostic->createPersonalWorkspace(); });
    EXPECT_EQ(describe(personal.error()), "NSCocoaErrorDomain 4865");
    const auto usage =
        runOnMain<DataUsageForTrainingResponse>([workspace] { return workspace->dataUsageForTraining(); });
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // description is left open and printed on failure.
    EXPECT_EQ(describe(usage.error()).rfind("APIError", 0), 0U) << describe(usage.error());
}

// Both retrieval registrations must resolve through the account agnostic registration, so
// overriding that one factory is enough to redirect them.
TEST(AccountEndpointsTests, TheRetrievalRegistrationsHandOutTheCachedAccountAgnosticClient) {
    AccountAPIRig rig;
    // The factory holds the rig by reference, so it must not be called once this test has ended.
    accountAgnosticAPIRegistration().registerFactory([&rig] { return rig.accountAgnosticClient(); });
    // The first pair of parentheses fetches the registration, the second resolves it. The cast to
    // the concrete class gives access to client() and yields null for any other type, which the
    // ASSERT below catches.
    const auto first = std::dynamic_pointer_cast<AccountAgnosticAccountAPI>(accountRetrievalAPIRegistration()());
    const auto second = std::dynamic_pointer_cast<AccountAgnosticAccountAPI>(accountRetrievalAPIRegistration()());
    const auto creation =
        std::dynamic_pointer_cast<AccountAgnosticAccountAPI>(accountPersonalWorkspaceCreationAPIRegistration()());
    ASSERT_TRUE(first && second && creation);
    // Clients are compared and not the API objects, so the wrappers may be distinct as long as
    // they share one client.
    EXPECT_EQ(first->client(), second->client());
    EXPECT_EQ(first->client(), creation->client());
    // The registration outlives the test while its factory refers to the local rig, so it is reset
    // while the rig still exists.
    accountAgnosticAPIRegistration().reset();
}

// ---- Account settings ----

TEST(AccountSettingsAPITests, ValuesAreSentAsTheirSettingText) {
    EXPECT_EQ(accountSettingValue(true), "true");
    EXPECT_EQ(accountSettingValue(false), "false");
    // The text stays unescaped at this stage. Escaping belongs to building the query, where the
    // same string becomes a%20b%26c; doing it here as well would escape it twice.
    EXPECT_EQ(accountSettingValue(std::string("a b&c")), "a b&c");
    EXPECT_EQ(accountSettingValue(DataUsageForTrainingResponse::Permission(KnownDataUsagePermission::permitted)),
              "permitted");
    EXPECT_EQ(accountSettingValue(DataUsageForTrainingResponse::Permission::unknown("sometimes")), "sometimes");
    // A structured setting becomes JSON text with API key names. The key is has_opened_sidechat,
    // not the has_opened_side_chat that the member's own spelling would suggest.
    KavelEngagementSettings engagement;
    engagement.hasOpenedSideChat = true;
    EXPECT_EQ(parseJSON(accountSettingValue(engagement)), parseJSON(R"({"has_opened_sidechat":true})"));
}

// For each declared setting, only the member it points to is filled in, and the encoded object
// must then hold exactly one key, equal to the setting's name. A name paired with the wrong member
// shows up as a different key.
TEST(AccountSettingsAPITests, EachDeclaredSettingDesignatesTheMemberItsNameCodesAs) {
    std::vector<std::string> names;
    account_settings::forEach([&](const auto& setting) {
        AccountSettingsResponse::Settings settings;
        // field returns a reference to the optional member, so its value_type tells which kind of
        // sample value to store.
        auto& member = field(settings, setting);
        using Stored = typename std::decay_t<decltype(member)>::value_type;
        if constexpr (std::is_same_v<Stored, bool>) {
            member = true;
        } else if constexpr (std::is_same_v<Stored, std::string>) {
            member = "x";
        } else {
            // A default constructed structure is enough: the optional is engaged, so its key is
            // written even if the structure itself holds little.
            member = Stored{};
        }
        const auto encoded = test_support::encodeAPI(settings);
        // A failed ASSERT leaves only this call of the lambda; the iteration goes on, and the
        // skipped name also makes the count below fail.
        ASSERT_EQ(encoded.size(), 1U) << setting.apiName.rawValue();
        EXPECT_EQ(encoded.begin().key(), setting.apiName.rawValue());
        names.push_back(setting.apiName.rawValue());
    });
    // The count and the two end names pin the list, so declaring another setting means updating
    // them here.
    EXPECT_EQ(names.size(), 26U);
    EXPECT_EQ(names.front(), "torvanel");
    EXPECT_EQ(names.back(), "free_ads_opt_out");

    std::vector<std::string> betaNames;
    account_beta_settings::forEach([&](const auto& setting) {
        AccountSettingsResponse::BetaSettings beta;
        field(beta, setting) = true;
        // as_const selects the read-only overload of field, which must reach the same member as
        // the writable one above.
        EXPECT_EQ(field(std::as_const(beta), setting), std::optional<bool>(true));
        betaNames.push_back(setting.apiName.rawValue());
    });
    // The whole list is compared, so the order of iteration matters as well as the names.
    EXPECT_EQ(betaNames, (std::vector<std::string>{"skeb_access", "project_share", "drell", "agent_mode",
                                                   "quamb_in_chat_allowed"}));

    // Equal only when both the name and the member are.
    const AccountSetting<bool> renamed{AccountSetting<bool>::Name("other"), &AccountSettingsResponse::Settings::torvanel};
    // Same name as the declared setting but another member; the one before it has the same member
    // and another name. Each differs in one part only, so equality must look at both.
    const AccountSetting<bool> moved{AccountSetting<bool>::Name("torvanel"), &AccountSettingsResponse::Settings::quellbarn};
    EXPECT_EQ(account_settings::torvanel, (AccountSetting<bool>{AccountSetting<bool>::Name("torvanel"),
                                                                 &AccountSettingsResponse::Settings::torvanel}));
    EXPECT_NE(account_settings::torvanel, renamed);
    EXPECT_NE(account_settings::torvanel, moved);
    // The two share a name, so different hashes show that the member goes into the hash too.
    EXPECT_NE(std::hash<AccountSetting<bool>>{}(account_settings::torvanel), std::hash<AccountSetting<bool>>{}(moved));
}

// The write sends false each time and the server's answer decides the outcome: only an answer
// whose training_allowed is false counts as success, whatever else it holds.
TEST(AccountSettingsAPITests, AWriteSucceedsOnlyWhenTheAnswerEchoesTheValue) {
    AccountAPIRig rig;
    const auto api = rig.workspaceClient();
    const std::string path = AccountAPIRig::backendPath("settings/account_user_setting");
    // An outcome of "none" is how describe renders a result without an error.
    struct Row {
        const char* name;
        std::string answer;
        std::string outcome;
    };
    // Null, absent and true all decode but do not equal the false that was sent, so they give the
    // settings error. The text "no" fails earlier, in decoding, and so carries a different domain.
    const Row rows[] = {
        {"echoed", R"({"training_allowed":false,"voice_name":"x"})", "none"},
        {"null", R"({"training_allowed":null})", "AccountModels.API.AccountSettingsAPIError 0"},
        {"absent", R"({"voice_name":"x"})", "AccountModels.API.AccountSettingsAPIError 0"},
        {"another value", R"({"training_allowed":true})", "AccountModels.API.AccountSettingsAPIError 0"},
        {"not settings", R"({"training_allowed":"no"})", "NSCocoaErrorDomain 4864"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The path is scripted again for each row, so the next write sees that row's answer.
        rig.server.script(path, {{.body = row.answer}});
        const auto result = runOnMain<void>(
            [api] { return setAccountSetting(api, account_settings::trainingAllowed, false); });
        EXPECT_EQ(describe(result.error()), row.outcome);
    }
    // Strings are sent as they are, encoded by the query rules, after the name.
    rig.server.script(path, {{.body = R"({"voice_name":"a b&c"})"}});
    const auto named = runOnMain<void>(
        [api] { return setAccountSetting(api, account_settings::voiceName, std::string("a b&c")); });
    EXPECT_TRUE(named.isSuccess()) << describe(named.error());

    const auto requests = rig.server.requests(path);
    // Five rows and the voice write; the requests are in call order, so index 5 is the voice
    // write.
    ASSERT_EQ(requests.size(), 6U);
    EXPECT_EQ(requests[0].method, "PATCH");
    // Name and value travel in the query alone, so the PATCH has no body.
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[0].target, path + "?feature=training_allowed&value=false");
    // The space becomes %20 and the ampersand %26; a bare ampersand would end the value and start
    // another parameter.
    EXPECT_EQ(requests[5].target, path + "?feature=voice_name&value=a%20b%26c");
}

// Covers which arguments go into the query, which go into the body, and when no request is sent at
// all.
TEST(AccountSettingsAPITests, TheOtherWritesSendTheirQueryAndBody) {
    AccountAPIRig rig;
    const auto api = rig.workspaceClient();
    const auto lastUsed = AccountAPIRig::backendPath("settings/user_last_used_model_config");
    const auto defaults = AccountAPIRig::backendPath("settings/user_default_model_config");
    const auto engagement = AccountAPIRig::backendPath("settings/kavel_engagement_settings");
    const auto announcement = AccountAPIRig::backendPath("settings/announcement_viewed");
    // Answers that are not read need not be JSON.
    rig.server.script(lastUsed, {{.body = "", .contentType = "text/plain"}});
    rig.server.script(defaults, {{.body = "{}"}});
    rig.server.script(engagement, {{.body = "{}"}});

    // Taking a std::function lets one helper run lambdas of different types; each operation passed
    // to it must succeed.
    auto run = [&](std::function<Async<void>()> operation) {
        const auto result = runOnMain<void>(std::move(operation));
        EXPECT_TRUE(result.isSuccess()) << describe(result.error());
    };
    run([api] { return updateLastUsedModelSlug(api, ModelSlug("model-a")); });
    run([api] { return updateLastUsedModelSlug(api, ModelSlug("model-a"), ThinkingEffortSlug("high")); });

    using Lanes = std::unordered_map<ModelLane, ThinkingEffortSlug>;
    const Lanes lanes{{ModelLane("thinkingMini"), ThinkingEffortSlug("low")}, {ModelLane("auto"), ThinkingEffortSlug("max")}};
    // With no slug and no lanes, absent or empty, there is nothing to write: this call and the
    // next succeed without a request.
    run([api] { return updateDefaultModelConfig(api, std::nullopt, std::nullopt); });
    run([api] { return updateDefaultModelConfig(api, std::nullopt, Lanes{}); });
    // An empty lane map counts as no lanes, so only the slug is sent and the body stays empty.
    run([api] { return updateDefaultModelConfig(api, ModelSlug("model-a"), Lanes{}); });
    run([api, lanes] { return updateDefaultModelConfig(api, std::nullopt, lanes); });
    run([api, lanes] { return updateDefaultModelConfig(api, ModelSlug("model-b"), lanes); });

    KavelEngagementSettings settings;
    // Set to false, not left absent, so the key must appear in the body.
    settings.hasOpenedSideChat = false;
    run([api, settings] { return updateKavelEngagementSettings(api, settings); });

    const auto lastUsedRequests = rig.server.requests(lastUsed);
    ASSERT_EQ(lastUsedRequests.size(), 2U);
    EXPECT_EQ(lastUsedRequests[0].target, lastUsed + "?model_slug=model-a");
    EXPECT_EQ(lastUsedRequests[1].target, lastUsed + "?model_slug=model-a&thinking_effort=high");
    EXPECT_EQ(lastUsedRequests[1].method, "PATCH");

    const auto defaultRequests = rig.server.requests(defaults);
    // Five calls but three requests, as the first two had nothing to send. Index 0 is the slug
    // alone, 1 the lanes alone, 2 both.
    ASSERT_EQ(defaultRequests.size(), 3U);
    // The lane thinkingMini is written as thinking_mini, because lane names are converted like
    // keys.
    const auto laneBody = parseJSON(R"({"thinking_mini":"low","auto":"max"})");
    EXPECT_EQ(defaultRequests[0].target, defaults + "?model_slug=model-a");
    EXPECT_EQ(defaultRequests[0].body, "");
    EXPECT_EQ(defaultRequests[1].target, defaults);
    EXPECT_EQ(parseJSON(defaultRequests[1].body), laneBody);
    EXPECT_EQ(defaultRequests[2].target, defaults + "?model_slug=model-b");
    EXPECT_EQ(parseJSON(defaultRequests[2].body), laneBody);
    for (const auto& request : defaultRequests) EXPECT_EQ(request.method, "PATCH");

    const auto engagementRequests = rig.server.requests(engagement);
    ASSERT_EQ(engagementRequests.size(), 1U);
    EXPECT_EQ(parseJSON(engagementRequests[0].body), parseJSON(R"({"has_opened_sidechat":false})"));

    // The announcement mark sends {} and needs a JSON answer.
    rig.server.script(announcement, {{.body = "{}"}, {.body = "done", .contentType = "text/plain"}});
    run([api] { return setAnnouncementSeen(api, AccountSettingsResponse::AnnouncementID("ann-1")); });
    const auto refused = runOnMain<void>(
        [api] { return setAnnouncementSeen(api, AccountSettingsResponse::AnnouncementID("ann-1")); });
    // The second scripted answer is plain text, so the mark fails in decoding even though the
    // server accepted the request.
    EXPECT_EQ(describe(refused.error()), "NSCocoaErrorDomain 4864");
    const auto marks = rig.server.requests(announcement);
    // The refused mark is recorded too, as the failure comes after sending.
    ASSERT_EQ(marks.size(), 2U);
    EXPECT_EQ(marks[0].method, "POST");
    EXPECT_EQ(marks[0].target, announcement + "?announcement_id=ann-1");
    EXPECT_EQ(marks[0].body, "{}");
}

// Reads the settings through the workspace client and compares them with a direct decoding of the
// same fixture.
TEST(AccountSettingsAPITests, TheSettingsAreReadFromTheServer) {
    AccountAPIRig rig;
    const auto api = rig.workspaceClient();
    rig.server.script(AccountAPIRig::backendPath("settings/user"), {{.body = fixture("settings-response.json")}});
    const auto settings = runOnMain<AccountSettingsResponse>([api] { return accountSettings(api); });
    ASSERT_TRUE(settings.isSuccess()) << describe(settings.error());
    EXPECT_EQ(*settings.value(), test_support::decodeAPI<AccountSettingsResponse>(fixture("settings-response.json")));
    const auto received = onlyRequest(rig, "settings/user");
    EXPECT_EQ(received.method, "GET");
    EXPECT_EQ(received.target, AccountAPIRig::backendPath("settings/user"));
}

}  // namespace account_endpoints_tests
}  // namespace nvk
