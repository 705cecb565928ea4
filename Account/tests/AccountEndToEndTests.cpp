/*
 * Drives account managers against scripted server answers and checks what they cache and when they
 * ask the server again. One rig holds the fake server, an in-memory keychain and a map of
 * workspace APIs, so a second manager made from it finds what the first one left. Both tests
 * refresh first: that fills the keychain for the relaunch check and gives the 402 check a baseline
 * of one status request.
 */
#include "AccountAPITestRig.h"
#include "AccountTestSupport.h"
#include "nvk/AccountManager.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/BaseAPIRequests.h"
#include "nvk/EmptyValueCoding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace nvk {
namespace account_end_to_end_tests {

using account_api_test::AccountAPIRig;
using account_api_test::describe;
using account_api_test::runOnMain;

const char* kStatusPath = "accounts/check/v4-2023-04-27";
// The accounts object names wsone first while account_ordering names personal first. The tests
// expect personal, wsone, which is the order of account_ordering.
const char* kStatusBody = R"({
  "accounts": {
    "wsone": {
      "account": {"account_id": "wsone", "structure": "workspace", "plan_type": "team"},
      "last_active_subscription": {"purchase_origin_platform": "quorrel_web", "will_renew": true},
      "entitlement": {"has_active_subscription": true, "subscription_plan": "quorrelteamplan"}
    },
    "personal": {
      "account": {"account_id": "personal", "structure": "personal", "plan_type": "free"},
      "last_active_subscription": {"purchase_origin_platform": "unsupported", "will_renew": false},
      "entitlement": {"has_active_subscription": false, "subscription_plan": "quorrelfreeplan"}
    }
  },
  "account_ordering": ["personal", "wsone"]
})";

// Managers of user "u1" over the signed clients and the fake service, with
// their status cache in one in-memory keychain.
struct EndToEndRig : AccountAPIRig {
    EndToEndRig() {
        account_test_support::journal();
        // Numbers the suites, as in account-end-to-end-1 and account-end-to-end-2, so a workspace
        // selection stored by one rig is not found by the next.
        static std::atomic<int> counter{0};
        selection = std::make_shared<DefaultActiveUserWorkspaceManager>(DefaultActiveUserWorkspaceManager::Dependencies{
            .accountManagerFactory = [](const UserID&) -> std::shared_ptr<AccountManagerProtocol> { return nullptr; },
            .currentUserIDForMigration = [] { return std::optional<UserID>(); },
            .store = UserDefaults::make("account-end-to-end-" + std::to_string(++counter), std::nullopt)});
        server.script(backendPath(kStatusPath), {{.body = kStatusBody}});
    }

    // Each call builds a new cache store and observer over the same keychain, selection and
    // server, so calling it twice imitates a relaunch. The accountAPI closure captures this, so
    // the rig must outlive its managers.
    std::shared_ptr<AccountManager> make() {
        return AccountManager::make(
            {.accountRetrievalAPI = std::make_shared<AccountAgnosticAccountAPI>(accountAgnosticClient()),
             .accountStatusResponseCacheStore = std::make_shared<AccountStatusResponseCacheStore>(
                 UserID("u1"), nullptr, appGroupKeychain(AccountConstants::keychainService, false, keychain)),
             .accountStatusRefreshObserver = std::make_shared<DefaultAccountStatusRefreshObserver>(),
             .activeUserWorkspaceManager = selection,
             .userID = UserID("u1"),
             .accountAPI = [this](const AccountContainer& container) -> std::shared_ptr<AccountAPI> {
                 // The lookup inserts a null pointer for an unknown workspace and the next line
                 // fills it. Later calls get the same API object, which lets a test take out the
                 // very client the manager was given.
                 auto& api = workspaceAPIs[container.accountIdentifier()];
                 if (!api) api = std::make_shared<WorkspaceAccountAPI>(workspaceClient(container.accountIdentifier()));
                 return api;
             }});
    }
    std::size_t statusRequests() const { return server.requests(backendPath(kStatusPath)).size(); }

    std::shared_ptr<InMemoryKeychainBackend> keychain = std::make_shared<InMemoryKeychainBackend>();
    std::shared_ptr<DefaultActiveUserWorkspaceManager> selection;
    std::map<std::string, std::shared_ptr<WorkspaceAccountAPI>> workspaceAPIs;
};

std::vector<std::string> ids(const std::vector<Account>& accounts) {
    std::vector<std::string> out;
    for (const auto& account : accounts) out.push_back(account.workspaceID.rawValue());
    return out;
}

TEST(AccountEndToEndTests, ARefreshIsCachedAndARelaunchPublishesItBeforeAnyRequest) {
    EndToEndRig rig;
    const auto manager = rig.make();
    EXPECT_TRUE(manager->accountsPublisher()->value().empty());
    const auto refreshed = runOnMain<AccountManagerAccountInfo>([manager] { return manager->refreshAccounts(); });
    ASSERT_TRUE(refreshed.isSuccess()) << describe(refreshed.error());
    EXPECT_EQ(ids(manager->accountsPublisher()->value()), (std::vector<std::string>{"personal", "wsone"}));
    // Reads through a separate store object, so a hit shows that the response reached the keychain
    // and is not just held in the manager's memory.
    const AccountStatusResponseCacheStore written(UserID("u1"), nullptr,
                                                  appGroupKeychain(AccountConstants::keychainService, false, rig.keychain));
    ASSERT_TRUE(written.lastAccountStatusResponse());
    EXPECT_EQ(written.lastAccountStatusResponse()->accountOrdering.size(), 2U);
    EXPECT_EQ(rig.statusRequests(), 1U);

    // Nothing runs the executor between here and the checks: the list has to be there as soon as
    // make() returns, with the count still at 1.
    const auto relaunched = rig.make();
    EXPECT_EQ(ids(relaunched->accountsPublisher()->value()), (std::vector<std::string>{"personal", "wsone"}));
    EXPECT_EQ(relaunched->defaultAccountPublisher()->value()->workspaceID, WorkspaceID("personal"));
    EXPECT_EQ(rig.statusRequests(), 1U);
}

TEST(AccountEndToEndTests, APaymentRequiredAnswerOnAWorkspaceClientRefreshesOnce) {
    EndToEndRig rig;
    const auto manager = rig.make();
    ASSERT_TRUE(runOnMain<AccountManagerAccountInfo>([manager] { return manager->refreshAccounts(); }).isSuccess());
    (void)manager->accountContainer(WorkspaceID("wsone"));
    MainExecutor::shared().runUntilIdle();
    // at() throws if no API was made for wsone, so the container request and the idle run above
    // have to come first.
    const auto api = rig.workspaceAPIs.at("wsone");

    rig.server.script("/scripted/paid", {{.status = 402, .body = R"({"detail":"payment required"})"}});
    const auto client = api->workspaceClient();
    const URL url = *URL::parse(rig.server.url("/scripted/paid"));
    const auto paid = runOnMain<EmptyValue>([client, url] {
        // Without retries the single 402 is the final answer, and the call fails at once.
        BaseAPI::RequestOptions options{.retryPolicy = BaseAPI::RetryPolicy::none};
        return client->get<EmptyValue>(url, options);
    });
    EXPECT_TRUE(paid.isFailure());
    // Waits for the fetch to end as well as for the count, because the second request is counted
    // before its answer has been handled.
    account_api_test::drive([&] { return rig.statusRequests() == 2U && !manager->isFetchingAccountsPublisher()->value(); });
    EXPECT_EQ(rig.statusRequests(), 2U);
}

}  // namespace account_end_to_end_tests
}  // namespace nvk
