/*
 * Checks what the Sentry log sink sends, by reading the events that reach a loopback server.
 * Ordinary records become breadcrumbs, which travel only inside a later event, so tests raise an
 * assertion failure to carry them out. Identity, global attributes and flag evaluations are set
 * through static functions and are shared by the sinks in the process. The fixture starts the
 * client and flushes it before events are read.
 */
#include "SentryTestSupport.h"
#include "nvk/Log.h"
#include "nvk/SentryLogger.h"

#include <gtest/gtest.h>

namespace sentry_logger_tests {

using namespace nvk;
using nvk::test::FakeTelemetryServer;
using nvk::test_support::FakeFlags;
using nvk::test_support::TemporaryFolder;

// The process-wide client against the fake, and the flags the test sets.
struct Fixture {
    // Member order matters. Destruction runs upwards from the last member, so the client closes
    // before the server stops, and the folder holding the cache and the defaults goes last.
    TemporaryFolder folder{"sentry-logger"};
    FakeTelemetryServer server;
    test_support::ClosesClientFirst closesClient;
    std::shared_ptr<FakeFlags> flags = FakeFlags::install();

    // Defaults are redirected before the client starts, since its options are read from them. The
    // reporter is a temporary: the client it starts is process-wide and outlives it.
    Fixture() {
        test_support::useTemporaryDefaults(folder.path);
        SentryCrashReporter(test_support::fakeServiceOptions(server, folder.path / "io.sentry"))
            .start([](const std::optional<Crash>&) {});
    }
    // Returns the events received so far, in arrival order. Without the flush, some might still be
    // queued in the client.
    std::vector<nlohmann::json> events() {
        EXPECT_TRUE(sentry::SentrySDK::flush(20));
        return test_support::receivedItems(server, "event");
    }
};

// The email is there to be searched for: tests look for this exact address in the raw request
// bodies, where it must not appear.
const LogUserIdentity kIdentity{"user-1", "ann@example.test", "account-9"};
const SourceLocation kSite{"VeskInstaller/Installer", 42, "install()"};

TEST(SentryLoggerTests, RecordsBecomeBreadcrumbsWithMappedLevelsAndNoEmail) {
    Fixture f;
    SentryLogger sink("installer");
    const auto error = std::make_shared<Error>("NSURLErrorDomain", -1009, "offline");
    struct Case {
        LogLevel level;
        const char* breadcrumbLevel;
    };
    // Six log levels map onto five breadcrumb levels: notice and warn both become "warning", and
    // critical becomes "fatal".
    const Case cases[] = {{LogLevel::debug, "debug"},   {LogLevel::info, "info"},   {LogLevel::notice, "warning"},
                          {LogLevel::warn, "warning"},  {LogLevel::error, "error"}, {LogLevel::critical, "fatal"}};
    for (const auto& c : cases) {
        // The attributes carry a user_id of their own that collides with the identity's. The
        // identity has to win, so the breadcrumb shows "user-1".
        sink.log(c.level, "download failed", error, kIdentity, LogAttributes{{"plan", "pro"}},
                 LogAttributes{{"bytes", 12}, {"user_id", "attribute loses"}}, kSite);
    }
    sink.reportAssertionFailure("carry the trail", nullptr, std::nullopt, std::nullopt, std::nullopt, kSite);

    const auto events = f.events();
    ASSERT_EQ(events.size(), 1u);
    const auto& trail = events[0]["breadcrumbs"]["values"];
    // Six records give six breadcrumbs. The assertion that carries them does not add one of its
    // own to the event.
    ASSERT_EQ(trail.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(trail[i]["level"], cases[i].breadcrumbLevel);
        EXPECT_EQ(trail[i]["category"], "installer");
        EXPECT_EQ(trail[i]["message"], "[VeskInstaller/Installer:42 (install())]: download failed");
        const auto& data = trail[i]["data"];
        EXPECT_EQ(data["bytes"], 12);
        EXPECT_EQ(data["error"], "offline");
        EXPECT_EQ(data["user_id"], "user-1");
        EXPECT_EQ(data["account_id"], "account-9");
        // User attributes get a "user." prefix, which keeps them apart from record attributes such
        // as "bytes" in the same data object.
        EXPECT_EQ(data["user.plan"], "pro");
    }
    // Searches the whole body rather than single fields, so the address would be found wherever it
    // was placed.
    EXPECT_EQ(f.server.requests()[0].body.find("ann@example.test"), std::string::npos);
}

TEST(SentryLoggerTests, AssertionsAreSampledFilteredAndCarryTheirUser) {
    Fixture f;
    // An entry in disallowed_events must equal the complete formatted message, prefix and location
    // included, whereas a substring entry matches a part of it. "exact" is dropped by the first
    // list and "a noisy one" by the second.
    f.flags->setConfig("quorrel-ios-sentry-logger-assertion-filter",
                       {{"disallowed_events", JSONValue::array({"Assertion Failure (VeskInstaller/Installer:42 "
                                                                "install()) exact"})},
                        {"disallowed_event_substrings", JSONValue::array({"noisy"})}});
    // Stored process-wide as the fallback user. A later call's own identity and attributes are
    // laid over it.
    SentryLogger::setUserIdentity(kIdentity, LogAttributes{{"plan", "pro"}, {"tier", "a"}});
    SentryLogger sink("installer");
    const auto error = std::make_shared<Error>("Installer", 3, "bad image");
    sink.reportAssertionFailure("exact", nullptr, std::nullopt, std::nullopt, std::nullopt, kSite);
    sink.reportAssertionFailure("a noisy one", nullptr, std::nullopt, std::nullopt, std::nullopt, kSite);
    sink.reportAssertionFailure("kept", error, LogUserIdentity{"other", std::nullopt, "account-2"},
                                LogAttributes{{"tier", "b"}}, LogAttributes{{"step", "copy"}}, kSite);
    // The lists were read at the first sampled assertion: changes are not seen.
    f.flags->setConfig("quorrel-ios-sentry-logger-assertion-filter",
                       {{"disallowed_event_substrings", JSONValue::array({"kept"})}});
    sink.reportAssertionFailure("kept again", nullptr, std::nullopt, std::nullopt, std::nullopt, kSite);
    // Unlike the filter lists, the sample rate is read again for later assertions, so setting it
    // to zero takes effect at once.
    f.flags->setConfig("quorrel-ios-sentry-logger-sample-rate", {{"assertion_sample_rate", 0.0}});
    sink.reportAssertionFailure("sampled out", nullptr, std::nullopt, std::nullopt, std::nullopt, kSite);

    const auto events = f.events();
    // Five assertions were raised: two were filtered and one was sampled out, which leaves "kept"
    // and "kept again".
    ASSERT_EQ(events.size(), 2u);
    const auto& kept = events[0];
    EXPECT_EQ(kept["level"], "error");
    EXPECT_EQ(kept["logger"], "installer");
    EXPECT_EQ(kept["message"]["formatted"], "Assertion Failure (VeskInstaller/Installer:42 install()) kept");
    EXPECT_EQ(kept["extra"]["step"], "copy");
    EXPECT_EQ(kept["extra"]["error"], "bad image");
    // The call's identity replaces the stored one, but attributes merge by key: plan "pro"
    // survives from the stored set, while tier changes from "a" to "b".
    EXPECT_EQ(kept["user"]["id"], "other");
    EXPECT_EQ(kept["user"]["data"]["account_id"], "account-2");
    EXPECT_EQ(kept["user"]["data"]["plan"], "pro");
    EXPECT_EQ(kept["user"]["data"]["tier"], "b");
    EXPECT_EQ(events[1]["message"]["formatted"], "Assertion Failure (VeskInstaller/Installer:42 install()) kept again");
    // This call named no user, so the stored identity applies. The overrides given with the
    // previous assertion did not stick.
    EXPECT_EQ(events[1]["user"]["id"], "user-1");
    for (const auto& request : f.server.requests()) EXPECT_EQ(request.body.find("ann@example.test"), std::string::npos);
}

TEST(SentryLoggerTests, EvaluationsAndGlobalAttributesBecomeScopeTags) {
    Fixture f;
    SentryLogger::setUpLogging(LogAttributes{{"ios.app", "unknown"}, {"build", 77}});
    // Merges into the attributes from setUpLogging: build goes from 77 to 78 while ios.app
    // remains. Tag values are text, hence "78" below.
    SentryLogger::setGlobalAttributes(LogAttributes{{"build", 78}});
    SentryLogger::logFeatureGateEvaluation("quorrel-ios-datadog-disabled", true, "Statsig", kIdentity, std::nullopt,
                                           kSite);
    SentryLogger::logFeatureGateEvaluation("quorrel_ios_fast_copy", false, "Statsig", std::nullopt, std::nullopt,
                                           kSite);
    SentryLogger::logFeatureGateEvaluation("plain", true, "Statsig", std::nullopt, std::nullopt, kSite);
    SentryLogger::logParameterEvaluation("ios-download-layer", "chunk_size", LogAttributeValue(64), std::nullopt,
                                         std::nullopt, kSite);
    // Evaluates the same parameter again with another value. The tag holds the latest one, 128,
    // while the breadcrumbs keep both evaluations.
    SentryLogger::logParameterEvaluation("ios-download-layer", "chunk_size", LogAttributeValue(128), std::nullopt,
                                         std::nullopt, kSite);
    SentryLogger("installer").reportAssertionFailure("tags", nullptr, std::nullopt, std::nullopt, std::nullopt, kSite);

    const auto events = f.events();
    ASSERT_EQ(events.size(), 1u);
    const auto& tags = events[0]["tags"];
    EXPECT_EQ(tags["ios.app"], "unknown");
    EXPECT_EQ(tags["build"], "78");
    // Tag names are shortened: "quorrel-ios-datadog-disabled" loses "quorrel-ios-",
    // "quorrel_ios_fast_copy" loses just "quorrel_", and "plain" has nothing to lose. The
    // breadcrumb messages keep the full names.
    EXPECT_EQ(tags["z.flag.datadog-disabled"], "true");
    EXPECT_EQ(tags["z.flag.ios_fast_copy"], "false");
    EXPECT_EQ(tags["z.flag.plain"], "true");
    EXPECT_EQ(tags["z.layer.download-layer.chunk_size"], "128");
    const auto& trail = events[0]["breadcrumbs"]["values"];
    // Three gate evaluations and two parameter evaluations, in call order, so index 3 is the first
    // parameter evaluation with the value 64.
    ASSERT_EQ(trail.size(), 5u);
    EXPECT_EQ(trail[0]["category"], "feature-flag");
    EXPECT_EQ(trail[0]["message"], "quorrel-ios-datadog-disabled: true");
    EXPECT_EQ(trail[0]["data"]["service_id"], "Statsig");
    EXPECT_EQ(trail[0]["data"]["user_id"], "user-1");
    EXPECT_EQ(trail[3]["category"], "experiment-layer");
    EXPECT_EQ(trail[3]["message"], "ios-download-layer.chunk_size: 64");
    EXPECT_EQ(trail[3]["data"]["layer_name"], "ios-download-layer");
    EXPECT_EQ(trail[3]["data"]["key"], "chunk_size");
    EXPECT_EQ(trail[3]["data"]["value"], "64");
}

TEST(SentryLoggerTests, UsersAreBuiltFromTheStoredIdentityAndTheCall) {
    using User = SentryLogger::SentryUser;
    // With no stored user and nothing from the call, there is no user at all rather than an empty
    // one.
    EXPECT_FALSE(SentryLogger::makeUser(std::nullopt, std::nullopt, std::nullopt));
    // A stored user without an identity still yields a user, but without an id. Its leftover
    // account_id is removed, because no identity backs it.
    const auto none = SentryLogger::makeUser(User{std::nullopt, {{"account_id", "stale"}, {"a", 1}}}, std::nullopt,
                                             std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->userId);
    EXPECT_FALSE(none->data.contains("account_id"));
    // The call's attribute replaces the stored one of the same key, so "a" goes from 1 to 2, while
    // the id and account still come from the stored identity.
    const auto stored = SentryLogger::makeUser(User{kIdentity, {{"a", 1}}}, std::nullopt, LogAttributes{{"a", 2}});
    EXPECT_EQ(stored->userId, "user-1");
    EXPECT_EQ(stored->data.at("account_id"), "account-9");
    EXPECT_EQ(stored->data.at("a"), 2);
    EXPECT_FALSE(stored->data.contains("email"));
}

TEST(SentryLoggerTests, TheSinkStepsAsideWhenItsGateIsOn) {
    TemporaryFolder folder{"sentry-logger-gate"};
    test_support::useTemporaryDefaults(folder.path);
    auto flags = FakeFlags::install();
    // The gate disables the sink, so an unset gate, which the fake answers with false, leaves it
    // enabled.
    EXPECT_TRUE(SentryLogger::shouldEnable());
    flags->setGate("quorrel-ios-disable-sentry-logger", true);
    statsigFeatureFlagManager().registerFactory(
        [flags] { return std::make_shared<FeatureFlagManager<StatsigFeatureFlag>>(flags); });
    EXPECT_FALSE(SentryLogger::shouldEnable());
    EXPECT_EQ(SentryLogger::withoutTagPrefix("quorrel_ios_x"), "ios_x");
    // Only the leading "ios-" goes; the "quorrel-" that this exposes is kept.
    EXPECT_EQ(SentryLogger::withoutTagPrefix("ios-quorrel-x"), "quorrel-x");
}

}  // namespace sentry_logger_tests
