/*
 * Drives a SegmentService against an in-process fake server and checks the JSON events that arrive
 * there. The fixture writes an Info.plist, registers a fake feature-flag service and installs a
 * configuration hook, and the tests build their service after that. A test usually calls setUp,
 * sets identity or metadata, tracks, then flushes through sent() and compares the received events
 * by position. Loggers and counters are configured once per process and shared by the tests, so a
 * test that reads them first notes how much is already recorded and looks at what follows.
 */
#include "FakeSegmentService.h"
#include "RecordingSink.h"
#include "nvk/Analytics.h"
#include "nvk/AnalyticsProtobuf.h"
#include "nvk/AnalyticsEvent.h"
#include "nvk/Bundle.h"
#include "nvk/FeatureFlagManager.h"
#include "nvk/FlagRegistrations.h"
#include "nvk/Log.h"
#include "nvk/MainExecutor.h"
#include "nvk/PropertyList.h"
#include "nvk/SegmentAnalytics.h"
#include "nvk/SegmentService.h"
#include "nvk/Statsc.h"
#include "nvk/StatsigClient.h"
#include "nvk/StatsigOptions.h"
#include "nvk/StatsigUser.h"
#include "nvk/StatsigValues.h"
#include "nvk/UserAgent.h"
#include "nvk/UserDefaults.h"

#include "access_flow_events.pb.h"
#include "analytics_event_metadata.pb.h"
#include "statsig_metadata.pb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace nvk {
namespace segment_service_tests {

using namespace std::chrono_literals;
namespace v1 = protobuf_analytics_events::v1;

// Feature-flag service whose answers a test sets by key while the service under test is already
// running. The mutex covers both the write and the lookup, so the two may come from different
// threads.
class FakeFlags final : public FeatureFlagService<StatsigFeatureFlag> {
public:
    void answer(const std::string& key, bool value) {
        std::lock_guard lock(mutex_);
        answers_[key] = value;
    }
    std::string id() const override { return "StatsigFeatureFlags"; }
    std::string name() const override { return "StatsigFeatureFlags"; }
    std::string providerName() const override { return "StatsigFeatureFlags"; }
    Async<void> loadFlags() override { co_return; }
    Async<void> forceReloadAllFlags() override { co_return; }
    Async<void> forceReload(std::vector<StatsigFeatureFlag>) override { co_return; }
    bool isEnabled(const StatsigFeatureFlag& flag) override {
        std::lock_guard lock(mutex_);
        // A key that was never answered reads as false, because operator[] inserts a default
        // value. The lookup can therefore change the map, which is why it needs the lock as much
        // as answer() does.
        return answers_[flag.key];
    }
    void clearUser() override {}
    void updateUser(const std::optional<FeatureFlagUser>&) override {}

private:
    std::mutex mutex_;
    std::map<std::string, bool> answers_;
};

struct RecordedCount {
    std::string statscNamespace;
    std::string metric;
    StatscTags tags;
};

// Keeps the namespace, metric and tags of each count in arrival order and discards histograms. The
// counted value and the remaining arguments are not recorded, so a test cannot check them here.
class RecordingStatsc final : public StatscServiceProtocol {
public:
    Async<void> setGlobalTags(StatscTags) override { co_return; }
    Async<void> count(StatscNamespace statscNamespace, std::string metric, StatscTags tags, std::int64_t,
                      std::optional<LogUserIdentity>, std::optional<StatscTags>, std::string, std::uint64_t,
                      std::string) override {
        std::lock_guard lock(mutex);
        counts.push_back({statscNamespace.rawValue, metric, tags});
        co_return;
    }
    Async<void> histogram(StatscNamespace, std::string, StatscTags, double, std::optional<LogUserIdentity>,
                          std::optional<StatscTags>, std::string, std::uint64_t, std::string) override {
        co_return;
    }
    // Polls until at least n counts exist, up to 500 times with 10 ms between, so about five
    // seconds. It returns a copy either way. After a timeout that copy is shorter than n, so
    // callers must check the size before indexing. With n = 0 it returns at once and serves as a
    // plain snapshot.
    std::vector<RecordedCount> waitForCounts(std::size_t n) {
        for (int i = 0; i < 500; ++i) {
            {
                // The inner scope releases the lock before the sleep; holding it would block
                // count() and the awaited entry could not arrive.
                std::lock_guard lock(mutex);
                if (counts.size() >= n) return counts;
            }
            std::this_thread::sleep_for(10ms);
        }
        std::lock_guard lock(mutex);
        return counts;
    }
    std::mutex mutex;
    std::vector<RecordedCount> counts;
};

// Process-wide facades, configured once for the whole binary.
struct Process {
    // The two members are declared below but have default initialisers, which run before this
    // body, so both pointers are valid when handed to the facades.
    Process() {
        Log::configure({std::make_shared<test_support::RecordingLoggerType>("recording", journal)}, {}, {});
        Statsc::configure({statsc}, {});
    }
    std::shared_ptr<test_support::Journal> journal = std::make_shared<test_support::Journal>();
    std::shared_ptr<RecordingStatsc> statsc = std::make_shared<RecordingStatsc>();
};

Process& process() {
    // Built on first use and never deleted, so the recorders stay valid for work that still
    // reaches them while the process is exiting.
    static auto* shared = new Process;
    return *shared;
}

struct NamedEvent final : AnalyticsEvent {
    std::string analyticsName() const override { return "iOS: Installer: Started"; }
    std::string analyticsKey() const override { return "quorrel_ios_installer_started"; }
};

constexpr const char* kBundleIdentifier = "com.norvik.segment-service-tests";

// Gives each test its own fake server, flag answers and directory. The SegmentService itself is a
// local of the test body, so it is destroyed before TearDown removes the hook and the directory.
class SegmentServiceTest : public ::testing::Test {
protected:
    // The order matters: the property list has to be on disk before Bundle::at opens the
    // directory, and the bundle and hook have to be in place before a test constructs its service.
    void SetUp() override {
        process();
        statsigFeatureFlagManager().registerFactory(
            [flags = flags_] { return std::make_shared<FeatureFlagManager<StatsigFeatureFlag>>(flags); });
        // The process id keeps test processes that run side by side apart. Tests within one
        // process reuse the same path, which works because TearDown deletes it after each of them.
        directory_ = std::filesystem::temp_directory_path() / ("segment-service-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory_);
        PropertyList::Dictionary info;
        info.set(std::string(SegmentService::kWriteKeyInfoKey), PropertyList("abc"));
        info.set("CFBundleIdentifier", PropertyList(kBundleIdentifier));
        info.set(std::string(SegmentService::kAPIHostInfoKey), PropertyList(service_.apiHost()));
        info.set("NVKExtraCertificateAuthorityFile", PropertyList(test::FakeTelemetryServer::authorityFile()));
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the next line opens the bundle.
        std::ofstream(directory_ / "Info.plist") << PropertyList(info).xmlData();
        Bundle::setMain(Bundle::at(directory_));
        // The hook captures this fixture and reads directory_ when it is called, so it must not
        // outlive the fixture; TearDown clears it.
        SegmentService::setConfigurationHook([this](SegmentConfiguration& configuration) {
            configuration.trackApplicationLifecycleEvents = SegmentLifecycleEvents::none;
            configuration.userDefaults = UserDefaults::make("segment-service-tests", std::nullopt);
            configuration.flushInterval = 50ms;
            configuration.storageDirectory = directory_ / "spool";
        });
    }
    // Undoes the global state set by SetUp, so that the next test does not meet a hook pointing at
    // a dead fixture or flags left over from this one.
    void TearDown() override {
        SegmentService::setConfigurationHook(nullptr);
        statsigFeatureFlagManager().reset();
        Bundle::setMain(nullptr);
        std::filesystem::remove_all(directory_);
    }
    // Flushes the client, waiting up to 20 s, and returns what the fake received, including the
    // group and identify calls and not just tracks. EXPECT is used because ASSERT cannot appear in
    // a function that returns a value, so after a failed flush the caller goes on with whatever
    // arrived.
    std::vector<nlohmann::json> sent(SegmentService& service) {
        EXPECT_TRUE(service.client()->flush(20s));
        return service_.events();
    }

    std::shared_ptr<FakeFlags> flags_ = std::make_shared<FakeFlags>();
    test::FakeSegmentService service_;
    std::filesystem::path directory_;
};

// Follows one protobuf event and one metric from the calls to the received JSON: the envelope with
// user and device fields, the metadata, the user's custom values, the context traits and the
// counter.
TEST_F(SegmentServiceTest, StructuredEventsTravelInTheEnvelopeAndAreCounted) {
    SegmentService service;
    service.setUp();
    service.setUserInfo(AnalyticsUserIdentity{"user-1", "person@example.com", "account-1"},
                        EventProperties{{"plan_type", "plus"}, {"is_norvik_internal", true}});
    service.setDeviceID(AppGroupDeviceID{"device-1"});
    // A real experimentation client's record: every field filled from this
    // platform (the message locale from LC_ALL, which CTest sets for this
    // binary).
    StatsigUser clientUser;
    clientUser.appVersion = "1.2";
    StatsigOptions options;
    options.overrideStableID = "stable";
    options.userDefaults = UserDefaults::make("segment-service-tests-statsig", std::nullopt);
    // The metadata is copied out of a temporary client, so it can be handed to the service below
    // and still serve as the expected value for each field.
    const StatsigMetadata metadata = StatsigClient::make("", clientUser, std::move(options))->metadata();
    service.updateStatsigMetadata(std::make_shared<const StatsigMetadata>(metadata));
    StatsigUser user;
    user.userID = "user-1";
    user.email = "person@example.com";
    user.custom = {{"flag", true}, {"ratio", 1.5}, {"name", std::string("abc")}};
    service.updateStatsigUser(std::make_shared<StatsigUser>(user));
    // The recorder is shared by the whole process, so counts from earlier tests may be present.
    // This size marks where this test's own counts begin.
    const auto before = process().statsc->waitForCounts(0).size();

    v1::AccessFlowEntry event;
    service.track(event, std::nullopt, std::nullopt, SourceLocation{});
    service.trackStatscMetric(protobufEnumValue(v1::ACCESS_FLOW_ENTRY_POINT_LOGIN_MODAL), 3.0, std::nullopt,
                              std::nullopt, SourceLocation{});
    const auto events = sent(service);

    std::vector<nlohmann::json> structured;
    for (const auto& e : events) {
        // The group and identify calls carry no event name, so value() with a default is used
        // rather than a lookup that expects the key.
        if (e.value("event", "") == "__protobuf_structured_event__") structured.push_back(e);
        // Searches the whole serialised event, so the address is caught wherever it might appear,
        // and in identify and group calls as well as tracks.
        EXPECT_EQ(e.dump().find("person@example.com"), std::string::npos);
    }
    ASSERT_EQ(structured.size(), 2u);
    // Positions follow the order of the calls above: track() produced structured[0] and
    // trackStatscMetric() structured[1]. The metric's enum value is expected split into its type
    // name as the namespace and its value name as the counter name.
    const auto& counterEnvelope = structured[1]["properties"];
    EXPECT_EQ(counterEnvelope["event_name"], "protobuf_analytics_events.v1.ClientEventCounter");
    EXPECT_EQ(counterEnvelope["event_params"]["counter_namespace"], "AccessFlowEntryPoint");
    EXPECT_EQ(counterEnvelope["event_params"]["counter_name"], "ACCESS_FLOW_ENTRY_POINT_LOGIN_MODAL");
    EXPECT_EQ(counterEnvelope["event_params"]["metric_value"], 3.0);
    const auto& envelope = structured[0]["properties"];
    EXPECT_EQ(envelope["event_name"], "protobuf_analytics_events.v1.AccessFlowEntry");
    EXPECT_EQ(envelope["event_type"], "client-ios");
    // The id and the creation time are checked by length alone.
    EXPECT_EQ(envelope["event_id"].get<std::string>().size(), 36u);
    EXPECT_EQ(envelope["event_created_at"].get<std::string>().size(), 24u);
    EXPECT_EQ(envelope["device_params"]["user_agent"], userAgent());
    EXPECT_EQ(envelope["user_params"]["user_id"], "user-1");
    EXPECT_EQ(envelope["user_params"]["auth_status"], "logged_in");
    EXPECT_EQ(envelope["user_params"]["workspace_id"], "account-1");
    EXPECT_EQ(envelope["user_params"]["plan_type"], "plus");
    EXPECT_EQ(envelope["user_params"]["device_id"], "device-1");
    const auto& statsig = envelope["statsig_metadata_v2"];
    // Pairs each expected JSON key with a pointer to the optional in metadata. The pointers stay
    // valid because metadata is a local that outlives the loop.
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"stable_id", &metadata.stableID},           {"sdk_type", &metadata.sdkType},
        {"sdk_version", &metadata.sdkVersion},       {"session_id", &metadata.sessionID},
        {"app_identifier", &metadata.appIdentifier}, {"app_version", &metadata.appVersion},
        {"device_model", &metadata.deviceModel},     {"device_os", &metadata.deviceOS},
        {"locale", &metadata.locale},                {"language", &metadata.language},
        {"system_version", &metadata.systemVersion}, {"system_name", &metadata.systemName},
    };
    for (const auto& [name, value] : fields) {
        // Stops the test before the dereferences below if a field is absent; the streamed name
        // tells which row failed.
        ASSERT_TRUE(*value) << name;
        EXPECT_FALSE((*value)->empty()) << name;
        EXPECT_EQ(statsig[name], **value) << name;
    }
    EXPECT_EQ(statsig["stable_id"], "stable");
    EXPECT_EQ(statsig["app_identifier"], kBundleIdentifier);
    EXPECT_EQ(statsig["app_version"], "1.2");
    EXPECT_EQ(statsig["locale"], "en_GB");
    const auto& custom = envelope["statsig_metadata_v2"]["user"]["custom"];
    // Custom values are expected as JSON text held in strings: true becomes true, 1.5 becomes 1.5,
    // and the string abc keeps its quotation marks, giving five characters.
    EXPECT_EQ(custom, (nlohmann::json{{"flag", "true"}, {"ratio", "1.5"}, {"name", "\"abc\""}}));
    // Only the part from the slash onwards is matched, so the host in front of the type name may
    // vary.
    EXPECT_NE(envelope["event_params"]["@type"].get<std::string>().find("/protobuf_analytics_events.v1.AccessFlowEntry"),
              std::string::npos);
    // The plugin's traits ride on every event.
    EXPECT_EQ(structured[0]["context"]["user_traits"]["plan_type"], "plus");
    EXPECT_EQ(structured[0]["context"]["device_id"], "device-1");

    // Both tracked events are counted, in whichever order their tasks ran.
    const auto counts = process().statsc->waitForCounts(before + 2);
    ASSERT_GE(counts.size(), before + 2);
    // Skips the counts recorded before this test. The size check above keeps the starting iterator
    // within the vector, and contains() comes first because at() throws for a tag that is missing.
    const auto counted = std::find_if(counts.begin() + static_cast<std::ptrdiff_t>(before), counts.end(), [](const auto& c) {
        return c.tags.contains("event_name") && *c.tags.at("event_name") == StatscTagValue("access_flow_entry");
    });
    ASSERT_NE(counted, counts.end());
    const auto& counter = *counted;
    EXPECT_EQ(counter.statscNamespace, "segment");
    EXPECT_EQ(counter.metric, "analytics_event_tracked");
    EXPECT_EQ(*counter.tags.at("event_name"), StatscTagValue("access_flow_entry"));
    EXPECT_EQ(*counter.tags.at("platform"), StatscTagValue("ios"));
    EXPECT_EQ(*counter.tags.at("app_name"), StatscTagValue(kBundleIdentifier));
    EXPECT_EQ(*counter.tags.at("app_version"), StatscTagValue("1.2"));
}

// The second update lacks a stable ID, so "stable" survives from the first, while its identifier
// and its empty locale replace "com.norvik.first" and "de_DE". Absent and empty are thus different
// things here.
TEST_F(SegmentServiceTest, APresentMetadataFieldOverwritesEvenWhenEmptyAndAnAbsentOneKeepsTheStoredValue) {
    SegmentService service;
    service.setUp();
    auto first = std::make_shared<StatsigMetadata>();
    first->stableID = "stable";
    first->appIdentifier = "com.norvik.first";
    first->locale = "de_DE";
    service.updateStatsigMetadata(first);
    auto second = std::make_shared<StatsigMetadata>();
    second->appIdentifier = "com.norvik.second";
    second->locale = "";
    service.updateStatsigMetadata(second);
    // A null update must leave the stored metadata alone; the values checked below come from the
    // two updates before it.
    service.updateStatsigMetadata(nullptr);
    service.track(v1::AccessFlowEntry(), std::nullopt, std::nullopt, SourceLocation{});
    const auto events = sent(service);
    const auto structured = std::find_if(events.begin(), events.end(), [](const nlohmann::json& e) {
        return e.value("event", "") == "__protobuf_structured_event__";
    });
    ASSERT_NE(structured, events.end());
    const auto& statsig = (*structured)["properties"]["statsig_metadata_v2"];
    EXPECT_EQ(statsig["stable_id"], "stable");
    EXPECT_EQ(statsig["app_identifier"], "com.norvik.second");
    EXPECT_EQ(statsig["locale"], "");
    // Neither update set a device model, so the key itself must be missing. contains() is used
    // because reading a missing key through a const JSON reference is not allowed.
    EXPECT_FALSE(statsig.contains("device_model"));
}

// Sends the same override with the gate off and then on, and compares the two events. The other
// two tracks cover an override without extra properties, and empty properties without an override.
TEST_F(SegmentServiceTest, TheOverrideAppliesOnlyWithTheGateAndNeverCarriesTheEMail) {
    SegmentService service;
    service.setUp();
    service.setUserInfo(AnalyticsUserIdentity{"user-1", std::nullopt, std::nullopt}, std::nullopt);
    const AnalyticsUserIdentity override{"ua-guest", "guest@example.com", "account-9"};
    const EventProperties additional{{"workspace_id", "from-properties"}, {"tier", "gold"}};
    v1::AccessFlowEntry event;

    service.track(event, override, additional, SourceLocation{});  // gate off
    // The gate changes after setUp and after a track, so this passes only if the service asks for
    // it at track time instead of keeping an early answer.
    flags_->answer("quorrel-set-segment-user-override-and-additional-properties", true);
    service.track(event, override, additional, SourceLocation{});
    service.track(NamedEvent(), override, std::nullopt, std::nullopt, SourceLocation{});
    service.track(NamedEvent(), std::nullopt, EventProperties{}, std::nullopt, SourceLocation{});
    const auto events = sent(service);
    // The fixed positions used below depend on this count: 0 and 1 are group and identify, 2 is
    // the track with the gate off, 3 the same track with it on, 4 the named event with an
    // override, and 5 the one without.
    ASSERT_EQ(events.size(), 6u);  // the group and identify calls, then four tracks
    for (const auto& e : events) EXPECT_EQ(e.dump().find("guest@example.com"), std::string::npos);

    const auto& off = events[2];
    EXPECT_EQ(off["properties"]["user_params"]["user_id"], "user-1");
    EXPECT_FALSE(off["properties"]["statsig_metadata_v2"].contains("user"));
    EXPECT_EQ(off["userId"], "user-1");

    const auto& on = events[3];
    // An overriding id that starts with "ua-" goes into the unauthenticated field, sets the status
    // to logged_out and leaves user_id absent rather than empty.
    EXPECT_EQ(on["properties"]["user_params"]["unauthenticated_user_id"], "ua-guest");
    EXPECT_EQ(on["properties"]["user_params"]["auth_status"], "logged_out");
    EXPECT_FALSE(on["properties"]["user_params"].contains("user_id"));
    const auto& user = on["properties"]["statsig_metadata_v2"]["user"];
    EXPECT_EQ(user["user_id"], "ua-guest");
    EXPECT_FALSE(user.contains("email"));
    // The workspace comes from two sources here, "account-9" in the identity and "from-properties"
    // in the additional properties, and the latter wins. In the metadata it is quoted JSON text,
    // while in the context traits below it is a plain string.
    EXPECT_EQ(user["custom"]["workspace_id"], "\"from-properties\"");
    EXPECT_EQ(on["userId"], "ua-guest");
    EXPECT_EQ(on["context"]["user_traits"]["workspace_id"], "from-properties");
    EXPECT_EQ(on["context"]["user_traits"]["tier"], "gold");

    const auto& named = events[4];
    EXPECT_EQ(named["event"], "iOS: Installer: Started");
    EXPECT_EQ(named["userId"], "ua-guest");
    // No additional properties were passed with this event, so the workspace falls back to the
    // account of the overriding identity.
    EXPECT_EQ(named["context"]["user_traits"]["workspace_id"], "account-9");
    // No override and empty properties: no enrichment.
    EXPECT_EQ(events[5]["userId"], "user-1");
    EXPECT_FALSE(events[5]["context"]["user_traits"].contains("workspace_id"));
    // The stored context never changes through an override.
    v1::AnalyticsEventUserParams stored;
    // Reads the service's own stored parameters, which must still name user-1 after two events
    // went out as ua-guest.
    stored.ParseFromString(service.userParamsBytes());
    EXPECT_EQ(stored.user_id(), "user-1");
}

// The caller passes its own "_value" entry, and the tracked number must replace it while "k" is
// kept: {"_value": "caller", "k": 1} with 2.5 becomes {"_value": 2.5, "k": 1}.
TEST_F(SegmentServiceTest, ValueTracksPutTheValueUnderItsKey) {
    SegmentService service;
    service.setUp();
    service.trackDoubleValue(NamedEvent(), 2.5, std::nullopt, std::nullopt, EventProperties{{"_value", "caller"}, {"k", 1}},
                             SourceLocation{});
    service.trackStringValue(NamedEvent(), "text", std::nullopt, std::nullopt, std::nullopt, SourceLocation{});
    const auto events = sent(service);
    // One group call from setUp and the two tracks. There is no identify because no user info was
    // set, so the tracks sit at 1 and 2.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1]["properties"], (nlohmann::json{{"_value", 2.5}, {"k", 1}}));
    EXPECT_EQ(events[2]["properties"], (nlohmann::json{{"_value", "text"}}));
    EXPECT_EQ(events[0]["type"], "group");
    EXPECT_EQ(events[0]["groupId"], "production");
}

// Runs the cases through one service in sequence, so each also shows that nothing of the previous
// user remains. The last case has no id and must end with no plan and no device ID, although both
// were supplied.
TEST_F(SegmentServiceTest, IdentityRulesForUserParams) {
    struct Case {
        std::optional<std::string> id;
        EventProperties properties;
        std::string userID, unauthenticated, status, plan;
        // Whether the field is present, not whether it is true: a boolean false counts as set,
        // while the text "true" does not.
        bool internalSet;
    };
    // The plan is taken only from a string, so the number 3 gives an empty plan. An id with the
    // "ua-" prefix is logged_out, another id is logged_in, and no id leaves the status empty.
    const Case cases[] = {
        {"ua-1", {{"plan_type", "go"}}, "", "ua-1", "logged_out", "go", false},
        {"u-2", {{"plan_type", ""}, {"is_norvik_internal", "true"}}, "u-2", "", "logged_in", "", false},
        {"u-3", {{"plan_type", 3}, {"is_norvik_internal", false}}, "u-3", "", "logged_in", "", true},
        {std::nullopt, {{"plan_type", "go"}}, "", "", "", "", false},
    };
    SegmentService service;  // never set up: client calls are reported, state still changes
    for (const auto& c : cases) {
        // Set before the user info on purpose: the expected device ID is gone after a call without
        // an id, which shows that setUserInfo clears a value that was just stored.
        service.setDeviceID(AppGroupDeviceID{"d"});
        service.setUserInfo(AnalyticsUserIdentity{c.id, std::nullopt, std::nullopt}, c.properties);
        v1::AnalyticsEventUserParams params;
        params.ParseFromString(service.userParamsBytes());
        EXPECT_EQ(params.user_id(), c.userID);
        EXPECT_EQ(params.unauthenticated_user_id(), c.unauthenticated);
        EXPECT_EQ(params.auth_status(), c.status);
        EXPECT_EQ(params.plan_type(), c.plan);
        EXPECT_EQ(params.has_is_norvik_internal(), c.internalSet);
        EXPECT_EQ(params.has_device_id(), c.id.has_value());
    }
    // The journal is shared by the process, so only the newest report is compared. setUserInfo is
    // the last service call in the loop that is expected to report.
    const auto reports = process().journal->events("assertion");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().message, "SegmentService.setUserInfo(userIdentity:properties:) was called before setup()");
}

TEST(SegmentStringAttributeTests, ValuesBecomeTextOrAreDropped) {
    // Strings and lists become JSON text, so abc gains quotation marks and the slash in a/b is
    // escaped as \/. The integer 7 and the empty optional have no entry in the result.
    const auto strings = SegmentService::stringAttributes(
        {{"b", true}, {"d", 1.5}, {"s", "abc"}, {"i", 7}, {"list", std::vector<std::string>{"a/b"}}, {"none", std::nullopt}});
    EXPECT_EQ(strings, (std::map<std::string, std::string, std::less<>>{
                           {"b", "true"}, {"d", "1.5"}, {"s", "\"abc\""}, {"list", "[\"a\\/b\"]"}}));
}

// Sends twelve errors in a burst and requires that the log stays short without losing any from the
// tally: at most two lines, whose error_count values add up to twelve. Lines with 1 and 11 would
// pass; 1 and 10 would not.
TEST_F(SegmentServiceTest, ClientErrorsAreLoggedAtMostOncePerFiveSeconds) {
    auto& main = MainExecutor::shared();
    // With the virtual clock the limit's interval passes through advance() instead of real
    // waiting. The executor is shared, so the real clock is restored at the end of the test.
    main.useVirtualClock();
    service_.server().setStatus(400);
    SegmentService service;
    service.setUp();
    const auto before = process().journal->events("log").size();
    // Calls the configured handler directly, so the number of errors is exact and does not depend
    // on a real storage failure.
    for (int i = 0; i < 12; ++i) service.client()->configuration().errorHandler(makeError(SegmentClientError{SegmentClientError::Code::storageFull, 0}));
    main.runUntilIdle();
    // Six seconds goes past the five-second window, so errors held back during the burst have been
    // logged before the journal is read.
    main.advance(Duration::seconds(6));
    std::int64_t total = 0;
    std::size_t lines = 0;
    const auto logs = process().journal->events("log");
    for (std::size_t i = before; i < logs.size(); ++i) {
        // Other messages may have reached the shared journal in the meantime, so only the lines of
        // this error are counted.
        if (logs[i].message != "Segment encountered an error") continue;
        ++lines;
        total += *logs[i].attributes->at("error_count").intValue();
    }
    EXPECT_LE(lines, 2u);
    EXPECT_EQ(total, 12);
    main.useRealClock();
}

}  // namespace segment_service_tests
}  // namespace nvk
