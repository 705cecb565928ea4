/*
 * Runs the Statsig-backed service end to end against a scripted fake server: gates, remote
 * configs, experiments, layers and user conversion. Started scripts the server, hands over the
 * session and waits for the client to initialize; declarations such as StatsigFeatureFlag are then
 * read directly, without being given the service. Most checks depend on the order of read, server
 * change and reload, since the first read of a non-dynamic declaration fixes what later reads see.
 * Logs, assertion reports and recorded parameter reads are checked through the harness journal.
 */
#include "nvk/FeatureFlagManagerPublisher.h"
#include "nvk/FlagRegistrations.h"
#include "nvk/Sink.h"
#include "nvk/StatsigFeatureFlagService.h"

#include "StatsigTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace statsig_feature_flag_service_tests {

using namespace nvk;
using test_support::StatsigHarness;
using ::testing::ElementsAre;

// A harness whose client has already fetched its values. The manager is declared after the
// harness, so it is destroyed first.
struct Started {
    StatsigHarness h;
    std::shared_ptr<FeatureFlagManager<StatsigFeatureFlag>> manager;
    explicit Started(const std::function<void(test::FakeStatsigServer&)>& script = {}) {
        // The script runs before the client starts, so its values are in the first response.
        if (script) script(h.server);
        h.service();  // hands the session over before the first read starts the client
        manager = statsigFeatureFlagManager()();
        // Without this wait a test's first read could freeze a default instead of the scripted
        // value.
        h.pumpUntil([&] { return h.initialized(); });
    }
    // Fetches the server's present values the ordinary way, which leaves frozen gates and
    // experiments as they are. Changing the server alone does not reach the client.
    void refresh() {
        auto m = manager;
        h.run([m]() -> Async<void> { co_await m->loadFlags(); });
    }
};

TEST(StatsigFeatureFlagServiceTest, ResolvesWithDefaultsBeforeTheClientHasValues) {
    // The API base is a loopback port instead of the fake server, so the reads below have only
    // defaults to give.
    StatsigHarness h({.apiBase = "https://127.0.0.1:9"});
    h.service();
    EXPECT_FALSE(StatsigFeatureFlag("ios_unknown_gate").isEnabled());
    EXPECT_EQ(StatsigRemoteConfig("quorrel-ios-analytics-sample-rate").value<double>("rate", 1.0), 1.0);
    auto service = statsigFeatureFlagService()();
    // One service object stands behind all three managers. It is cast to each interface before the
    // comparison because base subobjects of one object can have different addresses.
    EXPECT_EQ(remoteConfigManager()()->service().get(), static_cast<RemoteConfigService<StatsigRemoteConfig>*>(service.get()));
    using Experiments = ExperimentService<StatsigExperiment, StatsigExperimentLayer>;
    EXPECT_EQ(experimentManager()()->service().get(), static_cast<Experiments*>(service.get()));
    EXPECT_EQ(statsigFeatureFlagManager()()->service().get(), static_cast<FeatureFlagService<StatsigFeatureFlag>*>(service.get()));
    // The reads above started the client even though no values arrived.
    EXPECT_TRUE(statsigService()()->didStart());
}

TEST(StatsigFeatureFlagServiceTest, NonDynamicGateStaysFrozenAndItsDriftIsLoggedOnce) {
    Started s([](auto& server) { server.setGate("ios_frozen", false); });
    const StatsigFeatureFlag frozen("ios_frozen");
    // The script does not set this gate, so its first read gives false as an unknown gate.
    const StatsigFeatureFlag live("ios_frozen_dynamic", true);
    // This read does the freezing: it must come before the server change, or there would be no old
    // value to hold on to.
    EXPECT_FALSE(frozen.isEnabled());
    EXPECT_FALSE(live.isEnabled());
    s.h.server.setGate("ios_frozen", true);
    s.h.server.setGate("ios_frozen_dynamic", true);
    s.refresh();
    // Three stale reads, yet only one warning is expected below: the drift is reported once, not
    // per read.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(frozen.isEnabled());
    EXPECT_TRUE(live.isEnabled());
    std::vector<test_support::JournalEvent> warnings;
    for (const auto& event : s.h.journal->events("log")) {
        // Only warnings are counted, so log lines at other levels do not disturb the check.
        if (event.level == LogLevel::warn) warnings.push_back(event);
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "Non-dynamic flag 'ios_frozen' returning stale value 'false'");
    EXPECT_EQ(warnings[0].attributes,
              (LogAttributes{{"ios.statsig.flag_key", "ios_frozen"}, {"ios.statsig.old_value", false},
                             {"ios.statsig.new_value", true}}));
    // The reported location is a fixed part of the expectation, line number included, so changing
    // it in the service means changing it here.
    EXPECT_EQ(warnings[0].location, SourceLocation("Flagpole/StatsigFeatureFlagService", 79, "bool(for:)"));
}

TEST(StatsigFeatureFlagServiceTest, ForcedReloadsThawGatesAsTheyShould) {
    Started s([](auto& server) { server.setGate("ios_a", false); });
    const StatsigFeatureFlag gate("ios_a");
    EXPECT_FALSE(gate.isEnabled());
    s.h.server.setGate("ios_a", true);
    // The server now holds true but refuses to deliver it, which separates thawing a gate from
    // getting new values.
    s.h.server.setInitializeFailureStatus(500);
    auto manager = s.manager;
    // A failed reload of all gates thaws nothing and rethrows.
    EXPECT_ANY_THROW(s.h.run([manager]() -> Async<void> { co_await manager->forceReloadAllFlags(); }));
    EXPECT_FALSE(gate.isEnabled());
    // A failed reload of named gates still thaws them.
    s.h.run([manager, gate]() -> Async<void> {
        std::vector<StatsigFeatureFlag> flags;
        flags.push_back(gate);
        co_await manager->forceReload(std::move(flags));
    });
    EXPECT_FALSE(gate.isEnabled());  // the client still has the old values
    // Zero ends the scripted failure, so the next reload succeeds.
    s.h.server.setInitializeFailureStatus(0);
    s.h.run([manager]() -> Async<void> { co_await manager->forceReloadAllFlags(); });
    // A successful reload of all gates both fetches true and drops the frozen false.
    EXPECT_TRUE(gate.isEnabled());
    EXPECT_THAT(s.h.messages("log"), ::testing::Contains("Failed to reload Statsig flags"));
}

TEST(StatsigFeatureFlagServiceTest, ConfigReadsTakeSupportedTypesAndReportOthers) {
    Started s([](auto& server) {
        server.setConfig("quorrel-ios-config",
                         R"({"b":true,"i":7,"d":0.25,"s":"text","list":[1,2],"map":{"k":"v"},"null":null})");
    });
    const StatsigRemoteConfig config("quorrel-ios-config");
    EXPECT_EQ(config.value("b", false), true);
    EXPECT_EQ(config.value<std::int64_t>("i", 0), 7);
    EXPECT_EQ(config.value("d", 1.0), 0.25);
    // A stored integer may be read as a double: 7 becomes 7.0 with no report.
    EXPECT_EQ(config.value<double>("i", 0.0), 7.0);
    EXPECT_EQ(config.value<std::string>("s", ""), "text");
    EXPECT_EQ(config.value<std::vector<std::int64_t>>("list", {}), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ((config.value<std::map<std::string, std::string>>("map", {})),
              (std::map<std::string, std::string>{{"k", "v"}}));
    // A missing key gives the default, while a stored null read as an optional gives none, even
    // over the default "x".
    EXPECT_EQ(config.value<std::optional<std::string>>("missing", std::nullopt), std::nullopt);
    EXPECT_EQ(config.value<std::optional<std::string>>("null", "x"), std::nullopt);
    // An optional of each supported type reads the stored value whatever the
    // default, none for a stored null, and the default for a missing key.
    using Ints = std::vector<std::int64_t>;
    using Texts = std::map<std::string, std::string>;
    EXPECT_EQ(config.value<std::optional<bool>>("b", std::nullopt), true);
    EXPECT_EQ(config.value<std::optional<bool>>("missing", std::nullopt), std::nullopt);
    EXPECT_EQ(config.value<std::optional<bool>>("missing", false), false);
    EXPECT_EQ(config.value<std::optional<std::int64_t>>("i", std::nullopt), 7);
    EXPECT_EQ(config.value<std::optional<std::int64_t>>("i", 1), 7);
    EXPECT_EQ(config.value<std::optional<std::int64_t>>("missing", std::nullopt), std::nullopt);
    EXPECT_EQ(config.value<std::optional<std::int64_t>>("null", 1), std::nullopt);
    EXPECT_EQ(config.value<std::optional<double>>("d", std::nullopt), 0.25);
    EXPECT_EQ(config.value<std::optional<double>>("missing", std::nullopt), std::nullopt);
    EXPECT_EQ(config.value<std::optional<std::string>>("s", std::nullopt), "text");
    EXPECT_EQ(config.value<std::optional<Ints>>("list", std::nullopt), (Ints{1, 2}));
    EXPECT_EQ(config.value<std::optional<Ints>>("missing", std::nullopt), std::nullopt);
    EXPECT_EQ(config.value<std::optional<Texts>>("map", std::nullopt), (Texts{{"k", "v"}}));
    EXPECT_EQ(config.value<std::optional<Texts>>("missing", std::nullopt), std::nullopt);
    // Missing keys and nulls read as optionals are ordinary results, so nothing has been reported
    // so far.
    EXPECT_EQ(s.h.messages("assertion").size(), 0u);
    // Support depends on the requested type, not the value: 7 would fit in 32 bits, but the
    // default 3 comes back and the type is reported.
    EXPECT_EQ(config.value<std::int32_t>("i", 3), 3);
    EXPECT_EQ(config.value<std::optional<std::int32_t>>("i", std::nullopt), std::nullopt);
    EXPECT_THAT(s.h.messages("assertion"),
                ElementsAre("Remote config value type Int32 is not supported by Statsig",
                            "Remote config value type Optional<Int32> is not supported by Statsig"));
    const auto report = s.h.journal->events("assertion").front();
    // With no location argument, the report carries the place of the read itself, which is this
    // file.
    EXPECT_EQ(report.location.file, "Flagpole/StatsigFeatureFlagServiceTests.cpp");
}

TEST(StatsigFeatureFlagServiceTest, StoredValuesOfAnotherKindGiveTheDefaultAndAreReportedAtEveryRead) {
    Started s([](auto& server) {
        server.setConfig("quorrel-ios-config", R"({"i":7,"s":"text","null":null,"list":[1,"a"]})");
        server.setConfig("ios_experiment", R"({"variant":"b"})");
        server.setLayer("ios_layer", R"({"count":"two"})", "exp", {});
    });
    const StatsigRemoteConfig config("quorrel-ios-config");
    auto experiment = StatsigExperiment("ios_experiment").current();
    auto layer = StatsigExperimentLayer("ios_layer", false, false).current();
    // Made-up locations, so that reads can share a call site or differ in it at will.
    const SourceLocation here("Tests/Reads", 1, "f()");
    const SourceLocation there("Tests/Reads", 2, "g()");
    for (int read = 0; read < 3; ++read) {
        EXPECT_EQ(config.value<std::string>("i", "fallback", here), "fallback");
        EXPECT_EQ(config.value<std::int64_t>("s", 1, here), 1);
        // A null read as a non-optional type counts as a value of the wrong kind, unlike a null
        // read as an optional.
        EXPECT_EQ(config.value<std::int64_t>("null", 2, here), 2);
        // One element of another kind rejects the whole list; the 1 is not returned alone.
        EXPECT_EQ(config.value<std::vector<std::int64_t>>("list", {9}, here), (std::vector<std::int64_t>{9}));
        EXPECT_EQ(experiment->value<std::int64_t>("variant", 3, here), 3);
        EXPECT_EQ(layer->value<std::int64_t>("count", 4, here), 4);
    }
    EXPECT_EQ(config.value<std::string>("i", "fallback", there), "fallback");
    // One round in read order. Config and experiment messages name the type that is stored, so "i"
    // read as a string reports Int. The layer message names the type asked for: "count" holds
    // text, yet the report says Int.
    const std::vector<std::string> round{"Remote config value type Int is not supported by Statsig",
                                         "Remote config value type String is not supported by Statsig",
                                         "Remote config value type NSNull is not supported by Statsig",
                                         "Remote config value type Array<Any> is not supported by Statsig",
                                         "Experiment value type 'String' is not supported by Statsig",
                                         "Experiment value type Int is not supported by Statsig"};
    std::vector<std::string> expected;
    for (int read = 0; read < 3; ++read) expected.insert(expected.end(), round.begin(), round.end());
    // Three rounds of six and the one read at the second location make 19 reports.
    expected.push_back("Remote config value type Int is not supported by Statsig");
    EXPECT_EQ(s.h.messages("assertion"), expected);
    const auto reports = s.h.journal->events("assertion");
    EXPECT_EQ(reports.front().location, here);  // config reports at the caller's location
    EXPECT_EQ(reports.back().location, there);
    // Indexes 4 and 5 are the experiment and layer reads of the first round. The experiment report
    // names the wrapper's own file, not the location passed in.
    EXPECT_EQ(reports[4].location.file, "Flagpole/StatsigExperimentWrapper");
    EXPECT_EQ(reports[5].location.function, "value(for:defaultValue:sourceLocation:)");
    // Each failing layer read is still recorded once per location and value.
    EXPECT_EQ(s.h.journal->events("parameter").size(), 1u);
}

TEST(StatsigFeatureFlagServiceTest, LayerReadsAreRecordedOncePerLocationAndValue) {
    Started s([](auto& server) { server.setLayer("ios_layer", R"({"title":"A","count":2})", "exp", {"title"}); });
    // Automatic exposure logging is off, so the only exposure event is the one asked for
    // explicitly below.
    const StatsigExperimentLayer declaration("ios_layer", false, false);
    auto layer = declaration.current();
    const SourceLocation here("Tests/Layer", 1, "f()");
    const SourceLocation there("Tests/Layer", 2, "g()");
    EXPECT_EQ(layer->value<std::string>("title", "", here), "A");
    EXPECT_EQ(layer->value<std::string>("title", "", here), "A");
    EXPECT_EQ(layer->value<std::string>("title", "", there), "A");
    EXPECT_EQ(layer->value<std::int32_t>("count", 5, here), 5);
    // Four reads give three records: "title" at the first location counts once for its two reads,
    // then "title" at the second location, then "count". The unsupported read of "count" is
    // recorded too.
    EXPECT_EQ(s.h.journal->events("parameter").size(), 3u);
    EXPECT_THAT(s.h.messages("assertion"),
                ElementsAre("Experiment value type 'Int32' for 'count' is not supported by Statsig"));
    // Compares pointers: a non-dynamic layer hands out the same object again.
    EXPECT_EQ(declaration.current(), layer);  // frozen
    layer->logParameterExposure("title");
    // The exposure has to pass through the service's queue before a flush can send it, hence
    // drain, flush, then pump until the server has it.
    s.h.drainServiceQueue();
    Statsig::flush();
    ASSERT_TRUE(s.h.pumpUntil([&] { return !s.h.server.events().empty(); }));
    EXPECT_THAT(s.h.server.eventNames(), ElementsAre("statsig::layer_exposure"));
    EXPECT_THAT(s.h.server.events()[0], ::testing::HasSubstr(R"("allocatedExperiment":"exp")"));
}

TEST(StatsigFeatureFlagServiceTest, ExperimentsFreezeAndUnsupportedDefaultsAreReported) {
    Started s([](auto& server) { server.setConfig("ios_experiment", R"({"variant":"b"})"); });
    const StatsigExperiment experiment("ios_experiment");
    auto first = experiment.current();
    EXPECT_EQ(first->value<std::string>("variant", "a"), "b");
    // The default decides the requested type here, and float is not supported, so 1.5 comes back
    // and the report names Float.
    EXPECT_EQ(first->value<float>("variant", 1.5F), 1.5F);
    EXPECT_THAT(s.h.messages("assertion"), ElementsAre("Experiment value type 'Float' is not supported by Statsig"));
    s.h.server.setConfig("ios_experiment", R"({"variant":"c"})");
    s.refresh();
    // Still the same object after the refresh, so code holding it keeps seeing "b".
    EXPECT_EQ(experiment.current(), first);
    // A dynamic declaration of the same name is not bound by the frozen one and sees the new "c".
    EXPECT_EQ(StatsigExperiment("ios_experiment", true).current()->value<std::string>("variant", "a"), "c");
}

enum class Variant { control, treatment };
std::string_view rawValue(Variant variant) { return variant == Variant::control ? "control" : "treatment"; }
// The conversions must sit in Variant's own namespace, where argument-dependent lookup finds them
// from the library's templates. The tag argument carries the type, since a string view alone would
// not lead there. Unknown text gives none.
std::optional<Variant> fromRawValue(std::type_identity<Variant>, std::string_view text) {
    if (text == "control") return Variant::control;
    if (text == "treatment") return Variant::treatment;
    return std::nullopt;
}

TEST(StatsigFeatureFlagServiceTest, ConfigUpdatesAndRawValueParameters) {
    Started s([](auto& server) {
        server.setConfig("ios_dynamic_config", R"({"rate":0.5})");
        server.setLayer("ios_variants", R"({"good":"treatment","bad":"other"})");
    });
    const StatsigRemoteConfig config("ios_dynamic_config", true);
    // Declared before the token, so it outlives the subscription that appends to it.
    std::vector<double> rates;
    auto token = sink(configUpdates<double>(*s.manager, config, "rate", 1.0), [&](double rate) { rates.push_back(rate); });
    // Updates are delivered on the main executor, so it has to run before the values are checked.
    // The first one is the current 0.5, not the default 1.0.
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(rates, std::vector<double>{0.5});
    s.manager->clearUser();  // a notification that leaves the value unchanged
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(rates, std::vector<double>{0.5});
    s.h.server.setConfig("ios_dynamic_config", R"({"rate":0.25})");
    s.refresh();
    MainExecutor::shared().runUntilIdle();
    // Two entries after three deliverable moments: the start, the cleared user and the refresh.
    // Only a changed value is passed on.
    EXPECT_EQ(rates, (std::vector<double>{0.5, 0.25}));

    auto layer = StatsigExperimentLayer("ios_variants").current();
    EXPECT_EQ(layer->rawRepresentableValue("good", Variant::control), Variant::treatment);
    // "other" matches no Variant, so the default is returned.
    EXPECT_EQ(layer->rawRepresentableValue("bad", Variant::control), Variant::control);
}

TEST(StatsigFeatureFlagServiceTest, UserConversionKeepsEveryField) {
    FeatureFlagUser user{.id = {"u"},
                         .accountID = "a",
                         .planType = FeatureFlagUser::PlanType::unknown("Plus"),
                         .totalAccounts = 3};
    auto converted = statsigServiceUser(user);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->id, "u");
    EXPECT_EQ(converted->accountID, "a");
    EXPECT_EQ(converted->planType->rawValue(), "Plus");
    // An unrecognised plan text does not count as paid, even when it reads "Plus"; the text itself
    // is kept with its capital letter.
    EXPECT_EQ(converted->isPaidUser, false);
    EXPECT_EQ(converted->totalAccounts, 3);
    // No user converts to no user, not to an empty one.
    EXPECT_FALSE(statsigServiceUser(std::nullopt));
}

}  // namespace statsig_feature_flag_service_tests
