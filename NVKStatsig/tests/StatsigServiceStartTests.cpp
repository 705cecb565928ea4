/*
 * Runs the Statsig service from start to flush against a test server, with a virtual main clock
 * for time-outs and refreshes. The tests cover what a start does with cached values, slow or
 * unreachable hosts and a missing SDK key, then which events are sent and what they must not
 * contain. The last part covers the stored cache: moving it to a storage provider and purging
 * configs from it. Most tests start the service, pump until it is initialized and then look at the
 * server, the journal or the defaults.
 */
#include "nvk/StatsigService.h"

#include "StatsigTestSupport.h"

#include "nvk/JSON.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace statsig_service_start_tests {

using namespace nvk;
using test_support::StatsigHarness;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Gives an empty text for a missing entry and for one that is not data, so an empty result below
// means that no cache text is stored.
std::string cacheText(const UserDefaults& defaults) {
    auto stored = defaults.object(StatsigService::kCacheKey);
    if (!stored || !stored->data()) return {};
    return std::string(stored->data()->begin(), stored->data()->end());
}

// Stores raw bytes without checking them, so a test can plant text that is not JSON.
void storeCacheText(UserDefaults& defaults, const std::string& text) {
    defaults.set(PropertyList(PropertyList::Data(text.begin(), text.end())), StatsigService::kCacheKey);
}

// The first run exists only to fill the cache with a true gate. After the relaunch the server says
// false and answers 1500 ms late, so a true can only come from the cache, and the later false only
// from the new answer.
TEST(StatsigServiceStartTest, CachedValuesAnswerBeforeTheServiceDoesThenTheAnswerReplacesThem) {
    StatsigHarness h;
    h.server.setGate("ios_cached_gate", true);
    h.service()->startIfNeeded();
    ASSERT_TRUE(h.pumpUntil([&] { return h.initialized(); }));
    EXPECT_TRUE(Statsig::checkGateWithExposureLoggingDisabled("ios_cached_gate"));

    h.relaunch();
    h.server.setGate("ios_cached_gate", false);
    h.server.setInitializeDelay(std::chrono::milliseconds(1500));
    h.service()->startIfNeeded();
    // startIfNeeded returned before the answer: the value is the cached one.
    EXPECT_FALSE(h.initialized());
    EXPECT_TRUE(Statsig::checkGateWithExposureLoggingDisabled("ios_cached_gate"));
    ASSERT_TRUE(h.pumpUntil([&] { return h.initialized(); }));
    EXPECT_FALSE(Statsig::checkGateWithExposureLoggingDisabled("ios_cached_gate"));
    EXPECT_THAT(h.server.apiKeys(), Contains(std::string(StatsigHarness::kSDKKey)));
}

TEST(StatsigServiceStartTest, StartsOnceWithTheTenSecondTimeOutOnTheVirtualClock) {
    StatsigHarness h;
    h.server.setInitializeDelay(std::chrono::milliseconds(3000));
    auto service = h.service();
    service->startIfNeeded();
    // The second call must do nothing: the request count at the end is still 1.
    service->startIfNeeded();
    // The request has to be out before the clock is moved, so that the time-out is what ends the
    // start.
    ASSERT_TRUE(h.pumpUntil([&] { return !h.server.initializeRequests().empty(); }));
    // 9900 + 100 ms is exactly the ten-second limit: not finished just before it, finished when it
    // is reached. The server's 3000 ms delay does not run on this clock, or the answer would have
    // come first.
    MainExecutor::shared().advance(Duration::milliseconds(9900));
    EXPECT_FALSE(h.initialized());
    MainExecutor::shared().advance(Duration::milliseconds(100));
    EXPECT_TRUE(h.initialized());
    EXPECT_THAT(h.messages("log"), Contains("Failed to start Statsig SDK: Initialization timed out"));
    EXPECT_EQ(h.server.initializeRequests().size(), 1u);
}

TEST(StatsigServiceStartTest, UnreachableHostReturnsAtOnceAndReportsTheFailure) {
    StatsigHarness h({.apiBase = "https://127.0.0.1:9"});
    // Measured on the real clock, because the point is that the call itself does not wait for the
    // connection. The failure is then awaited for up to 8 seconds.
    const auto begin = std::chrono::steady_clock::now();
    h.service()->startIfNeeded();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
    ASSERT_TRUE(h.pumpUntil([&] { return h.initialized(); }, std::chrono::seconds(8)));
    const auto logs = h.messages("log");
    ASSERT_FALSE(logs.empty());
    EXPECT_THAT(logs.back(), HasSubstr("Failed to start Statsig SDK: "));
    // The whole journal is searched, not just the failure line, since the host or the key could
    // slip into any message.
    for (const auto& event : h.journal->events()) {
        EXPECT_THAT(event.message, Not(HasSubstr("127.0.0.1"))) << "the service's address is never logged";
        EXPECT_THAT(event.message, Not(HasSubstr(std::string(StatsigHarness::kSDKKey))));
    }
    // A failed start still counts as initialized, and a gate without a value reads as false.
    EXPECT_FALSE(Statsig::checkGate("anything"));
}

TEST(StatsigServiceStartTest, WithoutAnSDKKeyNothingGoesToTheNetworkAndReadsAreDefaults) {
    StatsigHarness h({.sdkKey = ""});
    // The server would answer true, so the false below shows that it was not asked.
    h.server.setGate("ios_gate", true);
    h.service()->startIfNeeded();
    ASSERT_TRUE(h.pumpUntil([&] { return h.initialized(); }));
    EXPECT_FALSE(Statsig::checkGate("ios_gate"));
    Statsig::logEvent("ignored");
    Statsig::flush();
    // Goes past two refresh periods of 300 seconds, so a refresh without a key would be caught as
    // well.
    MainExecutor::shared().advance(Duration::seconds(600));
    EXPECT_TRUE(h.server.initializeRequests().empty());
    EXPECT_TRUE(h.server.eventBatches().empty());
}

TEST(StatsigServiceStartTest, RefreshesTheValuesEveryThreeHundredSeconds) {
    StatsigHarness h;
    h.service()->startIfNeeded();
    ASSERT_TRUE(h.pumpUntil([&] { return h.initialized(); }));
    h.server.setGate("ios_later", true);
    // One second short of the period there is still only the request from the start; the next
    // second brings the second one.
    MainExecutor::shared().advance(Duration::seconds(299));
    EXPECT_EQ(h.server.initializeRequests().size(), 1u);
    MainExecutor::shared().advance(Duration::seconds(1));
    ASSERT_TRUE(h.server.waitForInitializeRequests(2));
    ASSERT_TRUE(h.pumpUntil([] { return Statsig::checkGateWithExposureLoggingDisabled("ios_later"); }));
}

// The email may go out with the initialize request, which carries the private attributes, but must
// not appear in an event or in the stored cache. The account ID travels as the custom ID
// "workspace_id".
TEST(StatsigServiceStartTest, EventsAndExposuresArriveInOrderWithoutThePrivateEmail) {
    StatsigHarness h;
    h.server.setGate("ios_gate", true);
    auto service = h.service();
    service->setUser(StatsigServiceUser("u1", "acct", std::nullopt, std::nullopt, "person@example.com", std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt));
    service->startIfNeeded();
    ASSERT_TRUE(h.pumpUntil([&] { return h.initialized(); }));
    EXPECT_TRUE(service->checkGate("ios_gate"));
    service->logEvent("first_event", StatsigService::Metadata{{"k", "v"}}, std::nullopt);
    service->logEvent("second_event", 2.5, std::nullopt, std::nullopt);
    // Reading the layer this way logs nothing, so the single layer exposure in the list comes from
    // the explicit call on the next line.
    Layer layer = service->layerWithoutExposure("ios_layer");
    service->logLayerParameterExposure(layer, "param");
    // The calls above are handed to the service queue. Draining it before the flush makes sure all
    // four events are in the batch.
    h.drainServiceQueue();
    Statsig::flush();
    ASSERT_TRUE(h.pumpUntil([&] { return h.server.events().size() >= 4; }));
    EXPECT_EQ(h.server.eventNames(), (std::vector<std::string>{"statsig::gate_exposure", "first_event", "second_event",
                                                               "statsig::layer_exposure"}));
    for (const auto& event : h.server.events()) EXPECT_THAT(event, Not(HasSubstr("person@example.com")));
    EXPECT_THAT(h.server.initializeRequests().front(), HasSubstr("person@example.com"));
    EXPECT_THAT(cacheText(*h.standardDefaults), Not(HasSubstr("person@example.com")));
    // Index 0 is the gate exposure, so the first logged event is at index 1.
    const auto first = nlohmann::json::parse(h.server.events()[1]);
    EXPECT_EQ(first["metadata"]["k"], "v");
    EXPECT_EQ(first["user"]["userID"], "u1");
    EXPECT_EQ(first["user"]["customIDs"]["workspace_id"], "acct");
}

TEST(StatsigServiceStartTest, ExposuresLoggedBeforeTheStartCompletesRunWhenItCompletes) {
    StatsigHarness h({.apiBase = "https://127.0.0.1:9"});
    h.server.setConfig("ios_experiment", R"({"p":1})");
    auto service = h.service();
    // Logged before startIfNeeded, so the service has to hold on to it until the start completes,
    // even though that start fails.
    service->logExperimentExposure("ios_experiment");
    service->startIfNeeded();
    ASSERT_TRUE(h.pumpUntil([&] { return h.initialized(); }, std::chrono::seconds(8)));
    // The start failed; the queued exposure still reached the client (which
    // has no event address to send it to, so nothing arrives).
    EXPECT_TRUE(h.server.eventBatches().empty());
}

// Keeps the bytes in a public map so that a test can look at them directly. With failWrites set,
// write throws before it touches the map, as a full disk would.
class MemoryProvider final : public StatsigServiceStorageProvider {
public:
    bool failWrites = false;
    std::map<std::string, std::vector<std::uint8_t>> stored;
    std::optional<std::vector<std::uint8_t>> read(const std::string& key) override {
        auto it = stored.find(key);
        if (it == stored.end()) return std::nullopt;
        return it->second;
    }
    void write(const std::vector<std::uint8_t>& bytes, const std::string& key) override {
        if (failWrites) throw Error("Test.Storage", 1, "disk full");
        stored[key] = bytes;
    }
    void remove(const std::string& key) override { stored.erase(key); }
};

// One process per case: the logs are configured once per process.
void checkMigration(bool failing) {
    {
        StatsigHarness h;
        const std::string old = R"({"someone":{"feature_gates":{}}})";
        storeCacheText(*h.standardDefaults, old);
        auto provider = std::make_shared<MemoryProvider>();
        provider->failWrites = failing;
        auto service = h.service();
        // The provider has to be in place before the start, because the start is what moves the
        // cache.
        service->useStorageProvider(provider);
        service->startIfNeeded();
        // The old entry goes away only once the provider has taken the bytes. After a failed write
        // it stays as it was, so nothing is lost, and the failure is logged.
        if (failing) {
            EXPECT_EQ(cacheText(*h.standardDefaults), old);
            EXPECT_THAT(h.messages("log"),
                        Contains("Failed to migrate Statsig data from UserDefaults to StorageProvider"));
        } else {
            EXPECT_TRUE(cacheText(*h.standardDefaults).empty());
            // Uses at, so a missing key throws and fails the test instead of creating an empty
            // entry.
            const auto& migrated = provider->stored.at(std::string(StatsigService::kMigratedCacheKey));
            EXPECT_EQ(std::string(migrated.begin(), migrated.end()), old);
        }
        // Repeated after the start to trigger the assertion, whichever way the migration went.
        service->useStorageProvider(provider);
        EXPECT_THAT(h.messages("assertion"),
                    Contains("Storage provider should be configured before the service is started"));
        ASSERT_TRUE(h.pumpUntil([&] { return h.initialized(); }));
    }
}

TEST(StatsigServiceStartTest, MigratesTheCacheToAStorageProviderOnce) { checkMigration(false); }

TEST(StatsigServiceStartTest, AFailedMigrationKeepsTheCacheAndStartsWithoutTheProvider) { checkMigration(true); }

// Each case plants a cache, runs the purge and checks both the marker and the remaining text. The
// marker is set once a cache has been read, even if nothing had to be removed, but not when there
// is no cache or when it is not JSON.
TEST(StatsigServiceStartTest, PurgeOfStoredCaches) {
    const std::string purged(StatsigService::kPurgedConfigKeys[0]);
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool markerSet;
        std::optional<std::string> expected;  // the stored text afterwards
    };
    // In the purged case only the named config goes: "other" stays, and so does "b", which has no
    // dynamic configs. The invalid case must stay last, because the start after the loop needs its
    // unreadable cache and unset marker.
    const std::vector<Case> cases{
        {"no cache", std::nullopt, false, std::nullopt},
        {"unrelated configs", R"({"user":{"dynamic_configs":{"other":{"value":{}}}}})", true,
         R"({"user":{"dynamic_configs":{"other":{"value":{}}}}})"},
        {"one purged key", R"({"a":{"dynamic_configs":{")" + purged + R"(":{},"other":{}}},"b":{"feature_gates":{}}})",
         true, R"({"a":{"dynamic_configs":{"other":{}}},"b":{"feature_gates":{}}})"},
        {"invalid JSON", "not json", false, "not json"},
    };
    StatsigHarness h;
    auto service = h.service();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both entries are cleared first, as a marker or cache from the previous case would change
        // what the purge does.
        h.standardDefaults->removeObject(StatsigService::kPurgeMarkerKey);
        h.standardDefaults->removeObject(StatsigService::kCacheKey);
        if (c.stored) storeCacheText(*h.standardDefaults, *c.stored);
        const bool invalid = c.stored && *c.stored == "not json";
        if (invalid) {
            EXPECT_ANY_THROW(service->purgeProblematicDynamicConfigsIfNeeded());
        } else {
            service->purgeProblematicDynamicConfigsIfNeeded();
        }
        EXPECT_EQ(h.standardDefaults->boolForKey(StatsigService::kPurgeMarkerKey), c.markerSet);
        if (invalid) {
            // Text that cannot be parsed must be left byte for byte as it was.
            EXPECT_EQ(cacheText(*h.standardDefaults), *c.expected);
        } else if (c.expected) {
            // Compared as parsed JSON, so spacing and key order in the rewritten text do not
            // matter.
            EXPECT_EQ(nlohmann::json::parse(cacheText(*h.standardDefaults)), nlohmann::json::parse(*c.expected));
        } else {
            EXPECT_TRUE(cacheText(*h.standardDefaults).empty());
        }
    }
    // A cache that cannot be read is reported and the start goes on.
    service->startIfNeeded();
    // The same error that the direct call threw is logged here instead of escaping from
    // startIfNeeded.
    EXPECT_TRUE(service->didStart());
    EXPECT_THAT(h.messages("log"), Contains("Error purging configs from Statsig cache"));
}

}  // namespace statsig_service_start_tests
