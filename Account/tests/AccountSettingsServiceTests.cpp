/*
 * Pins down how a refresh or an update moves the service's request state, its entries for single
 * settings and its cached response, and what success, failure and cancellation leave behind. Most
 * tests start an operation on the rig, compare the status while the fake API is still waiting,
 * advance the clock by the one second an answer takes, and compare again. Services made by one rig
 * share its store, which is how relaunches and other people are played. The tests at the start
 * cover keys scoped by workspace, and the last one covers the service an account container hands
 * out.
 */
#include "AccountAPITestRig.h"
#include "AccountSettingsTestRig.h"
#include "AccountTestSupport.h"
#include "nvk/AccountSettingsService.h"
#include "nvk/JSONEncoder.h"

#include <gtest/gtest.h>

namespace nvk {
namespace account_settings_service_tests {

using account_settings_fakes::FakeSettingsAPI;
using account_settings_fakes::ServiceRig;
using account_test_support::takeAccountRecords;
using Service = AccountSettingsService;
using Status = AccountSettingsService::Status;

// The voice setting has a value by default so that tests which change only training_allowed can
// check that a second setting survives.
AccountSettingsResponse response(std::optional<bool> trainingAllowed, std::optional<bool> voiceTrainingAllowed = true) {
    AccountSettingsResponse value;
    value.settings.trainingAllowed = trainingAllowed;
    value.settings.voiceTrainingAllowed = voiceTrainingAllowed;
    return value;
}

// A "-" means that a response is there but lacks the setting. The helpers below write "none" when
// there is no response at all, and the two must not be mixed up in expected strings.
std::string flag(const std::optional<bool>& value) { return value ? (*value ? "T" : "F") : "-"; }

// The request state's case and the training_allowed of the value
// ("success T", "reloading F", "failure(first) none", "initial none").
template <class State>
std::string describe(const State& state) {
    const auto value = state.value();
    const std::string training = value ? flag(value->settings.trainingAllowed) : "none";
    return account_settings_fakes::requestCase(state) + " " + training;
}
// The request state, then the value read through the cache.
std::string describe(const Status& status) {
    const auto value = status.value();
    // The two halves can differ. "first none / F" is a first load whose request state holds no
    // value yet, while the cached response already supplies false to readers.
    return describe(status.requestState) + " / " + (value ? flag(value->settings.trainingAllowed) : "none");
}
std::string cached(Service& service) {
    const auto value = service.cachedAccountSettingsResponse();
    return value ? flag(value->settings.trainingAllowed) : "none";
}
// Tells an entry that does not exist ("missing") from one that exists without a value. The map is
// kept in a local so that the iterator stays valid until the entry has been described.
std::string entry(const Service& service, const std::string& name) {
    const auto map = service.accountSettingStatusMap();
    const auto found = map.find(Service::SettingName(name));
    return found == map.end() ? "missing" : describe(found->second);
}

ErrorPtr serverError() { return std::make_shared<URLError>(URLError::Code::badServerResponse); }
// Kept apart from the server error because it ends differently: a cancelled operation puts back
// the state from before it started, where an error leaves a failure state.
ErrorPtr cancellation() { return std::make_shared<CancellationError>(); }

// ---- Account-scoped settings --------------------------------------------------

struct Owner {
    // The test below changes this after the setting's first use, to show that the setting does not
    // follow its owner to another workspace.
    UserWorkspaceID id;
    UserWorkspaceID accountID() const { return id; }
};

TEST(AccountScopedSettingTests, KeysAreScopedByWorkspaceAndResetOrMigrateOnlyTheirOwn) {
    const auto store = UserDefaults::make("account-scoped-keys", std::nullopt);
    const AccountScopedSettingKey<std::optional<std::string>> key(
        "k", store, [](std::string full, UserDefaultsPtr suite) {
            return SettingKey<std::optional<std::string>>::optionalKey(std::move(full), std::move(suite));
        });
    // The stored name is the key, an underscore and the workspace ID, so "k" for "w" is kept under
    // "k_w". An empty ID is not treated specially and gives "k_".
    key.settingKey(Tagged<WorkspaceIDTag>("w")).setValue("for w");
    key.settingKey(Tagged<WorkspaceIDTag>("v")).setValue("for v");
    EXPECT_EQ(store->object("k_w"), PropertyList("for w"));
    EXPECT_EQ(key.settingKey(Tagged<WorkspaceIDTag>("")).key(), "k_");
    key.reset(Tagged<WorkspaceIDTag>("w"));
    // Resetting a workspace that has no entry must do nothing; the value for "v" is checked
    // afterwards.
    key.reset(Tagged<WorkspaceIDTag>("none"));
    EXPECT_FALSE(store->object("k_w"));
    EXPECT_EQ(store->object("k_v"), PropertyList("for v"));

    const AnyAccountScopedSettingKey erased(key);
    const auto missing = erased._valueForAccountID(Tagged<WorkspaceIDTag>("w"));
    // There are two levels of absence here. The outer optional says that the erased key could
    // answer for this account, and the optional inside the std::any says that nothing is stored.
    // The cast must name the key's exact value type, or any_cast throws.
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(std::any_cast<std::optional<std::string>>(*missing), std::nullopt);
    erased._resetForAccountID(Tagged<WorkspaceIDTag>("v"));
    EXPECT_FALSE(store->object("k_v"));

    // The entry without a workspace wins over one already stored for the workspace: "old a"
    // replaces "taken" and its source is removed. "b" has no source, so no "b_w" may appear.
    store->set(PropertyList("old a"), "a");
    store->set(PropertyList("taken"), "a_w");
    AccountSettingMigrationService::migrate({"a", "b"}, "w", *store);
    EXPECT_EQ(store->object("a_w"), PropertyList("old a"));
    EXPECT_FALSE(store->object("a"));
    EXPECT_FALSE(store->object("b_w"));
    const auto before = store->dictionaryRepresentation();
    // A repeated migration finds no source left and must not clear or change "a_w", so running it
    // again has no effect.
    AccountSettingMigrationService::migrate({"a", "b"}, "w", *store);
    EXPECT_EQ(store->dictionaryRepresentation(), before);
}

TEST(AccountScopedSettingTests, AMemberBindsToItsOwnersFirstAccount) {
    const auto store = UserDefaults::make("account-scoped-member", std::nullopt);
    AccountScopedSetting<std::int64_t> member(AccountScopedSettingKey<std::int64_t>(
        "n", 7, store, [](std::string full, std::int64_t fallback, UserDefaultsPtr suite) {
            return SettingKey<std::int64_t>::intKey(std::move(full), fallback, std::move(suite));
        }));
    Owner owner{{Tagged<UserIDTag>("u"), Tagged<WorkspaceIDTag>("w1")}};
    // This first use binds the member to w1. Nothing is stored yet, so the fallback 7 is returned.
    EXPECT_EQ(member.setting(owner).wrappedValue(), 7);
    owner.id.workspaceID = Tagged<WorkspaceIDTag>("w2");
    // The owner now reports w2, but the write still lands in "n_w1" because the binding from the
    // first use holds.
    member.setting(owner).setWrappedValue(3);
    EXPECT_EQ(store->object("n_w1"), PropertyList(std::int64_t{3}));
    EXPECT_FALSE(store->object("n_w2"));
}

// ---- Refresh ------------------------------------------------------------------

TEST(AccountSettingsServiceTests, ARefreshMovesTheStatusAndTheCacheByItsOutcome) {
    struct Row {
        const char* name;
        std::optional<bool> cachedBefore;  // a response in the cache at start, with this training_allowed
        std::optional<AccountSettingsResponse> answer;
        ErrorPtr error;  // when there is no answer: server error or cancellation
        const char* atStart;
        const char* whileLoading;
        const char* after;
        const char* cacheAfter;
        std::vector<std::string> logs;
    };
    // While a first load runs, the request state has no value and readers get the cached false.
    // Success replaces both with true. A server error records the failure but leaves the cache as
    // it was. Cancellation returns to the initial state, yet it is logged with the same message as
    // an error.
    const Row rows[] = {
        {"fresh", std::nullopt, response(true), nullptr, "initial none / none", "first none / none",
         "success T / T", "T", {}},
        {"cached", false, response(true), nullptr, "initial none / F", "first none / F", "success T / T", "T", {}},
        {"failed", false, std::nullopt, serverError(), "initial none / F", "first none / F",
         "failure(first) none / F", "F", {"error:Failed to fetch account settings"}},
        {"failed fresh", std::nullopt, std::nullopt, serverError(), "initial none / none", "first none / none",
         "failure(first) none / none", "none", {"error:Failed to fetch account settings"}},
        {"cancelled", false, std::nullopt, cancellation(), "initial none / F", "first none / F", "initial none / F",
         "F", {"error:Failed to fetch account settings"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ServiceRig rig;
        if (row.cachedBefore) {
            // Assigning the status is what writes the cache, so a separate service does the
            // seeding. The service under test is made afterwards and starts with a filled cache
            // and an untouched request state.
            const auto seed = rig.make();
            seed->setAccountSettingsStatus(Status(std::nullopt, RequestState<AccountSettingsResponse>::fromValue(
                                                                    response(*row.cachedBefore))));
        }
        const auto service = rig.make();
        EXPECT_EQ(describe(service->accountSettingsStatus()), row.atStart);
        rig.api->settingsAnswers = {row.answer};
        if (row.error) rig.api->failure = row.error;
        auto task = rig.start<void>([service] { return service->refreshAccountSettings(); });
        EXPECT_EQ(describe(service->accountSettingsStatus()), row.whileLoading);
        // A running refresh adds no entries for single settings; they appear once it has
        // succeeded, as the size check at the end shows.
        EXPECT_TRUE(service->accountSettingStatusMap().empty());
        rig.advance(1);
        // The outcome is "ok" in the failed and cancelled rows as well. A refresh reports its
        // error through the status and the log, so callers cannot learn of it from the result.
        EXPECT_EQ(ServiceRig::outcome(task), "ok");
        EXPECT_EQ(describe(service->accountSettingsStatus()), row.after);
        EXPECT_EQ(cached(*service), row.cacheAfter);
        EXPECT_EQ(takeAccountRecords(), row.logs);
        EXPECT_EQ(rig.api->calls, std::vector<std::string>{"accountSettings"});
        // The 29 is the number of settings that get an entry, so adding or removing a setting
        // means changing it here. The next test compares against the list of member names instead.
        EXPECT_EQ(service->accountSettingStatusMap().size(), row.answer ? 29U : 0U);
    }
}

// Writes an injected error in the same form as the rig's outcome text, so that a row's expected
// outcome follows from its error and need not be spelled out.
std::string outcomeOf(const ErrorPtr& error) {
    return error ? std::string(error->domain()) + " " + std::to_string(error->code()) : "ok";
}

TEST(AccountSettingsServiceTests, ARefreshGivesEverySettingAnEntryAndQueuedRefreshesRunInTurn) {
    ServiceRig rig;
    const auto seed = rig.make();
    seed->setAccountSettingsStatus(Status(std::nullopt, RequestState<AccountSettingsResponse>::fromValue(response(false))));
    const auto service = rig.make();
    int writes = 0;
    // Observation starts after the seeding, so the seed's own write is not counted.
    auto observation = rig.store->observe("lastAccountSettingsResponse.2:u1_w1", [&writes] { ++writes; });
    rig.api->settingsAnswers = {response(true), response(false)};
    auto first = rig.start<void>([service] { return service->refreshAccountSettings(); });
    auto second = rig.start<void>([service] { return service->refreshAccountSettings(); });
    // Both refreshes have been started but only one request is out: the second waits until the
    // first has finished.
    EXPECT_EQ(rig.api->calls.size(), 1U);
    rig.advance(1);
    EXPECT_TRUE(first.isFinished());
    EXPECT_FALSE(second.isFinished());
    // The second starts from the first's success.
    EXPECT_EQ(describe(service->accountSettingsStatus()), "reloading T / T");
    const auto map = service->accountSettingStatusMap();
    ASSERT_EQ(map.size(), accountSettingsMemberNames().size());
    account_settings::forEach([&](const auto& setting) { EXPECT_TRUE(map.contains(setting.apiName)); });
    // Each entry has its own reference to the response, and an entry made
    // from the overall status keeps its cached response.
    const auto& training = map.at(Service::SettingName("training_allowed"));
    const auto& birthday = map.at(Service::SettingName("birthday"));
    EXPECT_NE(training.requestState, birthday.requestState);
    ASSERT_TRUE(training._cachedResponse);
    // The false is the seeded value. The entry was made from the overall status and took along the
    // response cached before the refresh, not the true that the refresh brought.
    EXPECT_EQ(training._cachedResponse->value().settings.trainingAllowed, false);
    rig.advance(1);
    EXPECT_EQ(ServiceRig::outcome(second), "ok");
    EXPECT_EQ(describe(service->accountSettingsStatus()), "success F / F");
    EXPECT_EQ(entry(*service, "training_allowed"), "success F / F");
    EXPECT_EQ(rig.api->calls, (std::vector<std::string>{"accountSettings", "accountSettings"}));
    // One write per assignment of the status: each refresh's loading and
    // its outcome.
    EXPECT_EQ(writes, 4);
}

TEST(AccountSettingsServiceTests, TwoPeopleOfOneWorkspaceKeepSeparateCaches) {
    ServiceRig rig;
    const auto first = rig.make("u1", "w1");
    rig.api->settingsAnswers = {response(true)};
    EXPECT_EQ(rig.run([first] { return first->refreshAccountSettings(); }), "ok");
    rig.api->permissionAnswers = {DataUsageForTrainingResponse{DataUsageForTrainingResponse::Permission(
        KnownDataUsagePermission::permitted)}};
    EXPECT_EQ(rig.run([first] { return first->refreshDataUsageForTrainingPermission(); }), "ok");
    EXPECT_TRUE(rig.store->object("lastAccountSettingsResponse.2:u1_w1"));
    EXPECT_TRUE(rig.store->object("cachedDataUsageForTrainingResponse.2:u1_w1"));

    const auto other = rig.make("u2", "w1");
    EXPECT_EQ(describe(other->accountSettingsStatus()), "initial none / none");
    EXPECT_FALSE(other->dataUsageForTrainingPermission().value());
    EXPECT_TRUE(other->dataUsageForTrainingPermission().requestState.idleCase()->isInitial());
    const auto relaunched = rig.make("u1", "w1");
    // The relaunched service has made no request, so its request state is initial and the true
    // comes from the cache alone.
    EXPECT_EQ(describe(relaunched->accountSettingsStatus()), "initial none / T");
    EXPECT_EQ(relaunched->dataUsageForTrainingPermission().value(),
              DataUsageForTrainingResponse::Permission(KnownDataUsagePermission::permitted));
}

// "ann_x" in "ws" and "ann" in "x_ws" joined to one text under the
// earlier keys: each keeps its own cache now, and an entry under an
// earlier key is never read (it is removed with the account that made it).
TEST(AccountSettingsServiceTests, PeopleWhoseIDsJoinAlikeNeverSeeEachOthersCache) {
    ServiceRig rig;
    const std::string ambiguous = "lastAccountSettingsResponse_ann_x_ws";
    rig.store->set(PropertyList(JSONEncoder().encode(response(true))), ambiguous);
    rig.store->set(PropertyList(R"({"dataUsageForTraining":"permitted"})"), "cachedDataUsageForTrainingResponse_ann_x_ws");

    // The planted text "ann_x_ws" fits this pair of IDs as well as the other one. It says true and
    // permitted, and neither may show up here.
    const auto ann = rig.make("ann", "x_ws");
    EXPECT_EQ(describe(ann->accountSettingsStatus()), "initial none / none");
    EXPECT_FALSE(ann->dataUsageForTrainingPermission().value());
    rig.api->settingsAnswers = {response(false)};
    EXPECT_EQ(rig.run([ann] { return ann->refreshAccountSettings(); }), "ok");

    const auto annX = rig.make("ann_x", "ws");
    EXPECT_EQ(describe(annX->accountSettingsStatus()), "initial none / none");
    EXPECT_FALSE(annX->dataUsageForTrainingPermission().value());
    EXPECT_FALSE(rig.store->object(ambiguous));
    EXPECT_FALSE(rig.store->object("cachedDataUsageForTrainingResponse_ann_x_ws"));
    rig.api->settingsAnswers = {response(true)};
    EXPECT_EQ(rig.run([annX] { return annX->refreshAccountSettings(); }), "ok");

    // The two people were given opposite values, the true one last. If their keys were the same,
    // this first check would read "T".
    EXPECT_EQ(cached(*rig.make("ann", "x_ws")), "F");
    EXPECT_EQ(cached(*rig.make("ann_x", "ws")), "T");
    // The number in the key is the length of the user ID: 3 for "ann" and 5 for "ann_x". It marks
    // where the user ID ends, so keys differ even though the joined text after the colon is the
    // same.
    EXPECT_TRUE(rig.store->object("lastAccountSettingsResponse.3:ann_x_ws"));
    EXPECT_TRUE(rig.store->object("lastAccountSettingsResponse.5:ann_x_ws"));
}

TEST(AccountSettingsServiceTests, AnUnknownCachedPermissionIsRestoredAsIs) {
    ServiceRig rig;
    rig.store->set(PropertyList(R"({"dataUsageForTraining":"later"})"), "cachedDataUsageForTrainingResponse.2:u1_w1");
    const auto service = rig.make();
    const auto permission = service->dataUsageForTrainingPermission();
    // A cached permission is restored as a success in the request state itself. The cached
    // settings response is handled differently: it leaves the request state initial and is only
    // read as a fallback.
    EXPECT_TRUE(permission.requestState.idleCase() && permission.requestState.idleCase()->success());
    EXPECT_EQ(permission.value(), DataUsageForTrainingResponse::Permission("later"));
}

// ---- Updates --------------------------------------------------------------------

TEST(AccountSettingsServiceTests, ASettingUpdateLeavesStatesAndCacheByItsOutcome) {
    struct Row {
        const char* name;
        bool refreshedBefore;  // a refresh brought training_allowed false
        ErrorPtr error;
        const char* whileLoading;
        const char* after;
        const char* cacheAfter;
    };
    // An update that is the first operation shows as a first load, and one after a refresh as a
    // reload that keeps showing the old false. Failure keeps that old value inside the failure
    // state, and cancellation goes back to exactly what was there before: "initial none" or
    // "success F". Only success changes the cache.
    const Row rows[] = {
        {"never loaded, success", false, nullptr, "first none / none", "success T / T", "T"},
        {"never loaded, failure", false, serverError(), "first none / none", "failure(first) none / none", "none"},
        {"never loaded, cancelled", false, cancellation(), "first none / none", "initial none / none", "none"},
        {"refreshed, success", true, nullptr, "reloading F / F", "success T / T", "T"},
        {"refreshed, failure", true, serverError(), "reloading F / F", "failure(reloading) F / F", "F"},
        {"refreshed, cancelled", true, cancellation(), "reloading F / F", "success F / F", "F"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ServiceRig rig;
        const auto service = rig.make();
        if (row.refreshedBefore) {
            rig.api->settingsAnswers = {response(false)};
            ASSERT_EQ(rig.run([service] { return service->refreshAccountSettings(); }), "ok");
        }
        rig.api->writeErrors = {row.error};
        auto task = rig.start<void>(
            [service] { return service->setAccountSetting(account_settings::trainingAllowed, true); });
        EXPECT_EQ(describe(service->accountSettingsStatus()), row.whileLoading);
        EXPECT_EQ(entry(*service, "training_allowed"), row.whileLoading);
        // The new value is not cached ahead of the server's answer; until then the cache holds
        // what the refresh brought, or nothing.
        EXPECT_EQ(cached(*service), row.refreshedBefore ? "F" : "none");
        rig.advance(1);
        // Unlike a refresh, a setting update passes its error on to the caller, cancellation
        // included.
        EXPECT_EQ(ServiceRig::outcome(task), outcomeOf(row.error));
        EXPECT_EQ(describe(service->accountSettingsStatus()), row.after);
        EXPECT_EQ(entry(*service, "training_allowed"), row.after);
        EXPECT_EQ(cached(*service), row.cacheAfter);
        // The info record is written whatever the outcome, and a failure or cancellation adds the
        // error record after it.
        std::vector<std::string> logs{"info:Setting 'training_allowed' value 'true'"};
        if (row.error) logs.push_back("error:Failed to set 'training_allowed' value 'true'");
        EXPECT_EQ(takeAccountRecords(), logs);
        if (row.refreshedBefore) {
            // Other settings keep their entries and values.
            EXPECT_EQ(entry(*service, "voice_training_allowed"), "success F / F");
            EXPECT_EQ(service->accountSettingsStatus().value()->settings.voiceTrainingAllowed, true);
        } else if (!row.error) {
            // The empty response with only this setting.
            AccountSettingsResponse expected;
            expected.settings.trainingAllowed = true;
            EXPECT_EQ(service->accountSettingsStatus().value(), expected);
            EXPECT_EQ(service->cachedAccountSettingsResponse(), expected);
        }
    }
}

TEST(AccountSettingsServiceTests, AMismatchingEchoFailsTheUpdate) {
    ServiceRig rig;
    const auto service = rig.make();
    rig.api->settingsAnswers = {response(false)};
    ASSERT_EQ(rig.run([service] { return service->refreshAccountSettings(); }), "ok");
    // The fake normally echoes the value it was sent. Here it answers false to a request for true,
    // and the service must take that as a failed update, keeping the old value instead of adopting
    // either one unchecked.
    AccountSettingsResponse::Settings echoed;
    echoed.trainingAllowed = false;
    rig.api->echo = echoed;
    EXPECT_EQ(rig.run([service] { return service->setAccountSetting(account_settings::trainingAllowed, true); }),
              "AccountModels.API.AccountSettingsAPIError 0");
    EXPECT_EQ(describe(service->accountSettingsStatus()), "failure(reloading) F / F");
    EXPECT_EQ(entry(*service, "training_allowed"), "failure(reloading) F / F");
    EXPECT_EQ(takeAccountRecords(), (std::vector<std::string>{"info:Setting 'training_allowed' value 'true'",
                                                              "error:Failed to set 'training_allowed' value 'true'"}));
}

TEST(AccountSettingsServiceTests, AnEngagementUpdateMergesIntoTheLocalSettings) {
    // Three different dates are used so that a merge which mixed up the fields would fail the
    // comparison.
    const Date joined(std::chrono::duration<double>(100));
    const Date opened(std::chrono::duration<double>(200));
    const Date submitted(std::chrono::duration<double>(300));
    struct Row {
        const char* name;
        std::optional<KavelEngagementSettings> before;
        KavelEngagementSettings after;
    };
    // The update sets only the side chat flag. Fields it leaves unset must keep their held values,
    // so the first row changes false to true and keeps all three dates; with nothing held, the
    // flag is the only field set.
    const Row rows[] = {
        {"all four held", KavelEngagementSettings{joined, false, opened, submitted},
         KavelEngagementSettings{joined, true, opened, submitted}},
        {"none held", std::nullopt, KavelEngagementSettings{std::nullopt, true, std::nullopt, std::nullopt}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ServiceRig rig;
        const auto service = rig.make();
        AccountSettingsResponse loaded = response(false);
        loaded.settings.kavelEngagementSettings = row.before;
        rig.api->settingsAnswers = {loaded};
        ASSERT_EQ(rig.run([service] { return service->refreshAccountSettings(); }), "ok");
        KavelEngagementSettings update;
        update.hasOpenedSideChat = true;
        EXPECT_EQ(rig.run([service, update] { return service->updateKavelEngagementSettings(update); }), "ok");
        EXPECT_EQ(service->accountSettingsStatus().value()->settings.kavelEngagementSettings, row.after);
        EXPECT_EQ(service->cachedAccountSettingsResponse()->settings.kavelEngagementSettings, row.after);
        const auto& map = service->accountSettingStatusMap();
        // The merged value has to reach three places: the overall status, the cache and this
        // setting's own entry.
        EXPECT_EQ(map.at(Service::SettingName("kavel_engagement_settings")).value()->settings.kavelEngagementSettings,
                  row.after);
        // The write is the last call, with no refresh after it, so the merged value was worked out
        // locally and not read back from the server.
        EXPECT_EQ(rig.api->calls.back(), "engagement");
        const auto logs = takeAccountRecords();
        ASSERT_EQ(logs.size(), 1U);
        // Searching from position 0 with rfind matches only at the start of the record, which
        // leaves the printed form of the value open.
        EXPECT_EQ(logs[0].rfind("info:Setting 'kavel_engagement_settings' value '", 0), 0U) << logs[0];
    }
}

TEST(AccountSettingsServiceTests, APermissionRefreshKeepsItsEarlierValueAndCacheOnFailure) {
    ServiceRig rig;
    const auto service = rig.make();
    const DataUsageForTrainingResponse permitted{
        DataUsageForTrainingResponse::Permission(KnownDataUsagePermission::permitted)};
    // The second answer is empty, which makes the fake throw, so a success is followed by a failed
    // reload.
    rig.api->permissionAnswers = {permitted, std::nullopt};
    EXPECT_EQ(rig.run([service] { return service->refreshDataUsageForTrainingPermission(); }), "ok");
    EXPECT_EQ(service->cachedDataUsageForTrainingResponse(), permitted);
    // The failed reload still ends in "ok"; it shows in the request state and the log, while the
    // permitted value stays readable.
    EXPECT_EQ(rig.run([service] { return service->refreshDataUsageForTrainingPermission(); }), "ok");
    const auto permission = service->dataUsageForTrainingPermission();
    EXPECT_TRUE(permission.requestState.isReloadFailure());
    EXPECT_EQ(permission.value(), permitted.dataUsageForTraining);
    EXPECT_EQ(service->cachedDataUsageForTrainingResponse(), permitted);
    EXPECT_EQ(takeAccountRecords(), std::vector<std::string>{"error:Failed to fetch data usage for training"});
}

TEST(AccountSettingsServiceTests, CallsRunOneAtATimeAndACancelledCallerLeavesItsOperation) {
    ServiceRig rig;
    const auto service = rig.make();
    auto first = rig.start<void>([service] { return service->setAccountSetting(account_settings::trainingAllowed, true); });
    auto second = rig.start<void>([service] { return service->setAccountSetting(account_settings::birthday, std::string("2000-01-02")); });
    EXPECT_EQ(rig.api->calls, std::vector<std::string>{"patch training_allowed=true"});
    // No refresh has filled the map, so the birthday gets its entry only when its own update
    // begins, not when it is queued.
    EXPECT_EQ(entry(*service, "birthday"), "missing");
    // Cancelling the caller's task must not stop the operation it started: the write still ends in
    // "ok", its value is kept and the queued update gets its turn.
    first.cancel();
    rig.advance(1);
    EXPECT_EQ(ServiceRig::outcome(first), "ok");
    // The second starts from what the first left.
    EXPECT_EQ(rig.api->calls,
              (std::vector<std::string>{"patch training_allowed=true", "patch birthday=2000-01-02"}));
    EXPECT_EQ(describe(service->accountSettingsStatus()), "reloading T / T");
    rig.advance(1);
    EXPECT_EQ(ServiceRig::outcome(second), "ok");
    EXPECT_EQ(service->accountSettingsStatus().value()->settings.birthday, "2000-01-02");
    // The echo of the second write holds only the birthday. Training still being true shows that
    // the service merges the one setting into its settings and does not replace them with the
    // echo.
    EXPECT_EQ(service->accountSettingsStatus().value()->settings.trainingAllowed, true);
}

TEST(AccountSettingsServiceTests, AnAccountContainerServesOneServiceForItsPersonAndWorkspace) {
    ServiceRig rig;
    // The container takes the workspace ID before the user ID, the other way round from the rig's
    // `make`. The two IDs differ so that the checks below would notice a swap.
    AccountContainer container("settings-registration-ws", "settings-registration-user");
    const auto service = mainActorValue(accountSettingsServiceRegistration(container));
    // Asking again must yield the same instance; a second one would have its own status and its
    // own queue of operations.
    EXPECT_EQ(mainActorValue(accountSettingsServiceRegistration(container)), service);
    EXPECT_EQ(service->accountID().workspaceID.rawValue(), "settings-registration-ws");
    EXPECT_EQ(service->userID().rawValue(), "settings-registration-user");
    EXPECT_TRUE(rig.api->calls.empty());
}

}  // namespace account_settings_service_tests
}  // namespace nvk
