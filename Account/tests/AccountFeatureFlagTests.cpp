/*
 * Checks how an account's feature flags travel from the status answer into a per-workspace
 * defaults suite and an in-memory snapshot, and which of the two a read sees. A service copies the
 * suite into its snapshot when it is made; dynamic flags read the suite, other flags the snapshot.
 * FlagRig supplies the fake status API and moves the virtual clock past its answers. Suites must
 * be seeded before the service is made, and the log journal is shared by the whole process, so the
 * tests read it from a remembered position.
 */
#include "AccountAPITestRig.h"
#include "AccountTestSupport.h"
#include "nvk/AccountFeatureFlagManagerMemory.h"
#include "nvk/AccountFeatureFlagRegistrations.h"
#include "nvk/AccountFeatureFlags.h"
#include "nvk/AccountRegistrations.h"
#include "nvk/CurrentUserStore.h"
#include "nvk/CurrentValueSubject.h"
#include "nvk/DefaultsSuites.h"
#include "nvk/ErrorClassification.h"
#include "nvk/FlagRegistrations.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sink.h"
#include "nvk/Task.h"
#include "nvk/UserManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nvk {
namespace account_feature_flag_tests {

using account_test_support::FakeAccountAPI;
using account_test_support::response;
using Key = AccountFeatureFlagKey;
using Flag = AccountFeatureFlag;

// Suites of this process live in a folder of their own, removed at exit.
void setUpProcess() {
    // The static makes this run once per process. The exit handler cannot capture, so folder is
    // static too, and it is constructed before the handler is registered, which means the handler
    // runs before the string is destroyed.
    static const bool done = [] {
        static std::string folder = (std::filesystem::temp_directory_path() / "nvk-account-flags-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so the string's own buffer is passed and
        // folder then holds the real path that the exit handler removes.
        UserDefaults::setStorageDirectory(::mkdtemp(folder.data()));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return true;
    }();
    (void)done;
    account_api_test::setUpProcess();
    account_test_support::journal();
}

// "level:message" of the "flagpole" log's entries and assertions since the
// last call; assertions read "assertion:message".
std::vector<std::string> takeFlagpoleRecords() {
    // A position in the journal, kept across tests. If the last call saw 10 events and there are
    // 13 now, entries 10 to 12 are examined. A call consumes what it passes over, including events
    // of other logs.
    static std::size_t seen = 0;
    const auto events = account_test_support::journal()->events();
    std::vector<std::string> records;
    for (std::size_t i = seen; i < events.size(); ++i) {
        const auto& event = events[i];
        if (event.logName != "flagpole") continue;
        if (event.kind == "assertion") records.push_back("assertion:" + event.message);
        if (event.kind == "log") {
            records.push_back(std::string(event.level == LogLevel::error ? "error:" : "info:") + event.message +
                              (event.error ? " (with error)" : ""));
        }
    }
    // Uses the size of the copy taken above, so an event added to the journal in the meantime is
    // left for the next call.
    seen = events.size();
    return records;
}

// The "key=value" entries of a suite, keys sorted.
std::vector<std::string> contents(const std::shared_ptr<UserDefaults>& suite) {
    std::vector<std::string> out;
    for (const auto& [key, value] : suite->dictionaryRepresentation()) {
        const auto boolean = value.boolean();
        // A value that gives no boolean shows as "other", so it cannot pass for false in a
        // comparison.
        out.push_back(key + "=" + (boolean ? (*boolean ? "true" : "false") : "other"));
    }
    return out;
}

// All fourteen keys, the named ones true.
std::vector<std::string> complete(const std::vector<std::string>& on) {
    // Takes key names such as veskAvailable, not wire names such as vesk_available. A name that
    // matches no key is silently ignored, so a misspelt one yields an entry reading false. With
    // quellbarn and veskAvailable the result is two entries ending in =true and twelve ending in
    // =false.
    std::vector<std::string> out;
    for (const auto key : allAccountFeatureFlagKeys) {
        const std::string name(rawValue(key));
        out.push_back(name + "=" + (std::find(on.begin(), on.end(), name) != on.end() ? "true" : "false"));
    }
    // The keys come in declaration order while contents() gives them sorted. Since "=" sorts
    // before letters, sorting whole entries puts disableUpgradeUI and its like in the same order
    // as sorting by key alone.
    std::sort(out.begin(), out.end());
    return out;
}

// One account's flags over a scripted status API, answering after one
// second of the main executor's virtual clock. Each rig has a workspace of
// its own.
struct FlagRig {
    explicit FlagRig(std::string user = "u1", std::optional<std::string> workspace = std::nullopt)
        : accountID{UserID(std::move(user)), WorkspaceID(workspace ? *workspace : uniqueWorkspace())} {
        // Sets the storage folder before the rig opens its first suite, then discards records left
        // by earlier tests. Building a second rig in the middle of a test therefore also drops the
        // records gathered so far.
        setUpProcess();
        (void)takeFlagpoleRecords();
    }
    // Suites stay in the process's folder after a rig is gone. A new name for each rig, wflags1
    // and then wflags2, keeps one table row from reading what the row before it stored.
    static std::string uniqueWorkspace() {
        static std::atomic<int> counter{0};
        return "wflags" + std::to_string(++counter);
    }

    // The closure copies the shared pointer, so the service does not need the rig to stay alive,
    // yet answers scripted later on the rig still reach it because both hold the same fake.
    std::shared_ptr<AccountFeatureFlagService> make(const std::vector<Flag>& flags = Flag::allFlags()) const {
        return std::make_shared<AccountFeatureFlagService>(
            accountID, flags, [api = api](const UserWorkspaceID& account) {
                return std::make_shared<AccountFeatureFlagLoader>(account, api);
            });
    }
    // The name is built from the workspace alone. Two rigs with different users and one workspace
    // therefore get the same suite.
    std::shared_ptr<UserDefaults> suite() const {
        return UserDefaults::suite(AccountFeatureFlagCache::suiteName(accountID.workspaceID));
    }
    // The account's status entry with these feature names, for every answer.
    void answerFeatures(std::vector<std::string> features) const {
        const std::string id = accountID.workspaceID.rawValue();
        // The names go in as wire names, for instance torvanel_available for memoryAvailable. The
        // delay of one second matches the second that run() advances; a longer one would make
        // run() report "running".
        api->script({{.seconds = 1, .response = response({{.id = id, .features = std::move(features)}}, {id})}});
    }
    // A successful answer that lacks this account, which the services treat differently from a
    // failed request.
    void answerWithoutTheAccount() const {
        api->script({{.seconds = 1, .response = response({{.id = "someoneelse"}}, {"someoneelse"})}});
    }
    // A missing response makes the request fail; where a load passes that error on, run() returns
    // "NSURLErrorDomain -1011".
    void answerFailure() const { api->script({{.seconds = 1, .response = std::nullopt}}); }

    // Runs the operation on the main executor through the answer's second:
    // "ok", or the error's description.
    static std::string run(std::function<Async<void>()> operation) {
        Task<void> task(TaskOptions{.name = "flag-test", .executor = MainExecutor::shared()}, std::move(operation));
        // The first idle run takes the operation up to its request, the advance makes the answer
        // due, and the second idle run lets the operation finish. Advancing before the request was
        // made would leave the answer a second away.
        MainExecutor::shared().runUntilIdle();
        MainExecutor::shared().advance(Duration::seconds(1));
        MainExecutor::shared().runUntilIdle();
        if (!task.isFinished()) return "running";
        const auto result = task.detailState()->result();
        return result.isSuccess() ? "ok" : account_api_test::describe(result.error());
    }

    UserWorkspaceID accountID;
    std::shared_ptr<FakeAccountAPI> api = std::make_shared<FakeAccountAPI>();
};

TEST(AccountFeatureFlagTests, ExtractsOneAccountsFlagsFromTheStatusEmptyOrComplete) {
    struct Row {
        const char* name;
        AccountStatusResponse status;
        // None: the empty map; else the keys that are on among all fourteen.
        std::optional<std::vector<Key>> on;
    };
    // A missing feature list and an empty one differ: the first gives an empty map, the second
    // gives every key as false. Names match in wire form only, so memoryAvailable is a stranger
    // here while torvanel_available turns that key on and molbin_available turns on
    // voiceAvailable. Repeats change nothing.
    const Row rows[] = {
        {"no accounts", response({}, {}), std::nullopt},
        {"only another account", response({{.id = "other", .features = std::vector<std::string>{"quellbarn"}}}, {"other"}),
         std::nullopt},
        {"no feature list", response({{.id = "w"}}, {"w"}), std::nullopt},
        {"an empty feature list", response({{.id = "w", .features = std::vector<std::string>{}}}, {"w"}),
         std::vector<Key>{}},
        {"only unrecognised names",
         response({{.id = "w", .features = std::vector<std::string>{"no_such_feature", "", "memoryAvailable"}}}, {"w"}),
         std::vector<Key>{}},
        {"wire names, repeats and strangers",
         response({{.id = "w",
                    .features = std::vector<std::string>{"torvanel_available", "molbin_available", "torvanel_available",
                                                         "vesk_available", "mystery"}}},
                  {"w"}),
         std::vector<Key>{Key::voiceAvailable, Key::memoryAvailable, Key::veskAvailable}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto flags = accountFeatureFlags(row.status, WorkspaceID("w"));
        if (!row.on) {
            EXPECT_TRUE(flags.empty());
            continue;
        }
        // Holds every key, so a key missing from the extracted map fails the comparison just as a
        // wrong value does.
        AccountFeatureFlagMap expected;
        for (const auto key : allAccountFeatureFlagKeys) {
            expected[key] = std::find(row.on->begin(), row.on->end(), key) != row.on->end();
        }
        EXPECT_EQ(flags, expected);
    }
}

TEST(AccountFeatureFlagTests, TheContainersListRestoresThirteenKeysOnceEachDeclaredWithItsSwitch) {
    std::vector<std::pair<std::string, bool>> listed;
    for (const auto& flag : Flag::allFlags()) {
        EXPECT_FALSE(flag.defaultValue);
        listed.emplace_back(std::string(rawValue(flag.key)), flag.isDynamic);
    }
    // Fourteen entries for thirteen keys: disableUpgradeUI appears once as a snapshot flag and
    // once as a dynamic one, and veskAvailable is absent. The order is compared too.
    const std::vector<std::pair<std::string, bool>> expected{
        {"appPairing", true},        {"disableModelUpsell", false}, {"disableUpgradeUI", false},
        {"disableUpgradeUI", true},  {"memoryAvailable", false},    {"quellbarn", false},
        {"searchTool", false},       {"voiceAvailable", true},      {"voiceFileUpload", true},
        {"voiceImageUpload", true},  {"voiceLiveCamera", true},     {"voiceScreenSharing", true},
        {"voiceTextUpload", true},   {"selvoKillswitch", false},
    };
    EXPECT_EQ(listed, expected);
    // Equal addresses show that calls return a reference to one list and not a fresh copy.
    EXPECT_EQ(&Flag::allFlags(), &Flag::allFlags());
}

// Each load against each answer, from a suite holding memoryAvailable and
// searchTool on (so the service's snapshot holds both): what the suite,
// the snapshot and a dynamic read show afterwards, and what is logged.
TEST(AccountFeatureFlagTests, LoadsWriteTheSuiteAndOnlyForcedReloadsTouchTheSnapshot) {
    enum class Operation { load, forceReloadAll, forceReload };
    enum class Answer { listed, withoutTheAccount, failure };
    const std::vector<std::string> seeded{"memoryAvailable=true", "searchTool=true"};
    // A full write stores all fourteen keys, so the seeded memoryAvailable and searchTool turn
    // false here because the answer does not name them.
    const std::vector<std::string> fetched = complete({"quellbarn", "veskAvailable"});
    struct Row {
        const char* name;
        Operation operation;
        Answer answer;
        // What the suite holds afterwards. Full loads replace it only when the account is in the
        // answer. The partial reload touches just the two keys it was asked for, so searchTool
        // stays true, and it stores both as false when the account is missing.
        std::vector<std::string> suite;
        // Non-dynamic memoryAvailable and quellbarn, dynamic quellbarn.
        bool memory, quellbarn, dynamicQuellbarn;
        // Only the failed reload of all flags passes its error to the caller. The other two failed
        // loads finish normally and leave a log entry as the sole trace.
        std::string outcome;
        std::vector<std::string> records;
    };
    // Take "load, listed": the suite now has memoryAvailable false and quellbarn true, but the
    // snapshot still gives true and false, and only the dynamic read sees the new quellbarn. When
    // the account is missing, reloading all flags empties the snapshot yet keeps the suite, while
    // reloading some leaves the snapshot alone.
    const Row rows[] = {
        {"load, listed", Operation::load, Answer::listed, fetched, true, false, true, "ok", {}},
        {"load, no account", Operation::load, Answer::withoutTheAccount, seeded, true, false, false, "ok", {}},
        {"load, failed", Operation::load, Answer::failure, seeded, true, false, false, "ok",
         {"error:Could not load the flags (with error)"}},
        {"all, listed", Operation::forceReloadAll, Answer::listed, fetched, false, true, true, "ok", {}},
        {"all, no account", Operation::forceReloadAll, Answer::withoutTheAccount, seeded, false, false, false, "ok", {}},
        {"all, failed", Operation::forceReloadAll, Answer::failure, seeded, true, false, false, "NSURLErrorDomain -1011",
         {"error:Could not force-reload the flags (with error)"}},
        {"some, listed", Operation::forceReload, Answer::listed,
         {"memoryAvailable=false", "quellbarn=true", "searchTool=true"}, false, true, true, "ok", {}},
        {"some, no account", Operation::forceReload, Answer::withoutTheAccount,
         {"memoryAvailable=false", "quellbarn=false", "searchTool=true"}, true, false, false, "ok", {}},
        {"some, failed", Operation::forceReload, Answer::failure, seeded, true, false, false, "ok",
         {"error:Could not force reload flags [memoryAvailable, quellbarn] (with error)"}},
    };
    // The listed quellbarn is a snapshot flag. This declaration has the same key and default but
    // reads the suite, so the two reads show where a load wrote.
    const Flag dynamicQuellbarn{Key::quellbarn, false, true};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FlagRig rig;
        // The seeds must be stored before rig.make(), because the service copies the suite into
        // its snapshot at that moment. Stored later, memoryAvailable would be visible to dynamic
        // reads alone.
        rig.suite()->set(PropertyList(true), "memoryAvailable");
        rig.suite()->set(PropertyList(true), "searchTool");
        const auto service = rig.make();
        if (row.answer == Answer::listed) rig.answerFeatures({"quellbarn", "vesk_available"});
        if (row.answer == Answer::withoutTheAccount) rig.answerWithoutTheAccount();
        if (row.answer == Answer::failure) rig.answerFailure();

        const std::string outcome = FlagRig::run([&]() -> Async<void> {
            switch (row.operation) {
            case Operation::load: return service->loadFlags();
            case Operation::forceReloadAll: return service->forceReloadAllFlags();
            case Operation::forceReload: return service->forceReload({Flag::memoryAvailable, Flag::quellbarn});
            }
            return service->loadFlags();
        });
        EXPECT_EQ(outcome, row.outcome);
        // Holds for every row: a load that fails or misses the account does not ask a second time.
        EXPECT_EQ(rig.api->calls(), 1);
        EXPECT_EQ(contents(rig.suite()), row.suite);
        EXPECT_EQ(service->isEnabled(Flag::memoryAvailable), row.memory);
        EXPECT_EQ(service->isEnabled(Flag::quellbarn), row.quellbarn);
        EXPECT_EQ(service->isEnabled(dynamicQuellbarn), row.dynamicQuellbarn);
        EXPECT_EQ(takeFlagpoleRecords(), row.records);
    }
}

TEST(AccountFeatureFlagTests, DynamicFlagsSeeALoadAtOnceSnapshotFlagsOnlyInTheNextService) {
    FlagRig rig;
    // Stored before the service exists, so it is in the snapshot and stays readable there although
    // the later load does not change the snapshot.
    rig.suite()->set(PropertyList(true), "disableUpgradeUI");
    const auto service = rig.make();
    rig.answerFeatures({"torvanel_available", "vesk_available", "disable_upgrade_ui"});
    ASSERT_EQ(FlagRig::run([&] { return service->loadFlags(); }), "ok");

    const Flag dynamicMemory{Key::memoryAvailable, false, true};
    const Flag vesk{Key::veskAvailable, false, false};
    const Flag dynamicVesk{Key::veskAvailable, false, true};
    // The load has just stored true for this key, but this snapshot was copied earlier. The
    // dynamic declaration of the same key sees the stored value on the next line.
    EXPECT_FALSE(service->isEnabled(Flag::memoryAvailable));
    EXPECT_TRUE(service->isEnabled(dynamicMemory));
    EXPECT_TRUE(service->isEnabled(Flag::disableUpgradeUI));  // restored, listed twice

    // The new service copies the suite the load has filled, which is how a plain load takes effect
    // for snapshot flags.
    const auto next = rig.make();
    EXPECT_TRUE(next->isEnabled(Flag::memoryAvailable));
    EXPECT_TRUE(next->isEnabled(Flag::disableUpgradeUI));
    EXPECT_TRUE(next->isEnabled(Flag::disableUpgradeUIDynamic));
    // veskAvailable is stored but never restored: only a dynamic read or a
    // forced reload sees it.
    EXPECT_FALSE(next->isEnabled(vesk));
    EXPECT_TRUE(next->isEnabled(dynamicVesk));
    // The answer scripted for the first load serves this request too. A reload of all flags puts
    // the whole fetched map into the snapshot, including keys outside the service's list, so the
    // snapshot read of veskAvailable turns true.
    ASSERT_EQ(FlagRig::run([&] { return next->forceReloadAllFlags(); }), "ok");
    EXPECT_TRUE(next->isEnabled(vesk));
}

TEST(AccountFeatureFlagTests, OnlyAStoredBooleanCountsForSnapshotAndDynamicReads) {
    struct Row {
        const char* name;
        std::optional<PropertyList> stored;
        // A declaration whose default is true, read from the snapshot and
        // dynamically.
        bool snapshot, dynamic;
    };
    // The default is true, so a false result can only come from a stored false. The integer 0 and
    // the text "false" both read as true, which shows that they are ignored and not converted.
    const Row rows[] = {
        {"true", PropertyList(true), true, true},
        {"false", PropertyList(false), false, false},
        {"the integer 1", PropertyList(std::int64_t{1}), true, true},
        {"the integer 0", PropertyList(std::int64_t{0}), true, true},
        {"the text false", PropertyList(std::string("false")), true, true},
        {"nothing", std::nullopt, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FlagRig rig;
        rig.suite()->set(row.stored, "searchTool");
        const Flag snapshotFlag{Key::searchTool, true, false};
        const Flag dynamicFlag{Key::searchTool, true, true};
        // Just the snapshot declaration is handed over, since restoring works from this list. The
        // dynamic declaration is not in it and still reads the suite.
        const auto service = rig.make({snapshotFlag});
        EXPECT_EQ(service->isEnabled(snapshotFlag), row.snapshot);
        EXPECT_EQ(service->isEnabled(dynamicFlag), row.dynamic);
    }
}

// Two people of one workspace share its suite: one's load reaches the
// other's dynamic reads, and one's clearUser empties it for both.
TEST(AccountFeatureFlagTests, ClearUserEmptiesTheSnapshotAndTheSuiteSharedByTheWorkspace) {
    // Each rig has a fake API of its own, so the answers scripted on the first reach the second
    // person only by way of the shared suite.
    FlagRig first("u1");
    FlagRig second("u2", first.accountID.workspaceID.rawValue());
    EXPECT_EQ(first.suite(), second.suite());
    // A key that is no flag. It has to be gone after clearUser() as well, so clearing covers the
    // whole suite and not just the known keys.
    first.suite()->set(PropertyList(std::string("kept by an older client")), "unrelated");
    first.answerFeatures({"torvanel_available", "app_pairing", "molbin_available", "selvo_killswitch"});
    const auto service = first.make();
    // Made before the reload, while the suite holds no flags. That is why its memoryAvailable
    // stays false below although its dynamic appPairing turns true and a service made afterwards
    // sees both.
    const auto other = second.make();
    ASSERT_EQ(FlagRig::run([&] { return service->forceReloadAllFlags(); }), "ok");
    EXPECT_TRUE(other->isEnabled(Flag::appPairing));
    EXPECT_FALSE(other->isEnabled(Flag::memoryAvailable));
    EXPECT_TRUE(second.make()->isEnabled(Flag::memoryAvailable));

    AccountFeatureFlagManager manager(service);
    std::vector<int> updates;
    auto subscription = sink(manager.featureFlagsUpdatedPublisher(), [&](const Void&) { updates.push_back(1); });
    manager.clearUser();
    // The update arrives during clearUser() itself, once, without running the executor.
    EXPECT_EQ(updates.size(), 1u);
    EXPECT_TRUE(first.suite()->dictionaryRepresentation().empty());
    for (const auto& flag : Flag::allFlags()) {
        SCOPED_TRACE(std::string(rawValue(flag.key)) + (flag.isDynamic ? " dynamic" : ""));
        EXPECT_FALSE(manager.isEnabled(flag));
        // A false with a default of false could be a stored value. Asking again with a default of
        // true tells a stored false from an absent one.
        EXPECT_TRUE(service->isEnabled(Flag{flag.key, true, flag.isDynamic}));
    }
    // The other person's dynamic reads miss the emptied suite.
    EXPECT_FALSE(other->isEnabled(Flag::appPairing));
    EXPECT_FALSE(second.make()->isEnabled(Flag::memoryAvailable));
}

// Every declaration, and both kinds of veskAvailable, read as declared and
// with the opposite default: a value left from anyone shows in one of them.
void expectEveryFlagAtItsDefault(AccountFeatureFlagService& service) {
    std::vector<Flag> flags = Flag::allFlags();
    // veskAvailable is not in allFlags(), so both of its declarations are added to the copy by
    // hand.
    flags.push_back({Key::veskAvailable, false, false});
    flags.push_back({Key::veskAvailable, false, true});
    for (const auto& flag : flags) {
        SCOPED_TRACE(std::string(rawValue(flag.key)) + (flag.isDynamic ? " dynamic" : ""));
        // A stored true fails this line and a stored false fails the next; only an absent value
        // passes both.
        EXPECT_FALSE(service.isEnabled(flag));
        EXPECT_TRUE(service.isEnabled(Flag{flag.key, true, flag.isDynamic}));
    }
}

// Each kind of load, held at the fake server across clearUser() and then
// answered: nothing of the person who left comes back. A load started after
// clearUser() (the next person's) is written, even when an older one
// answers after it.
TEST(AccountFeatureFlagTests, ALoadHeldAcrossClearUserWritesNothingWhenItAnswers) {
    enum class Operation { load, forceReloadAll, forceReload };
    struct Row {
        const char* name;
        Operation operation;
        // The same for both rounds below. Reloading all flags reports the interruption as a
        // cancellation, while the other two end normally without having written anything.
        std::string outcome;
    };
    const Row rows[] = {
        {"load", Operation::load, "ok"},
        {"forced reload of all flags", Operation::forceReloadAll, "cancelled"},
        {"forced reload of some flags", Operation::forceReload, "ok"},
    };
    const std::vector<std::string> leaving{"torvanel_available", "app_pairing", "quellbarn", "vesk_available",
                                           "molbin_available"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FlagRig rig;
        // Gives the service's snapshot a value to lose, so the checks after clearUser() cover the
        // snapshot as well as the suite.
        rig.suite()->set(PropertyList(true), "memoryAvailable");
        const auto service = rig.make();
        AccountFeatureFlagManager manager(service);
        const std::string id = rig.accountID.workspaceID.rawValue();
        // The leaving person's answers take 5 s; the next person's 1 s.
        const std::vector<std::string> next{"search_tool"};
        // The answers are used in the order of the requests: the held load, the older load of the
        // second round, then the next person's load. The call counts checked below guard this
        // pairing.
        rig.api->script({{.seconds = 5, .response = response({{.id = id, .features = leaving}}, {id})},
                         {.seconds = 5, .response = response({{.id = id, .features = leaving}}, {id})},
                         {.seconds = 1, .response = response({{.id = id, .features = next}}, {id})}});
        // The operation is copied into the task because the parameter is gone once start()
        // returns, before the task runs. The manager is captured by reference, so each task has to
        // finish before the row ends.
        const auto start = [&](Operation operation) {
            return Task<void>(TaskOptions{.name = "flag-test", .executor = MainExecutor::shared()}, [&, operation] {
                switch (operation) {
                case Operation::load: return manager.loadFlags();
                case Operation::forceReloadAll: return manager.forceReloadAllFlags();
                // searchTool is asked for although the leaving person's list lacks it. A late
                // write would store it as false and undo the true that belongs to the next person.
                case Operation::forceReload: return manager.forceReload(
                    {Flag::memoryAvailable, Flag::quellbarn, Flag::appPairing, Flag::searchTool});
                }
                return manager.loadFlags();
            });
        };
        const auto outcome = [](const Task<void>& task) -> std::string {
            if (!task.isFinished()) return "running";
            const auto result = task.detailState()->result();
            if (result.isSuccess()) return "ok";
            return isCancellation(result.error()) ? "cancelled" : account_api_test::describe(result.error());
        };
        const auto advance = [](double seconds) {
            MainExecutor::shared().advance(Duration::seconds(seconds));
            MainExecutor::shared().runUntilIdle();
        };

        auto held = start(row.operation);
        // Brings the load up to its request before clearUser(). Without this the test would cover
        // a load that had not yet asked the server.
        MainExecutor::shared().runUntilIdle();
        ASSERT_EQ(rig.api->calls(), 1);
        manager.clearUser();
        EXPECT_TRUE(rig.suite()->dictionaryRepresentation().empty());
        expectEveryFlagAtItsDefault(*service);
        // The answer of the leaving person arrives now, five seconds after the request.
        advance(5);
        EXPECT_EQ(outcome(held), row.outcome);
        EXPECT_TRUE(rig.suite()->dictionaryRepresentation().empty());
        expectEveryFlagAtItsDefault(*service);
        // Dropping a late answer is not logged as an error, even for the load that ends as
        // cancelled.
        EXPECT_TRUE(takeFlagpoleRecords().empty());

        // Held again across another clearUser(), while the next person's
        // forced reload answers first.
        auto older = start(row.operation);
        // Sends the older request first, so it takes the second answer with its five seconds and
        // leaves the one-second answer to the next person.
        MainExecutor::shared().runUntilIdle();
        manager.clearUser();
        auto nextLoad = start(Operation::forceReloadAll);
        MainExecutor::shared().runUntilIdle();
        ASSERT_EQ(rig.api->calls(), 3);
        // One second in, the next person's answer is due and the older one has four seconds left,
        // which the later advance covers.
        advance(1);
        EXPECT_EQ(outcome(nextLoad), "ok");
        EXPECT_EQ(outcome(older), "running");
        EXPECT_EQ(contents(rig.suite()), complete({"searchTool"}));
        advance(4);
        EXPECT_EQ(outcome(older), row.outcome);
        // The late answer names memoryAvailable, quellbarn, appPairing and voiceAvailable. None of
        // them may show in the suite or in the reads below, and searchTool must stay on.
        EXPECT_EQ(contents(rig.suite()), complete({"searchTool"}));
        EXPECT_TRUE(service->isEnabled(Flag::searchTool));
        EXPECT_FALSE(service->isEnabled(Flag::memoryAvailable));
        EXPECT_FALSE(service->isEnabled(Flag::quellbarn));
        EXPECT_FALSE(service->isEnabled(Flag::appPairing));
        EXPECT_FALSE(service->isEnabled(Flag::voiceAvailable));
    }
}

TEST(AccountFeatureFlagTests, ARefusedSuiteIsReportedAndTheServiceWorksFromItsSnapshot) {
    // The slash leads to a refused suite name, so this service has no persistent store at all.
    FlagRig rig("u1", "a/b");
    const auto service = rig.make();
    const std::string name = applicationIdentifierBase() + ".RemoteFeatureFlags.a/b";
    EXPECT_EQ(AccountFeatureFlagCache::suiteName(rig.accountID.workspaceID), name);
    EXPECT_EQ(service->cache().persistenceStore(), nullptr);
    EXPECT_EQ(takeFlagpoleRecords(),
              std::vector<std::string>{"assertion:Unable to create persistence store with name '" + name + "'"});

    rig.answerFeatures({"torvanel_available", "app_pairing"});
    // A plain load writes to the suite and leaves the snapshot alone. With no suite its result is
    // not kept, so it ends "ok" and appPairing still reads false.
    ASSERT_EQ(FlagRig::run([&] { return service->loadFlags(); }), "ok");
    EXPECT_FALSE(service->isEnabled(Flag::appPairing));
    ASSERT_EQ(FlagRig::run([&] { return service->forceReloadAllFlags(); }), "ok");
    // appPairing is a dynamic flag, yet it is found here: without a suite a dynamic read uses the
    // snapshot, which the forced reload has just filled.
    EXPECT_TRUE(service->isEnabled(Flag::appPairing));
    EXPECT_TRUE(service->isEnabled(Flag::memoryAvailable));
    service->clearUser();
    EXPECT_FALSE(service->isEnabled(Flag::memoryAvailable));
    // The refusal was reported when the service was made; the loads, reads and clearing since then
    // add no further record.
    EXPECT_TRUE(takeFlagpoleRecords().empty());
}

// The experimentation gates through a fake service in the shared
// container's "statsigFeatureFlagManager".
class FakeGateService final : public FeatureFlagService<StatsigFeatureFlag> {
public:
    std::map<std::string, bool> answers;
    // Counts the questions put to the gate, so a test can tell a gate that answered false from one
    // that was not asked.
    int reads = 0;
    std::string id() const override { return "gates"; }
    std::string name() const override { return "gates"; }
    std::string providerName() const override { return "FakeGates"; }
    Async<void> loadFlags() override { co_return; }
    Async<void> forceReloadAllFlags() override { co_return; }
    Async<void> forceReload(std::vector<StatsigFeatureFlag>) override { co_return; }
    bool isEnabled(const StatsigFeatureFlag& flag) override {
        ++reads;
        // The lookup inserts false for an unknown key, so a gate nobody has set is off.
        return answers[flag.key];
    }
    void clearUser() override {}
    void updateUser(const std::optional<FeatureFlagUser>&) override {}
};

// Puts a fake gate manager into the process-wide registration and takes it out again on
// destruction. Two of these must not overlap, since the first one destroyed would reset the
// registration for both.
struct GateRig {
    GateRig() {
        // The gates member has its initialiser, so it is already set when the constructor body
        // copies it into the factory. The test and the registered manager then share one object
        // and its read count.
        statsigFeatureFlagManager().registerFactory(
            [gates = gates] { return std::make_shared<FeatureFlagManager<StatsigFeatureFlag>>(gates); });
    }
    ~GateRig() { statsigFeatureFlagManager().reset(); }
    std::shared_ptr<FakeGateService> gates = std::make_shared<FakeGateService>();
};

TEST(AccountFeatureFlagTests, MemoryNeedsTheAccountFlagFromTheSnapshotAndThenTheGate) {
    struct Row {
        const char* name;
        std::vector<std::string> features;
        // True loads through forceReloadAllFlags(), which fills the snapshot; false loads through
        // loadFlags(), which fills just the suite.
        bool loadedIntoSnapshot, gate;
        bool memory;
        int gateReads;
        bool quellbarn;
    };
    // The gate is asked only after the account flag is on, hence zero reads in the last two rows.
    // In the last row both features are stored in the suite, but memoryAvailable and quellbarn are
    // snapshot flags, so both read false.
    const Row rows[] = {
        {"account flag and gate on", {"torvanel_available", "quellbarn"}, true, true, true, 1, true},
        {"gate off", {"torvanel_available"}, true, false, false, 1, false},
        {"account flag off", {"quellbarn"}, true, true, false, 0, true},
        {"account flag only in the suite", {"torvanel_available", "quellbarn"}, false, true, false, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FlagRig rig;
        GateRig gates;
        gates.gates->answers["quorrel-ios-enable-torvanel"] = row.gate;
        // Made before the load, so its snapshot starts without flags. Made after it, the last row
        // would find its features in the snapshot.
        const AccountFeatureFlagManager manager(rig.make());
        rig.answerFeatures(row.features);
        ASSERT_EQ(FlagRig::run([&] { return row.loadedIntoSnapshot ? manager.forceReloadAllFlags() : manager.loadFlags(); }),
                  "ok");
        // The journal also holds gate records of earlier rows and tests; this count marks where
        // the records of the reads below begin.
        const auto before = account_test_support::journal()->events("gate").size();
        EXPECT_EQ(isMemoryAvailable(manager), row.memory);
        EXPECT_EQ(gates.gates->reads, row.gateReads);
        EXPECT_EQ(isQuellbarnAvailable(manager), row.quellbarn);
        // Each read is recorded at the place fixed for it.
        const auto records = account_test_support::journal()->events("gate");
        std::vector<std::string> places;
        for (auto i = before; i < records.size(); ++i) {
            places.push_back(records[i].message + " " + records[i].location.function + ":" +
                             std::to_string(records[i].location.line) + " " + records[i].location.file);
        }
        const std::string file = "Account/AccountFeatureFlagManager+Memory";
        // The gate is read exactly when the account flag is on, so a read count of 1 also means
        // that memoryAvailable was true. For "gate off" this gives a true entry for the account
        // flag, followed by a false one for the gate.
        std::vector<std::string> expected{"memoryAvailable=" + std::string(row.gateReads ? "true" : "false") +
                                          "@AccountFeatureFlags isMemoryAvailable:6 " + file};
        if (row.gateReads) {
            expected.push_back("quorrel-ios-enable-torvanel=" + std::string(row.gate ? "true" : "false") +
                               "@FakeGates isMemoryAvailable:6 " + file);
        }
        expected.push_back("quellbarn=" + std::string(row.quellbarn ? "true" : "false") +
                           "@AccountFeatureFlags isQuellbarnAvailable:10 " + file);
        EXPECT_EQ(places, expected);
    }
}

TEST(AccountFeatureFlagTests, TheMemoryPublisherGivesOneFalseAtSubscriptionAndNothingAfter) {
    FlagRig rig;
    GateRig gates;
    // The gate and the account flag are both on, and the direct read below confirms it, so the
    // false that the publisher gives is not a reading of the present state.
    gates.gates->answers["quorrel-ios-enable-torvanel"] = true;
    auto manager = std::make_shared<AccountFeatureFlagManager>(rig.make());
    rig.answerFeatures({"torvanel_available"});
    ASSERT_EQ(FlagRig::run([&] { return manager->forceReloadAllFlags(); }), "ok");
    ASSERT_TRUE(isMemoryAvailable(*manager));

    const auto publisher = isMemoryAvailablePublisher(*manager);
    std::vector<bool> received;
    auto subscription = sink(publisher, [&](bool value) { received.push_back(value); });
    EXPECT_EQ(received, std::vector<bool>{false});  // at once, on this thread

    // A load, a partial reload and clearUser(), which sends an update to the manager's own
    // subscribers, are tried in turn. The idle run then lets anything queued arrive before the
    // list is checked again.
    ASSERT_EQ(FlagRig::run([&] { return manager->loadFlags(); }), "ok");
    ASSERT_EQ(FlagRig::run([&] { return manager->forceReload({Flag::memoryAvailable}); }), "ok");
    manager->clearUser();
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(received, std::vector<bool>{false});

    // The publisher holds nothing of the manager: it outlives it.
    const std::weak_ptr<AccountFeatureFlagManager> gone = manager;
    manager.reset();
    EXPECT_TRUE(gone.expired());
    std::vector<bool> late;
    // A subscriber who comes after the manager is gone gets the same single false, so the value
    // belongs to each subscription and not to a first one.
    auto second = sink(publisher, [&](bool value) { late.push_back(value); });
    EXPECT_EQ(late, std::vector<bool>{false});
}

TEST(AccountFeatureFlagTests, EachAccountContainerHoldsOneServiceAndOneManagerOverIt) {
    setUpProcess();
    const auto api = std::make_shared<FakeAccountAPI>();
    // The factory hands out the same fake each time, so its call count covers requests made
    // through either container.
    accountRetrievalAPIRegistration().registerFactory([api]() -> std::shared_ptr<AccountRetrievalAPI> { return api; });
    {
        // Two people in one workspace. They share a suite name but have separate containers, so
        // each must get a service and a manager of its own. The block releases them before the
        // shared registration is reset.
        const auto first = std::make_shared<AccountContainer>("wregistered", "u1");
        const auto second = std::make_shared<AccountContainer>("wregistered", "u2");
        const auto service = accountFeatureFlagServiceRegistration(*first)();
        EXPECT_EQ(accountFeatureFlagServiceRegistration(*first)(), service);
        EXPECT_EQ(service->accountID(), (UserWorkspaceID{UserID("u1"), WorkspaceID("wregistered")}));
        EXPECT_EQ(service->id(), "AccountFeatureFlags");
        EXPECT_EQ(service->providerName(), "AccountFeatureFlags");
        const auto manager = accountFeatureFlagManagerRegistration(*first)();
        EXPECT_EQ(accountFeatureFlagManagerRegistration(*first)(), manager);
        EXPECT_EQ(manager->service(), service);
        EXPECT_EQ(manager->logContextProvider(), nullptr);
        const auto otherManager = accountFeatureFlagManagerRegistration(*second)();
        EXPECT_NE(otherManager->service(), service);
        EXPECT_EQ(accountFeatureFlagServiceRegistration(*second)(), otherManager->service());

        // The default loader asks the shared "accountRetrievalAPI".
        api->script({{.seconds = 1,
                      .response = response({{.id = "wregistered", .features = std::vector<std::string>{"search_tool"}}},
                                           {"wregistered"})}});
        // The request passes from the manager to its service, on to the default loader and then to
        // the registered fake, whose count goes to 1.
        ASSERT_EQ(FlagRig::run([&] { return manager->forceReloadAllFlags(); }), "ok");
        EXPECT_EQ(api->calls(), 1);
        EXPECT_TRUE(manager->isEnabled(Flag::searchTool));
        // This workspace name is fixed, unlike the rigs' own, so the suite is emptied to leave
        // nothing behind for another test in the process.
        manager->clearUser();
    }
    accountRetrievalAPIRegistration().reset();
}

// No older, unscoped records.
class NoLegacyUser final : public LegacyCurrentUserStoreProviding {
public:
    const std::optional<UserID>& currentUserIDForMigration() const override { return none_; }
    std::optional<User> legacyCurrentUserForMigration() const override { return std::nullopt; }
    void clearLegacyCurrentUserForMigration() const override {}

private:
    // The accessor returns a reference, so the empty value has to live in the object and not in a
    // temporary.
    std::optional<UserID> none_;
};

// Supplies nothing but an account ID; the lookup of the flag manager is inherited, and that is
// what the test below exercises.
struct FlagReader final : AccountFeatureFlagManagerProviding {
    FlagReader(const char* user, const char* workspace) : id{UserID(user), WorkspaceID(workspace)} {}
    UserWorkspaceID accountID() const override { return id; }
    UserWorkspaceID id;
};

// Through the shared container as an application has it, with the real
// user manager; the status API is a fake and the selection's suite is in
// memory.
TEST(AccountFeatureFlagTests, AReaderFindsTheFlagManagerOfTheContainerItsPersonsManagerHandsOut) {
    setUpProcess();
    const auto api = std::make_shared<FakeAccountAPI>();
    accountRetrievalAPIRegistration().registerFactory([api]() -> std::shared_ptr<AccountRetrievalAPI> { return api; });
    legacyCurrentUserStoreRegistration().registerFactory(
        []() -> std::shared_ptr<LegacyCurrentUserStoreProviding> { return std::make_shared<NoLegacyUser>(); });
    // Starts without an auth state and is not changed later, so the lookups work from the reader's
    // account ID with nobody signed in.
    CurrentValueSubject<std::optional<AuthState>> states{std::nullopt};
    const auto users = DefaultUserManager::make(eraseToAnyPublisher(states));
    registerMainActor<std::shared_ptr<UserManager>>(userManagerRegistration(), [users] { return users; });
    const auto suite = UserDefaults::make("account-flag-lookup", std::nullopt);
    registerMainActor<std::shared_ptr<ActiveUserWorkspaceManager>>(
        activeUserWorkspaceManagerRegistration(), [suite]() -> std::shared_ptr<ActiveUserWorkspaceManager> {
            // Takes the regular dependencies and replaces just the store, so the selection manager
            // keeps its real wiring to the shared container.
            auto dependencies = activeUserWorkspaceManagerDependencies();
            dependencies.store = suite;
            return std::make_shared<DefaultActiveUserWorkspaceManager>(std::move(dependencies));
        });
    {
        const FlagReader reader("lookup-a", "wlookup");
        const auto manager = reader.accountFeatureFlagManager();
        ASSERT_TRUE(manager);
        EXPECT_EQ(reader.accountFeatureFlagManager(), manager);
        // Reaches the container directly by account ID. Finding the same manager in it shows that
        // the reader created no second one on its way.
        const auto container = resolveAccountContainer(reader.id);
        EXPECT_EQ(accountFeatureFlagManagerRegistration(*container)(), manager);
        EXPECT_EQ(accountFeatureFlagServiceRegistration(*container)(), manager->service());
        const auto service = std::dynamic_pointer_cast<AccountFeatureFlagService>(manager->service());
        ASSERT_TRUE(service);
        EXPECT_EQ(service->accountID(), reader.id);
        // Another person of the same workspace has a manager of their own.
        EXPECT_NE(FlagReader("lookup-b", "wlookup").accountFeatureFlagManager(), manager);
        // Finding and creating the managers sends no status request; that waits for a load.
        EXPECT_EQ(api->calls(), 0);
    }
    // The lookups created containers for both people. They are removed while the user manager is
    // still registered, and the idle run lets leftover work finish before the registrations go.
    for (const auto* person : {"lookup-a", "lookup-b"}) users->removeUserContainer(UserID(person));
    MainExecutor::shared().runUntilIdle();
    // The registrations are reset in the reverse order of their set-up, so what was registered
    // later goes before what was registered first.
    activeUserWorkspaceManagerRegistration().reset();
    userManagerRegistration().reset();
    legacyCurrentUserStoreRegistration().reset();
    accountRetrievalAPIRegistration().reset();
}

}  // namespace account_feature_flag_tests
}  // namespace nvk
