/*
 * Runs the Datadog sink against a local fake intake and checks the JSON that arrives there, or the
 * attributes and user info it builds on the way. The fixture writes an Info.plist that names the
 * fake server, makes its directory the main bundle and installs a gate service with fixed answers.
 * Delivery tests then set up logging, log, flush and only afterwards read the server's records.
 * Gates, bundle, cores and the sink's own state are process-wide, so they are reset around each
 * test, and gates must be answered before the set-up that reads them.
 */
#include "FakeTelemetryServer.h"
#include "nvk/Bundle.h"
#include "nvk/DatadogCore.h"
#include "nvk/DatadogLogger.h"
#include "nvk/DatadogFeatureFlags.h"
#include "nvk/DatadogLogs.h"
#include "nvk/Error.h"
#include "nvk/FlagRegistrations.h"
#include "nvk/Log.h"
#include "nvk/MainExecutor.h"
#include "nvk/PropertyList.h"
#include "nvk/TelemetryTransport.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace nvk {
namespace datadog_logger_tests {

using test::FakeTelemetryServer;
using namespace std::chrono_literals;

// The global flag service as the sink sees it: fixed answers, every read
// counted.
class FakeGlobalFlagService final : public FeatureFlagService<StatsigFeatureFlag> {
public:
    // A later answer for the same key replaces the earlier one, which lets one test walk through
    // several gate combinations.
    void answer(const StatsigFeatureFlag& flag, bool value) {
        std::lock_guard lock(mutex_);
        answers_[flag.key] = value;
    }
    // Gives 0 for a flag that was never read. The lookup uses find because operator[] would insert
    // an entry and cannot be used on a const map.
    int reads(const StatsigFeatureFlag& flag) const {
        std::lock_guard lock(mutex_);
        const auto found = reads_.find(flag.key);
        return found == reads_.end() ? 0 : found->second;
    }

    std::string id() const override { return "StatsigFeatureFlags"; }
    std::string name() const override { return "StatsigFeatureFlags"; }
    std::string providerName() const override { return "StatsigFeatureFlags"; }
    Async<void> loadFlags() override { co_return; }
    Async<void> forceReloadAllFlags() override { co_return; }
    Async<void> forceReload(std::vector<StatsigFeatureFlag>) override { co_return; }
    // A gate without an answer reads as off, because operator[] inserts false for it. The read is
    // counted either way, under the same lock that guards the answers.
    bool isEnabled(const StatsigFeatureFlag& flag) override {
        std::lock_guard lock(mutex_);
        ++reads_[flag.key];
        return answers_[flag.key];
    }
    void clearUser() override {}
    void updateUser(const std::optional<FeatureFlagUser>&) override {}

private:
    // Mutable so that the const reads() can lock it too.
    mutable std::mutex mutex_;
    std::map<std::string, bool> answers_;
    std::map<std::string, int> reads_;
};

class DatadogLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda holds its own shared pointer to the fixture's service, so a test can still
        // change answers and see read counts after the manager has been built.
        statsigFeatureFlagManager().registerFactory(
            [flags = flags_] { return std::make_shared<FeatureFlagManager<StatsigFeatureFlag>>(flags); });
        // The process identifier keeps test processes running side by side out of each other's
        // files. Tests within one process reuse the path, which TearDown empties.
        directory_ = std::filesystem::temp_directory_path() / ("dd-sink-" + std::to_string(::getpid()));
        // Creates the parent along with "data", so Info.plist can be written beside it below.
        std::filesystem::create_directories(directory_ / "data");
        ::setenv("XDG_DATA_HOME", (directory_ / "data").c_str(), 1);
        PropertyList::Dictionary info;
        info.set(std::string(DatadogLogger::kChatClientTokenKey), PropertyList("pub00000000000000000000000000000000"));
        // This host and the next both name the fake server, so requests land there whichever
        // endpoint the gates choose; only the path tells the two apart.
        info.set(std::string(kDatadogIntakeHostKey), PropertyList(server_.host()));
        info.set("NVKAPIHost", PropertyList(server_.host()));
        info.set("NVKExtraCertificateAuthorityFile", PropertyList(FakeTelemetryServer::authorityFile()));
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before the bundle is opened on the directory.
        std::ofstream(directory_ / "Info.plist") << PropertyList(info).xmlData();
        Bundle::setMain(Bundle::at(directory_));
        DatadogLogger::resetForTesting();
    }
    // Runs while server_ is still alive, as members are destroyed only after it returns. The
    // directory goes last, once the main bundle no longer refers to it.
    void TearDown() override {
        statsigFeatureFlagManager().reset();
        DatadogCore::resetAll();
        Bundle::setMain(nullptr);
        std::filesystem::remove_all(directory_);
    }
    // Call it only after logging is set up, since the whole chain is dereferenced unchecked.
    // Callers assert the result, so that records are not read from the server before the upload
    // has ended.
    bool flush() {
        return DatadogCore::instance(DatadogLogger::instanceName())->logs()->transport()->flush(20s);
    }

    // GoogleTest builds a new fixture for each test, so read counts start at zero and no answers
    // carry over.
    std::shared_ptr<FakeGlobalFlagService> flags_ = std::make_shared<FakeGlobalFlagService>();
    FakeTelemetryServer server_;
    std::filesystem::path directory_;
};

// The line number 12 and "f()" reappear in the expected source fields and in the assertion text,
// "…DatadogLoggerTests:12 f()".
const SourceLocation kHere{"NVKDatadog/DatadogLoggerTests", 12, "f()"};

TEST_F(DatadogLoggerTest, RecordsReachTheIntakeWithTheProcessStateAndNeverAnEMail) {
    // An attribute whose value is nullopt is left out of the record rather than sent as null, as
    // the check on "build" shows.
    DatadogLogger::setUpLogging({{"ios.app", "unknown"}, {"build", std::nullopt}});
    DatadogLogger::enableFeatureFlagTracking();
    DatadogLogger::enableExperimentTracking();
    // Both tracking switches are already on here. The gate is recorded without its "quorrel-ios-"
    // prefix under the short service name "statsig", and the parameter below becomes
    // "layer.ratio".
    DatadogLogger::logFeatureGateEvaluation("quorrel-ios-datadog-disabled", false, "StatsigFeatureFlags",
                                            std::nullopt, std::nullopt, kHere);
    DatadogLogger::logParameterEvaluation("ios_layer", "ratio", 0.5, std::nullopt, std::nullopt, kHere);
    DatadogLogger::setApplicationState(ApplicationState::inactive(true));
    // The e-mail is there on purpose: the loop over the request bodies proves that it does not
    // leave the process.
    const LogUserIdentity identity{"user-1", "person@example.com", "account-1"};
    DatadogLogger::setUserIdentity(identity, {{"plan", "free"}});

    DatadogLogger installer("installer");
    // Four entries are logged but three are expected, because debug is below what the sink sends.
    installer.log(LogLevel::debug, "never sent", nullptr, identity, std::nullopt, std::nullopt, kHere);
    // The first attribute set describes the user and gets the "usr." prefix, so tier arrives as
    // "usr.tier"; the second describes the entry, so step keeps its bare name.
    installer.log(LogLevel::info, "installer: started", nullptr, identity, LogAttributes{{"tier", "a"}},
                  LogAttributes{{"step", 1}}, kHere);
    installer.log(LogLevel::warn, "installer: slow", std::make_shared<Error>("NSURLErrorDomain", -1001),
                  std::nullopt, std::nullopt, std::nullopt, kHere);
    installer.reportAssertionFailure("boom", nullptr, identity, std::nullopt, std::nullopt, kHere);
    ASSERT_TRUE(flush());

    for (const auto& request : server_.requests()) {
        EXPECT_EQ(request.body.find("person@example.com"), std::string::npos);
        EXPECT_EQ(request.path, "/api/v2/logs");
    }
    const auto records = server_.jsonItems();
    // An assertion rather than an expectation, since the code below indexes three records. It also
    // keeps the loop above from passing on an empty request list.
    ASSERT_EQ(records.size(), 3u);
    const auto& info = records[0];
    EXPECT_EQ(info["message"], "installer: started");
    EXPECT_EQ(info["status"], "info");
    EXPECT_EQ(info["logger.name"], "installer");
    EXPECT_EQ(info["ios.app"], "unknown");
    EXPECT_FALSE(info.contains("build"));
    EXPECT_EQ(info["ios_app_state"], "becoming_active");
    EXPECT_TRUE(info["ios.foreground_interval_id"].is_string());
    EXPECT_EQ(info["ios.feature_flags"], nlohmann::json({{"statsig", {{"datadog-disabled", false}}}}));
    EXPECT_EQ(info["ios.experiments"], nlohmann::json({{"layer.ratio", 0.5}}));
    EXPECT_EQ(info["step"], 1);
    EXPECT_EQ(info["usr.tier"], "a");
    EXPECT_EQ(info["usr.id"], "user-1");
    EXPECT_EQ(info["usr.account_id"], "account-1");
    // The plan was given to setUserIdentity and the tier to the single call; one record carries
    // both, so the two sources are merged.
    EXPECT_EQ(info["usr.plan"], "free");
    // Source fields start at warn, and no error was passed with this entry, so neither group
    // appears.
    EXPECT_FALSE(info.contains("ios.source.file"));
    EXPECT_FALSE(info.contains("ios.error.domain"));

    const auto& warn = records[1];
    EXPECT_EQ(warn["status"], "warn");
    EXPECT_EQ(warn["ios.error.domain"], "NSURLErrorDomain");
    EXPECT_EQ(warn["ios.error.code"], -1001);
    EXPECT_EQ(warn["ios.source.file"], "NVKDatadog/DatadogLoggerTests");
    EXPECT_EQ(warn["ios.source.line"], 12);
    EXPECT_EQ(warn["ios.source.function"], "f()");

    const auto& assertion = records[2];
    EXPECT_EQ(assertion["status"], "critical");
    EXPECT_EQ(assertion["message"], "Assertion Failure (NVKDatadog/DatadogLoggerTests:12 f()) boom");
    EXPECT_EQ(assertion["ios.source.function"], "f()");
}

TEST_F(DatadogLoggerTest, TheSetUpGatesChooseSamplingAndEndpoint) {
    struct Case {
        bool heavyTraffic;
        bool customEndpoint;
        int draw;
        std::size_t expected;
        const char* path;
    };
    // The draw counts only under heavy traffic: 0 keeps the process, 1 and 4 drop it, while the 3
    // in the first row is ignored and both records arrive.
    const Case cases[] = {
        {false, false, 3, 2, "/api/v2/logs"},
        {true, true, 0, 2, "/ces/v1/telemetry/intake"},
        {true, false, 1, 0, "/api/v2/logs"},
        {true, true, 4, 0, "/ces/v1/telemetry/intake"},
    };
    for (const Case& c : cases) {
        // The draw differs in each row, so it is enough to identify the failing case.
        SCOPED_TRACE(c.draw);
        server_.clear();
        flags_->answer(heavyTrafficLogSamplingFlag(), c.heavyTraffic);
        flags_->answer(useDatadogCustomEndpointFlag(), c.customEndpoint);
        int draws = 0;
        DatadogLogger::setUpLogging({}, [&] {
            ++draws;
            return c.draw;
        });
        // Checked before anything is logged: the draw belongs to set-up and covers the whole
        // process, so a case delivers both records or none.
        EXPECT_EQ(draws, c.heavyTraffic ? 1 : 0);
        DatadogLogger log("api");
        log.log(LogLevel::notice, "a", nullptr, std::nullopt, std::nullopt, std::nullopt, kHere);
        log.log(LogLevel::critical, "b", nullptr, std::nullopt, std::nullopt, std::nullopt, kHere);
        // A sampled-out process still hands its records to the uploader.
        ASSERT_TRUE(flush());
        EXPECT_EQ(server_.jsonItems().size(), c.expected);
        for (const auto& request : server_.requests()) EXPECT_EQ(request.path, c.path);
        // Removes this case's core so that the next set-up starts without one and can pick another
        // endpoint.
        DatadogCore::resetAll();
    }
}

TEST_F(DatadogLoggerTest, ShouldEnableIsTheNegationOfTheDisablingGate) {
    for (const bool disabled : {false, true}) {
        flags_->answer(datadogDisabledFlag(), disabled);
        EXPECT_EQ(DatadogLogger::shouldEnable(), !disabled);
    }
    // Two calls make two reads, so the gate's answer is not cached between them.
    EXPECT_EQ(flags_->reads(datadogDisabledFlag()), 2);
}

// The start-up's order: configure, then each tracking switch unless its
// disabling gate is on.
TEST_F(DatadogLoggerTest, ConfiguredThroughTheFacadeItTracksGatesReadAfterTheSwitchIsOn) {
    // No gate has been answered, so all read as off: the sink is enabled, unsampled and on the
    // standard endpoint.
    Log::configure({loggerType<DatadogLogger>()}, {}, {{"ios.app", "installer"}});
    EXPECT_EQ(flags_->reads(datadogDisabledFlag()), 1);
    EXPECT_EQ(flags_->reads(heavyTrafficLogSamplingFlag()), 1);
    EXPECT_EQ(flags_->reads(useDatadogCustomEndpointFlag()), 1);
    // The order of these two lines decides the expected flags. The first gate is read before
    // tracking starts and leaves no trace; the second is read after it and is recorded. Swapped,
    // both reads would come too early.
    if (!disableDatadogFeatureFlagTrackingFlag().isEnabled()) DatadogLogger::enableFeatureFlagTracking();
    if (!disableDatadogExperimentTrackingFlag().isEnabled()) DatadogLogger::enableExperimentTracking();
    // The application-state observation starts on the main executor.
    MainExecutor::shared().runUntilIdle();

    const Log log("installer");
    log.info("Download started", {.attributes = LogAttributes{{"bytes", 10}}});
    ASSERT_TRUE(flush());
    const auto records = server_.jsonItems();
    ASSERT_EQ(records.size(), 1u);
    const auto& record = records[0];
    EXPECT_NE(record["message"].get<std::string>().find("Download started"), std::string::npos);
    EXPECT_EQ(record["logger.name"], "installer");
    EXPECT_EQ(record["ios.app"], "installer");
    EXPECT_EQ(record["bytes"], 10);
    EXPECT_TRUE(record.contains("ios_app_state"));
    // Gates read before the switch was on are not tracked.
    EXPECT_EQ(record["ios.feature_flags"],
              nlohmann::json({{"statsig", {{"disable-datadog-experiment-tracking", false}}}}));
    // Tracking is on but no parameter was evaluated, which gives an empty object. With tracking
    // off the key is absent.
    EXPECT_EQ(record["ios.experiments"], nlohmann::json::object());
}

TEST_F(DatadogLoggerTest, SetUserIdentityWithoutAnIDUsesTheDeviceIdentifier) {
    DatadogLogger::setUpLogging({});
    DatadogLogger::setUserIdentity(LogUserIdentity{std::nullopt, "x@example.com", "acc"}, {});
    const auto user = DatadogCore::instance(DatadogLogger::instanceName())->userInfo();
    ASSERT_TRUE(user->id);
    // Only presence is checked, because the identifier's value depends on the machine.
    EXPECT_FALSE(user->id->empty());
    EXPECT_FALSE(user->email);
    EXPECT_EQ(user->extraInfo["account_id"], "acc");
}

TEST_F(DatadogLoggerTest, MakeAttributesFollowsStateLevelErrorAndIdentity) {
    // The first two keys are ones the sink writes itself. With no state set and no error given,
    // the caller's "ios_app_state" is dropped but its "ios.error.domain" stays.
    const LogAttributes caller = {{"ios_app_state", "forged"}, {"ios.error.domain", "kept"}, {"x", 1}};
    auto attributes = DatadogLogger::makeAttributes(caller, kHere, nullptr, LogLevel::notice, std::nullopt,
                                                    LogAttributes{{"id", "from-attributes"}});
    EXPECT_FALSE(attributes.contains("ios_app_state"));
    EXPECT_EQ(attributes.at("ios.error.domain"), LogAttributeValue("kept"));
    EXPECT_FALSE(attributes.contains("ios.feature_flags"));
    EXPECT_FALSE(attributes.contains("ios.experiments"));
    EXPECT_EQ(attributes.at("usr.id"), LogAttributeValue("from-attributes"));
    // The comparison relies on the levels being declared in order of severity.
    for (const LogLevel level : kAllLogLevels) {
        const auto built = DatadogLogger::makeAttributes(std::nullopt, kHere, nullptr, level, std::nullopt, {});
        EXPECT_EQ(built.contains("ios.source.file"), level >= LogLevel::warn);
    }
    // Once an identity is passed it decides both identifiers, even where it holds none: "x" and
    // "y" are dropped instead of filling the gap. Without an identity, as above, the id attribute
    // is used.
    const auto withIdentity = DatadogLogger::makeAttributes(
        std::nullopt, kHere, nullptr, LogLevel::info, LogUserIdentity{std::nullopt, "e@example.com", std::nullopt},
        LogAttributes{{"id", "x"}, {"account_id", "y"}});
    EXPECT_FALSE(withIdentity.contains("usr.id"));
    EXPECT_FALSE(withIdentity.contains("usr.account_id"));

    const std::pair<ApplicationState, const char*> states[] = {
        {ApplicationState::active(), "active"},         {ApplicationState::inactive(), "inactive"},
        {ApplicationState::inactive(true), "becoming_active"}, {ApplicationState::background(), "background"},
        {ApplicationState::unknown(), "unknown"}};
    for (const auto& [state, text] : states) {
        DatadogLogger::setApplicationState(state);
        // The caller's forged state is passed again, and now the real state replaces it.
        const auto built = DatadogLogger::makeAttributes(caller, kHere, nullptr, LogLevel::info, std::nullopt, {});
        EXPECT_EQ(built.at("ios_app_state"), LogAttributeValue(text));
    }
}

TEST_F(DatadogLoggerTest, TrackingStripsPrefixesAndKeepsUnknownServicesUnshortened) {
    // Hyphen and underscore spellings are both covered. The first name loses "quorrel-" and "ios-"
    // together, and a name without a prefix comes back unchanged.
    const std::pair<const char*, const char*> names[] = {
        {"quorrel-ios-datadog-disabled", "datadog-disabled"},
        {"ios_heavy_traffic_log_sampling", "heavy_traffic_log_sampling"},
        {"quorrel_ios_x", "x"},
        {"quorrel-thing", "thing"},
        {"plain", "plain"},
        {"ios_layer.param", "layer.param"},
    };
    for (const auto& [name, expected] : names) EXPECT_EQ(DatadogLogger::removingPrefixes(name), expected);

    DatadogLogger::trackFeatureFlag("AccountFeatureFlags", "ios_a", true);  // switch off: still stored when called
    DatadogLogger::enableFeatureFlagTracking();
    DatadogLogger::trackFeatureFlag("OtherFlags", "quorrel-ios-b", false);
    // Replaces the value stored for the same flag, so the result holds one entry, false.
    // "AccountFeatureFlags" is shortened to "account", while "OtherFlags" has no short form and
    // stays whole.
    DatadogLogger::trackFeatureFlag("AccountFeatureFlags", "ios_a", false);
    const auto attributes = DatadogLogger::makeAttributes(std::nullopt, kHere, nullptr, LogLevel::info, std::nullopt, {});
    nlohmann::json flags;
    attributes.at("ios.feature_flags").encode(flags);
    EXPECT_EQ(flags, nlohmann::json({{"account", {{"a", false}}}, {"OtherFlags", {{"b", false}}}}));
}

}  // namespace datadog_logger_tests
}  // namespace nvk
