/*
 * Drives the settings service through a workspace client against a scripted fake server, so that
 * request paths, query parameters, JSON decoding and the cache are exercised together. One test
 * takes a single store through a refresh, a second service for the same user, a service for
 * another user and the update of one setting. The services of a rig share nothing but its server
 * and its store, so whatever a new service shows before its first request was read from that
 * store.
 */
#include "AccountAPITestRig.h"
#include "AccountTestSupport.h"
#include "nvk/AccountSettingsService.h"

#include <gtest/gtest.h>

#include <atomic>

namespace nvk {
namespace account_settings_end_to_end_tests {

using account_api_test::AccountAPIRig;
using account_api_test::runOnMain;

const char* kSettingsPath = "settings/user";
const char* kSettingPath = "settings/account_user_setting";

// Services of the workspace "wsone" over its signed client and the fake
// service, their cache in one suite.
struct SettingsRig : AccountAPIRig {
    SettingsRig() {
        account_test_support::journal();
        // The counter gives each rig in the process its own suite name; with a fixed name, one rig
        // could start with settings cached by another.
        static std::atomic<int> counter{0};
        store = UserDefaults::make("account-settings-end-to-end-" + std::to_string(++counter), std::nullopt);
    }
    // Builds a new service on each call, so a second call for the same user plays a relaunch. The
    // lambda holds the client by value because the API may be created after this function has
    // returned.
    std::shared_ptr<AccountSettingsService> make(const char* user) {
        const auto client = workspaceClient("wsone");
        return AccountSettingsService::make(
            {Tagged<UserIDTag>(user), Tagged<WorkspaceIDTag>("wsone")},
            {.api = [client] { return std::make_shared<WorkspaceAccountSettingsServiceAPI>(client); }, .store = store});
    }
    std::size_t requests(const char* path) const { return server.requests(backendPath(path)).size(); }

    UserDefaultsPtr store;
};

// Gives nullopt both when there is no response and when the response lacks the setting, so
// comparing with false passes only for a false that was delivered.
std::optional<bool> training(const AccountSettingsService& service) {
    const auto value = service.accountSettingsStatus().value();
    return value ? value->settings.trainingAllowed : std::nullopt;
}

TEST(AccountSettingsEndToEndTests, ARefreshIsCachedPerPersonAndAnUpdateReachesTheServer) {
    SettingsRig rig;
    rig.server.script(AccountAPIRig::backendPath(kSettingsPath),
                      {{.body = R"({"settings": {"training_allowed": false, "birthday": "2000-01-02"}})"}});
    const auto service = rig.make("u1");
    EXPECT_FALSE(runOnMain<void>([service] { return service->refreshAccountSettings(); }).isFailure());
    EXPECT_EQ(training(*service), false);
    EXPECT_EQ(rig.requests(kSettingsPath), 1U);

    // A relaunch shows the cached settings before any request.
    const auto relaunched = rig.make("u1");
    EXPECT_EQ(training(*relaunched), false);
    EXPECT_EQ(relaunched->accountSettingsStatus().value()->settings.birthday, "2000-01-02");
    EXPECT_EQ(rig.requests(kSettingsPath), 1U);

    // Another member of the same workspace on this machine sees nothing of it.
    const auto other = rig.make("u2");
    EXPECT_FALSE(other->accountSettingsStatus().value());

    rig.server.script(AccountAPIRig::backendPath(kSettingPath), {{.body = R"({"training_allowed": true})"}});
    const auto updated = runOnMain<void>(
        [relaunched] { return relaunched->setAccountSetting(account_settings::trainingAllowed, true); });
    EXPECT_FALSE(updated.isFailure()) << account_api_test::describe(updated.error());
    const auto sent = rig.server.requests(AccountAPIRig::backendPath(kSettingPath));
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].method, "PATCH");
    // The setting and its value travel in the request target, not in a body. Searching for each
    // pair separately leaves the order of the parameters open.
    EXPECT_NE(sent[0].target.find("feature=training_allowed"), std::string::npos) << sent[0].target;
    EXPECT_NE(sent[0].target.find("value=true"), std::string::npos) << sent[0].target;
    EXPECT_EQ(training(*relaunched), true);
    // A new service for u1 has sent no request, so the true it shows proves that the update was
    // also written to the store.
    EXPECT_EQ(training(*rig.make("u1")), true);
    EXPECT_FALSE(rig.make("u2")->accountSettingsStatus().value());
}

}  // namespace account_settings_end_to_end_tests
}  // namespace nvk
