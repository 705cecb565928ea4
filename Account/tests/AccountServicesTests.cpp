/*
 * Checks the services that hang off one account: its storage directory, its data provider, its log
 * and analytics context, and the helpers that reach them from an object that knows an account. A
 * fake manager supplies the account list, and a mock user manager serves that fake through a
 * person's container, which is where the providers look for it. A manager therefore has to be
 * served for the user who owns a container before that container's provider is resolved. Much of
 * the checking is by pointer, to show that repeated lookups share one object.
 */
#include "AccountTestSupport.h"
#include "nvk/AccountDataProvider.h"
#include "nvk/AccountContextRegistrations.h"
#include "nvk/AccountDataStorage.h"
#include "nvk/AccountRegistrations.h"
#include "nvk/AccountServiceProviding.h"
#include "nvk/UserManager.h"

#include <gtest/gtest.h>

#include <set>

namespace nvk {
namespace account_services_tests {

using account_test_support::entry;
using account_test_support::FakeAccountManager;
using account_test_support::takeAccountEvents;

// The size check comes first because the subtraction is unsigned and would wrap for a text shorter
// than the suffix. Just the end of a path is compared, since the folder above it depends on the
// machine.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(AccountDataStorageTests, DirectoriesAreNamedByTheAccountAndCannotLeaveTheirFolder) {
    struct Row {
        const char* user;
        const char* workspace;
        const char* subdirectory;
        const char* path;
    };
    // The user and workspace are escaped separately and joined with "__". A slash becomes %2F, so
    // "../../etc" stays one path component, and a percent sign becomes %25, so the user "u%2F"
    // can't share a directory with "u/". Dots are escaped when they make up the whole name, as in
    // "..", but kept inside a longer one such as "a/../b".
    const Row rows[] = {
        {"u1", "w1", "", "/workspace-data/u1__w1"},
        {"u1", "w1", "cache", "/workspace-data/u1__w1/cache"},
        {"u1", "../../etc", "", "/workspace-data/u1__..%2F..%2Fetc"},
        {"a/b", "w", "", "/workspace-data/a%2Fb__w"},
        {"u%2F", "w", "", "/workspace-data/u%252F__w"},
        {"u1", "w1", "..", "/workspace-data/u1__w1/%2E%2E"},
        {"u1", "w1", ".", "/workspace-data/u1__w1/%2E"},
        {"u1", "w1", "a/../b", "/workspace-data/u1__w1/a%2F..%2Fb"},
    };
    for (const auto& row : rows) {
        const DefaultAccountDataStorage storage({UserID(row.user), WorkspaceID(row.workspace)});
        const std::string path = storage.directoryURL(row.subdirectory).path();
        EXPECT_TRUE(endsWith(path, row.path)) << path << " for " << row.path;
    }
    // The length is passed because a string built from the bare literal would end at the zero byte
    // and hold just "a".
    EXPECT_EQ(safeDirectoryName(std::string("a\0b", 3)), "a%00b");
    const DefaultAccountDataStorage storage({UserID("u1"), WorkspaceID("w1")});
    EXPECT_EQ(storage.directoryURL().path(), storage.directoryURL("").path());
}

// Distinct only for identifiers without "__" and without "_" at an end:
// those get distinct directories, the others may meet.
TEST(AccountDataStorageTests, DirectoriesAreDistinctForIdentifiersWithoutUnderscoreEdges) {
    const auto directory = [](const char* user, const char* workspace) {
        return DefaultAccountDataStorage({UserID(user), WorkspaceID(workspace)}).directoryURL().path();
    };
    // Near misses around the separator: "a_n" with "n" gives a_n__n, while "a" with "n_n" gives
    // a__n_n. The "%5F" entries check that an identifier that already looks escaped keeps a name
    // of its own.
    const std::pair<const char*, const char*> distinct[] = {
        {"ann", "x"}, {"ann", "x_ws"}, {"ann_x", "ws"}, {"an", "n"}, {"a_n", "n"}, {"a", "n_n"}, {"%5F", "x"}, {"a", "%5Fx"},
    };
    std::set<std::string> seen;
    for (const auto& [user, workspace] : distinct) {
        EXPECT_TRUE(seen.insert(directory(user, workspace)).second) << user << " " << workspace;
    }
    // Both sides join to ann__x__ws, and in the next line both join to a___b. This pins down the
    // limit of the naming scheme; code that needs separate directories must not use such
    // identifiers.
    EXPECT_EQ(directory("ann__x", "ws"), directory("ann", "x__ws"));
    EXPECT_EQ(directory("a_", "b"), directory("a", "_b"));
}

TEST(AccountDataStorageTests, NormalizedAndComposedUserIDs) {
    auto account = [](const char* structure, std::optional<std::string> userID) {
        auto value = Account::make(entry({.id = "w", .structure = structure}));
        if (userID) value.userID = AccountUserID(*userID);
        return value;
    };
    // For a personal account the result is the first non-empty piece between "__" separators:
    // "a__b" and "__a__b" both give "a", and "__" alone has no such piece and gives nothing. A
    // workspace account keeps its ID whole.
    EXPECT_EQ(normalizedUserID(account("personal", "a__b")), NormalizedUserID("a"));
    EXPECT_EQ(normalizedUserID(account("personal", "__a__b")), NormalizedUserID("a"));
    EXPECT_EQ(normalizedUserID(account("workspace", "a__b")), NormalizedUserID("a__b"));
    EXPECT_EQ(normalizedUserID(account("personal", std::nullopt)), std::nullopt);
    EXPECT_EQ(normalizedUserID(account("personal", "__")), std::nullopt);
    EXPECT_EQ(composedAccountUserID("a", std::string("b")), "a__b");
    EXPECT_EQ(composedAccountUserID("a", std::nullopt), "a");
}

TEST(AccountDataProviderTests, AnUnlistedAccountIsAPlaceholderUntilTheManagerListsIt) {
    account_test_support::journal();
    (void)takeAccountEvents();
    const auto manager = std::make_shared<FakeAccountManager>();
    // The list holds another account from the start, so the placeholder is due to w1 being missing
    // and not to an empty list.
    const auto other = Account::make(entry({.id = "w0"}));
    manager->setAccounts({other});
    const AccountDataProvider provider({UserID("u1"), WorkspaceID("w1")}, manager);
    const auto account = provider.account();
    EXPECT_EQ(account->value(), AccountDataProvider::placeholder(WorkspaceID("w1")));
    EXPECT_EQ(account->value().canAccessWithSession, true);
    // Asking for the unlisted account reported one event. Taking it here empties the record, so
    // the check at the end covers just what follows.
    const auto events = takeAccountEvents();
    ASSERT_EQ(events.size(), 1U);
    ASSERT_TRUE(events[0].attributes);
    EXPECT_TRUE(events[0].attributes->contains("usr.account_id"));
    EXPECT_TRUE(events[0].attributes->contains("usr.account_ids"));

    const auto listed = Account::make(entry({.id = "w1", .planType = "plus"}));
    manager->setAccounts({other, listed});
    EXPECT_EQ(provider.account()->value(), listed);
    // An account that leaves the list keeps its last value.
    manager->setAccounts({other});
    EXPECT_EQ(provider.currentAccount(), listed);
    // Neither the listing of w1 nor its later removal reports anything.
    EXPECT_TRUE(takeAccountEvents().empty());
}

// The shared "userManager" hands out containers whose "accountManager" the
// test chooses.
struct ServedManagers {
    // The registration is process-wide, so the destructor has to undo it; otherwise the mock would
    // stay in place for later tests.
    ServedManagers() {
        registerMainActor<std::shared_ptr<UserManager>>(userManagerRegistration(), [users = users] { return users; });
    }
    ~ServedManagers() { userManagerRegistration().reset(); }
    // Puts the manager into that user's own container, so two users can be served different
    // managers.
    void serve(const std::string& user, std::shared_ptr<AccountManagerProtocol> manager) {
        registerMainActor<std::shared_ptr<AccountManagerProtocol>>(
            accountManagerRegistration(*users->userContainer(UserID(user))), [manager] { return manager; });
    }
    // Initialized before the constructor body runs, which is what lets the body capture it
    // although it is declared last.
    std::shared_ptr<UserManager> users = std::make_shared<MockUserManager>();
};

TEST(AccountDataProviderTests, TheContainerRegistrationsServeOneProviderPerAccount) {
    const auto manager = std::make_shared<FakeAccountManager>();
    manager->setAccounts({Account::make(entry({.id = "w1"})), Account::make(entry({.id = "w2"}))});
    ServedManagers served;
    served.serve("u1", manager);
    // The container takes the workspace first and the user second, the reverse of a
    // UserWorkspaceID.
    AccountContainer first("w1", "u1");
    AccountContainer second("w2", "u1");
    const auto a = mainActorValue(accountDataProviderRegistration(first));
    EXPECT_EQ(mainActorValue(accountDataProviderRegistration(first)), a);
    const auto b = mainActorValue(accountDataProviderRegistration(second));
    EXPECT_NE(a, b);
    // Both providers share one manager, so the workspace has to come from the container each was
    // resolved from.
    EXPECT_EQ(b->currentAccount().workspaceID, WorkspaceID("w2"));
    EXPECT_EQ(accountDataStorageRegistration(first)()->directoryURL().path(),
              DefaultAccountDataStorage({UserID("u1"), WorkspaceID("w1")}).directoryURL().path());
}

class Screen final : public AccountProviding {
public:
    Screen(UserWorkspaceID id, std::shared_ptr<AccountManagerProtocol> manager)
        : id_(std::move(id)), manager_(std::move(manager)) {}
    UserWorkspaceID accountID() const override { return id_; }
    std::shared_ptr<AccountManagerProtocol> accountManager() const override { return manager_; }

private:
    UserWorkspaceID id_;
    std::shared_ptr<AccountManagerProtocol> manager_;
};

TEST(AccountDataProviderTests, AnAccountProvidingObjectKeepsItsProvider) {
    const auto manager = std::make_shared<FakeAccountManager>();
    const auto listed = Account::make(entry({.id = "w1", .planType = "team"}));
    manager->setAccounts({listed});
    ServedManagers served;
    // The fake's account containers belong to "user".
    served.serve("user", manager);
    // The screen's user is u1, but its provider is found through the account container that the
    // manager hands out, and that one belongs to "user". Hence the manager is served under "user"
    // and not under u1, while userID() still answers from the screen's own account ID.
    const Screen screen({UserID("u1"), WorkspaceID("w1")}, manager);
    const auto provider = screen.accountDataProvider();
    EXPECT_EQ(screen.accountDataProvider(), provider);
    EXPECT_EQ(screen.account()->value(), listed);
    EXPECT_EQ(screen.userID(), UserID("u1"));
}

// Keeps the container it found once, as a screen of one account would.
struct AccountScreen final : AccountIDProviding, AccountContainerProviding {
    UserWorkspaceID accountID() const override { return {UserID("u1"), WorkspaceID("w1")}; }
    std::shared_ptr<AccountContainer> accountContainer() const override { return container; }
    // Runs during construction, when `container` has no value yet, so the lookup may rely on
    // accountID(), which returns constants, but not on accountContainer(). The nvk:: prefix is
    // needed because the member function of the same name hides the free one.
    std::shared_ptr<AccountContainer> container = nvk::accountContainer(*this);
};

TEST(AccountDataProviderTests, TheProvidingConveniencesReachTheAccountsContainer) {
    const auto manager = std::make_shared<FakeAccountManager>();
    const auto listed = Account::make(entry({.id = "w1"}));
    manager->setAccounts({listed});
    ServedManagers served;
    // Two steps need a manager: u1 is the user in the screen's account ID, through which the
    // container is found, and "user" owns the container that comes back, through which its
    // provider is resolved.
    served.serve("u1", manager);
    // The fake's account containers belong to "user".
    served.serve("user", manager);
    const AccountScreen screen;
    EXPECT_EQ(screen.userID(), UserID("u1"));
    ASSERT_TRUE(screen.container);
    EXPECT_EQ(screen.container->accountIdentifier(), "w1");
    // Only the workspace of a whole account ID picks the manager's container.
    EXPECT_EQ(accountContainer(*manager, {UserID("someone else"), WorkspaceID("w1")})->accountIdentifier(), "w1");
    const auto provider = accountDataProvider(screen);
    EXPECT_EQ(provider, mainActorValue(accountDataProviderRegistration(*screen.container)));
    EXPECT_EQ(provider->currentAccount(), listed);
    // The directory follows the container's owner, "user", and not the u1 of the screen's account
    // ID.
    EXPECT_EQ(accountDataStorage(screen)->directoryURL().path(),
              DefaultAccountDataStorage({UserID("user"), WorkspaceID("w1")}).directoryURL().path());
    EXPECT_EQ(analytics(screen), mainActorValue(analyticsRegistration(*screen.container)));
    EXPECT_EQ(currentAccounts(*manager), std::vector<Account>{listed});
    // A data provider is itself an account-ID provider of its account.
    const AccountDataProvider own(screen.accountID(), manager);
    EXPECT_EQ(own.userID(), UserID("u1"));
    EXPECT_EQ(own.accountID(), screen.accountID());
}

TEST(AccountDataProviderTests, TheWorkspaceClientNamesTheAccountUnlessItIsPersonal) {
    // The first pair is spelled out to give the list its element type; the braces after it convert
    // to that. An unknown structure is treated like a workspace and gets the header.
    for (const auto& [structure, header] : {std::pair{"workspace", true}, {"personal", false}, {"unknown", true}}) {
        const auto account = Account::make(entry({.id = "w1", .structure = structure}));
        const auto client = apiAccount(account);
        EXPECT_EQ(client.accountID, "w1");
        EXPECT_EQ(client.shouldIncludeAccountIDHeader, header) << structure;
    }
}

TEST(AccountContextTests, RecordsAndEventsOfAnAccountCarryItsWorkspace) {
    AccountContainer container("w1", "u1");
    const auto log = logContextProviderRegistration(container)()->logContext();
    ASSERT_TRUE(log && log->additionalAttributes);
    // Log records name the workspace under "account_id", analytics events under "workspace_id".
    // Comparing the whole map also shows that nothing else is added.
    EXPECT_EQ(*log->additionalAttributes, (LogAttributes{{"account_id", "w1"}}));
    EXPECT_FALSE(log->userIdentityOverride);
    EXPECT_FALSE(log->isDisabled);
    const auto analytics = analyticsContextProviderRegistration(container)()->analyticsContext();
    ASSERT_TRUE(analytics && analytics->additionalUserProperties);
    EXPECT_EQ(*analytics->additionalUserProperties, (EventProperties{{"workspace_id", "w1"}}));
    EXPECT_FALSE(analytics->additionalProperties);
    // The context provider is read from the concrete class, so a null cast here means that another
    // kind of analytics was registered.
    const auto tracking = std::dynamic_pointer_cast<const DefaultAnalytics>(mainActorValue(analyticsRegistration(container)));
    ASSERT_TRUE(tracking);
    EXPECT_EQ(tracking->contextProvider(), analyticsContextProviderRegistration(container)());
}

TEST(AccountContextTests, ARegistrationResolvesAfterItsContainerObjectIsGone) {
    auto container = std::make_unique<AccountContainer>("w1", "u1");
    // The registration holds the container's manager, not the object.
    const auto registration = analyticsRegistration(*container);
    // Nothing has been resolved up to here, so the analytics object is first built after the
    // container object is destroyed.
    container.reset();
    const auto tracking = std::dynamic_pointer_cast<const DefaultAnalytics>(mainActorValue(registration));
    ASSERT_TRUE(tracking);
    const auto context = tracking->contextProvider()->analyticsContext();
    ASSERT_TRUE(context && context->additionalUserProperties);
    EXPECT_EQ(*context->additionalUserProperties, (EventProperties{{"workspace_id", "w1"}}));
}

}  // namespace account_services_tests
}  // namespace nvk
