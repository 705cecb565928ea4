/*
 * Drives an account manager through start, refresh, payment-required signals and logout, over a
 * scripted API, an in-memory keychain and a separate defaults store. The rig owns these fakes and
 * passes them to the manager, so a test can seed them before make() and read them back afterwards.
 * Seeding has to come first, because the manager restores its accounts and repairs the selection
 * while it is being made. Time is virtual: settle runs queued work and advance moves the clock,
 * which is when scripted answers arrive.
 */
#include "AccountAPITestRig.h"
#include "AccountTestSupport.h"
#include "nvk/AccountManager.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/Factory.h"
#include "nvk/Sink.h"

#include <gtest/gtest.h>

#include <atomic>

namespace nvk {
namespace account_manager_tests {

using account_test_support::FakeAccountAPI;
using account_test_support::response;
using account_test_support::takeAccountRecords;
using Info = AccountManagerAccountInfo;

// The manager of user "u1" over fakes, on the main executor's virtual clock.
struct ManagerRig : account_test_support::MainExecutorSteps {
    ManagerRig() {
        account_api_test::setUpProcess();
        account_test_support::journal();
        (void)takeAccountRecords();
        // The running number gives each rig its own store name, so a selection saved by one rig
        // can't show up in the next, even within one test's loop.
        static std::atomic<int> counter{0};
        defaults = UserDefaults::make("account-manager-tests-" + std::to_string(++counter), std::nullopt);
        selection = std::make_shared<DefaultActiveUserWorkspaceManager>(DefaultActiveUserWorkspaceManager::Dependencies{
            .accountManagerFactory = [](const UserID&) -> std::shared_ptr<AccountManagerProtocol> { return nullptr; },
            .currentUserIDForMigration = [] { return std::optional<UserID>(); },
            .store = defaults});
    }

    // Builds a new store over the same keychain on each call, so a test reads what the manager
    // really saved and not state held in the manager's own store object. The user ID and keychain
    // service must match on both sides.
    std::shared_ptr<AccountStatusResponseCacheStore> cache() const {
        return std::make_shared<AccountStatusResponseCacheStore>(
            UserID("u1"), nullptr, appGroupKeychain(AccountConstants::keychainService, false, keychain));
    }
    // The same fake serves the list requests and the API of each account container. A signal sent
    // with publish therefore reaches the containers, and calls() counts the requests from both
    // routes.
    std::shared_ptr<AccountManager> make() {
        return AccountManager::make({.accountRetrievalAPI = api,
                                     .accountStatusResponseCacheStore = cache(),
                                     .accountStatusRefreshObserver = observer,
                                     .activeUserWorkspaceManager = selection,
                                     .userID = UserID("u1"),
                                     .accountAPI = [api = api](const AccountContainer&) -> std::shared_ptr<AccountAPI> {
                                         return api;
                                     }});
    }

    // Turns a task's state into one comparable string. The result is read only once the task has
    // finished; a success shows the number of listed accounts, a failure its error description.
    static std::string outcome(const Task<Info>& task) {
        if (!task.isFinished()) return "running";
        const auto result = task.detailState()->result();
        if (result.isSuccess()) return "accounts " + std::to_string(result.value()->accounts.size());
        return account_api_test::describe(result.error());
    }

    std::shared_ptr<FakeAccountAPI> api = std::make_shared<FakeAccountAPI>();
    std::shared_ptr<InMemoryKeychainBackend> keychain = std::make_shared<InMemoryKeychainBackend>();
    std::shared_ptr<DefaultAccountStatusRefreshObserver> observer = std::make_shared<DefaultAccountStatusRefreshObserver>();
    UserDefaultsPtr defaults;
    std::shared_ptr<DefaultActiveUserWorkspaceManager> selection;
};

std::vector<std::string> ids(const std::vector<Account>& accounts) {
    std::vector<std::string> out;
    for (const auto& account : accounts) out.push_back(account.workspaceID.rawValue());
    return out;
}

// What describe returns for a cancelled task.
const std::string kCancelled = "Swift.CancellationError 1";

UserWorkspaceID pair(const char* user, const char* workspace) { return {UserID(user), WorkspaceID(workspace)}; }

TEST(AccountManagerTests, StartsFromTheCacheAndRepairsOnlyThisUsersSelection) {
    struct Row {
        const char* name;
        std::vector<std::string> ordering;
        std::optional<UserWorkspaceID> selectionBefore;
        std::vector<std::string> accounts;
        std::optional<UserWorkspaceID> selectionAfter;
        std::vector<std::string> records;
    };
    // A selection is repaired only if it belongs to "u1". There "zz" is not in the response, so
    // the first ordered account "b" replaces it, while "w" of "u2" stays although it isn't listed
    // either. The last row's order is empty, so nothing can be restored and no selection is made.
    const Row rows[] = {
        {"no selection", {"b", "a"}, std::nullopt, {"b", "a"}, pair("u1", "b"), {"info:Active workspace set: b, user: u1"}},
        {"a listed selection", {"b", "a"}, pair("u1", "a"), {"b", "a"}, pair("u1", "a"), {}},
        {"a stale selection",
         {"b", "a"},
         pair("u1", "zz"),
         {"b", "a"},
         pair("u1", "b"),
         {"error:Received an account response missing the current active account ID",
          "info:Active workspace set: b, user: u1"}},
        {"another user's selection", {"b", "a"}, pair("u2", "w"), {"b", "a"}, pair("u2", "w"), {}},
        {"an empty cached order",
         {},
         std::nullopt,
         {},
         std::nullopt,
         {"error:Failed restoring cached account info response"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ManagerRig rig;
        rig.cache()->setLastAccountStatusResponse(response({{.id = "a"}, {.id = "b"}}, row.ordering));
        // Changing the selection can write a record of its own, so the journal is drained
        // afterwards and row.records covers only what make() causes.
        rig.selection->setActiveUserWorkspaceID(row.selectionBefore, false);
        (void)takeAccountRecords();
        const auto manager = rig.make();
        EXPECT_EQ(ids(manager->accountsPublisher()->value()), row.accounts);
        EXPECT_EQ(manager->defaultAccountPublisher()->value().has_value(), !row.accounts.empty());
        EXPECT_EQ(rig.selection->activeUserWorkspaceID(), row.selectionAfter);
        EXPECT_EQ(takeAccountRecords(), row.records);
        // Starting up relies on the cache alone and sends no request.
        EXPECT_EQ(rig.api->calls(), 0);
    }
}

TEST(AccountManagerTests, ASupersededFetchIsCancelledAndTheNewerOneStaysRegistered) {
    ManagerRig rig;
    const auto manager = rig.make();
    const auto first = response({{.id = "a"}}, {"a"});
    const auto second = response({{.id = "a"}, {.id = "b"}}, {"b", "a"});
    // The answers are used in call order: the older fetch would get its answer after one second,
    // the newer one after two.
    rig.api->script({{.seconds = 1, .response = first}, {.seconds = 2, .response = second}});
    std::vector<bool> fetching;
    auto flag = sink(manager->isFetchingAccountsPublisher()->publisher(), [&](bool value) { fetching.push_back(value); });

    auto older = rig.start<Info>([manager] { return manager->refreshAccounts(); });
    auto newer = rig.start<Info>([manager] { return manager->refreshAccounts(); });
    // At one second the older fetch's answer is due but its task ends as cancelled, while the
    // newer one still has a second to go.
    ManagerRig::advance(1);
    EXPECT_EQ(ManagerRig::outcome(older), kCancelled);
    EXPECT_EQ(ManagerRig::outcome(newer), "running");
    // The end of the cancelled fetch must not clear the flag, which now stands for the newer
    // fetch.
    EXPECT_TRUE(manager->isFetchingAccountsPublisher()->value());
    ManagerRig::advance(1);
    EXPECT_EQ(ManagerRig::outcome(newer), "accounts 2");
    EXPECT_EQ(ids(manager->accountsPublisher()->value()), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(rig.cache()->lastAccountStatusResponse(), second);
    EXPECT_EQ(fetching.back(), false);
    // A third false would mean that the superseded fetch had reported idle while the newer one was
    // still running.
    EXPECT_EQ(std::count(fetching.begin(), fetching.end(), false), 2);  // the start value and the end
}

TEST(AccountManagerTests, AStatusRefreshRunsBesideAListRefresh) {
    ManagerRig rig;
    const auto manager = rig.make();
    // Both requests below are answered from this single step.
    rig.api->script({{.seconds = 1, .response = response({{.id = "a"}}, {"a"})}});
    auto list = rig.start<Info>([manager] { return manager->refreshAccounts(); });
    auto status = rig.start<Info>([manager] { return manager->refreshAccountStatus(WorkspaceID("a")); });
    ManagerRig::advance(1);
    EXPECT_EQ(ManagerRig::outcome(list), "accounts 1");
    // Only a second list refresh supersedes the first; a status refresh leaves the list refresh
    // running, so both tasks succeed and two requests are counted.
    EXPECT_EQ(ManagerRig::outcome(status), "accounts 1");
    EXPECT_EQ(rig.api->calls(), 2);
    EXPECT_FALSE(manager->isFetchingAccountsPublisher()->value());
}

TEST(AccountManagerTests, AFailedOrEmptyFetchChangesNothing) {
    ManagerRig rig;
    // Starting with "a" lets the checks tell an untouched state from an emptied one, and from one
    // that took over "b".
    rig.cache()->setLastAccountStatusResponse(response({{.id = "a"}}, {"a"}));
    const auto manager = rig.make();
    // The first answer has an entry but an empty order, which gives the no-accounts error. The
    // second has no response at all and gives the URL error. The loop expects them in this order.
    rig.api->script({{.seconds = 1, .response = response({{.id = "b"}}, {})}, {.seconds = 1, .response = std::nullopt}});
    for (const char* expected : {"Account.AccountManager.AccountError 0", "NSURLErrorDomain -1011"}) {
        auto task = rig.start<Info>([manager] { return manager->refreshAccounts(); });
        ManagerRig::advance(1);
        EXPECT_EQ(ManagerRig::outcome(task), expected);
        EXPECT_EQ(ids(manager->accountsPublisher()->value()), std::vector<std::string>{"a"});
        // The cached response is run through accountInfo so that its ordered list can be compared.
        // An empty cache becomes an empty list, which fails the comparison instead of
        // dereferencing nothing.
        EXPECT_EQ(ids(rig.cache()->lastAccountStatusResponse() ? accountInfo(*rig.cache()->lastAccountStatusResponse(), std::nullopt).accounts
                                                               : std::vector<Account>{}),
                  std::vector<std::string>{"a"});
        EXPECT_FALSE(manager->isFetchingAccountsPublisher()->value());
    }
}

TEST(AccountManagerTests, ABurstOfPaymentRequiredSignalsGivesOneFetch) {
    ManagerRig rig;
    rig.cache()->setLastAccountStatusResponse(response({{.id = "a"}}, {"a"}));
    const auto manager = rig.make();
    const auto container = manager->accountContainer(WorkspaceID("a"));
    // Asking twice for the same workspace returns the same container, which is why only one
    // observation is counted below.
    EXPECT_EQ(manager->accountContainer(WorkspaceID("a")), container);
    // The observation is registered in queued work, so it can be counted only after settling.
    ManagerRig::settle();
    EXPECT_EQ(rig.observer->observationCount(), 1U);
    // The answer adds "c", so the published list shows that the single fetch was also applied.
    rig.api->script({{.seconds = 1, .response = response({{.id = "a"}, {.id = "c"}}, {"a", "c"})}});
    (void)takeAccountRecords();
    // All three signals are sent before the executor gets to run, so they form one burst.
    for (int i = 0; i < 3; ++i) rig.api->publish(402);
    ManagerRig::settle();
    ManagerRig::advance(1);
    EXPECT_EQ(rig.api->calls(), 1);
    EXPECT_EQ(ids(manager->accountsPublisher()->value()), (std::vector<std::string>{"a", "c"}));
    // rfind with position 0 looks only at the start of the text, so a result of 0 means the record
    // begins with "info:" and is no error.
    for (const auto& record : takeAccountRecords()) EXPECT_EQ(record.rfind("info:", 0), 0U) << record;
}

TEST(AccountManagerTests, LogoutTearsDownInOrderAndLaterRefreshesWriteNothing) {
    ManagerRig rig;
    rig.cache()->setLastAccountStatusResponse(response({{.id = "a"}}, {"a"}));
    const auto manager = rig.make();
    const auto container = manager->accountContainer(WorkspaceID("a"));
    // The probe yields 1 by default and 2 through an override registered in the account's
    // container. Getting 1 again after the logout shows that the container's registrations were
    // reset.
    const Factory<int> probe(container->container(), "probe", [] { return 1; });
    probe.registerFactory([] { return 2; });
    ASSERT_EQ(probe(), 2);
    // Five seconds keep this fetch in flight while the logout happens.
    rig.api->script({{.seconds = 5, .response = response({{.id = "a"}}, {"a"})}});
    auto inFlight = rig.start<Info>([manager] { return manager->refreshAccounts(); });

    // The three sinks share one list, so it shows the order across publishers and not just within
    // each.
    std::vector<std::string> events;
    auto accounts = sink(manager->accountsPublisher()->publisher(),
                         [&](const std::vector<Account>& value) { events.push_back("accounts " + std::to_string(value.size())); });
    auto fetching = sink(manager->isFetchingAccountsPublisher()->publisher(),
                         [&](bool value) { events.push_back(value ? "fetching" : "idle"); });
    auto defaults = sink(manager->defaultAccountPublisher()->publisher(), [&](const std::optional<Account>& value) {
        events.push_back(value ? "default" : "no default");
    });
    // Drops the values the sinks received on subscribing, which leaves only what the logout
    // publishes.
    events.clear();
    (void)takeAccountRecords();

    manager->handleLogOut();
    ManagerRig::settle();
    // The cancelled fetch's completion publishes nothing more.
    EXPECT_EQ(events, (std::vector<std::string>{"accounts 0", "no default", "idle"}));
    EXPECT_EQ(ManagerRig::outcome(inFlight), kCancelled);
    EXPECT_EQ(rig.cache()->lastAccountStatusResponse(), std::nullopt);
    EXPECT_EQ(rig.selection->activeUserWorkspaceID(), std::nullopt);
    EXPECT_EQ(probe(), 1);
    EXPECT_EQ(rig.observer->observationCount(), 0U);
    // The logout is recorded before the selection is cleared.
    EXPECT_EQ(takeAccountRecords(), (std::vector<std::string>{"info:Logging out", "info:Active workspace set: nil"}));

    // A refresh after logout is cancelled at once: nothing is requested,
    // cached or published.
    auto late = rig.start<Info>([manager] { return manager->refreshAccounts(); });
    // Ten seconds is longer than the scripted five, so a request made by mistake would have had
    // time to be answered and stored.
    ManagerRig::advance(10);
    EXPECT_EQ(ManagerRig::outcome(late), kCancelled);
    // The one call is the fetch that was in flight before the logout.
    EXPECT_EQ(rig.api->calls(), 1);
    EXPECT_EQ(rig.cache()->lastAccountStatusResponse(), std::nullopt);
    EXPECT_TRUE(manager->accountsPublisher()->value().empty());
    // A payment-required signal must not start a fetch any more either, since the logout removed
    // the observation.
    rig.api->publish(402);
    ManagerRig::advance(10);
    EXPECT_EQ(rig.api->calls(), 1);

    // A container after logout is reported and still handed out.
    const auto fresh = manager->accountContainer(WorkspaceID("a"));
    // The logout dropped the old container, so the same workspace ID now gives a different one.
    EXPECT_NE(fresh, container);
    const auto events2 = account_test_support::takeAccountEvents();
    ASSERT_EQ(events2.size(), 1U);
    EXPECT_EQ(events2[0].kind, "assertion");
}

TEST(AccountManagerTests, ALogoutAsAFetchCompletesStaysALogout) {
    // The logout lands a number of main-executor turns after the answer
    // arrives, so every step of the fetch's completion meets it once.
    for (int turns = 0; turns <= 6; ++turns) {
        SCOPED_TRACE("logout after " + std::to_string(turns) + " turns");
        ManagerRig rig;
        const auto manager = rig.make();
        rig.api->script({{.seconds = 1, .response = response({{.id = "a"}, {.id = "b"}}, {"b", "a"})}});
        // Everything published once the logout has returned.
        std::vector<std::string> afterLogout;
        bool loggedOut = false;
        // Queues itself again with one turn less until none is left, then logs out; with 0 turns
        // the logout runs inside the answer callback itself. The queued lambda refers to this
        // local by reference, so the queue must be run down before the loop body ends.
        std::function<void(int)> logOutAfter = [&](int left) {
            if (left > 0) {
                return MainExecutor::shared().enqueue([&logOutAfter, left] { logOutAfter(left - 1); });
            }
            manager->handleLogOut();
            // Set only after handleLogOut returns, so the values that the logout itself publishes
            // are not counted as late ones.
            loggedOut = true;
        };
        bool answered = false;
        rig.api->onAnswer([&] {
            // Both fetches get an answer, but exchange lets only the first one schedule the
            // logout.
            if (!std::exchange(answered, true)) logOutAfter(turns);
        });
        auto accounts = sink(manager->accountsPublisher()->publisher(), [&](const std::vector<Account>& value) {
            if (loggedOut) afterLogout.push_back("accounts " + std::to_string(value.size()));
        });
        auto defaults = sink(manager->defaultAccountPublisher()->publisher(), [&](const std::optional<Account>&) {
            if (loggedOut) afterLogout.push_back("default");
        });
        auto fetching = sink(manager->isFetchingAccountsPublisher()->publisher(), [&](bool) {
            if (loggedOut) afterLogout.push_back("fetching");
        });
        auto listFetch = rig.start<Info>([manager] { return manager->refreshAccounts(); });
        auto statusFetch = rig.start<Info>([manager] { return manager->refreshAccountStatus(WorkspaceID("a")); });
        // Two seconds take the clock past the answers at one second, and settling then runs the
        // turns still queued.
        ManagerRig::advance(2);
        ManagerRig::settle();

        // The message is evaluated only if the check fails, so front() is never called on an empty
        // list.
        EXPECT_TRUE(afterLogout.empty()) << afterLogout.front();
        EXPECT_TRUE(manager->accountsPublisher()->value().empty());
        EXPECT_FALSE(manager->defaultAccountPublisher()->value());
        EXPECT_FALSE(manager->isFetchingAccountsPublisher()->value());
        EXPECT_EQ(rig.cache()->lastAccountStatusResponse(), std::nullopt);
        EXPECT_EQ(rig.selection->activeUserWorkspaceID(), std::nullopt);
        // The stored key is checked besides the value in memory, as a late write to the store
        // would otherwise go unnoticed.
        EXPECT_EQ(rig.defaults->object(DefaultActiveUserWorkspaceManager::activeUserWorkspaceIDKey), std::nullopt);
        // Only completion is checked, because whether a fetch succeeds or is cancelled may depend
        // on the turn in which the logout lands.
        EXPECT_TRUE(listFetch.isFinished());
        EXPECT_TRUE(statusFetch.isFinished());
        // The handler refers to locals of this iteration, so it is removed before they go out of
        // scope.
        rig.api->onAnswer({});
    }
}

}  // namespace account_manager_tests
}  // namespace nvk
