/*
 * Checks tracing and analytics from the caller's side down to the payloads a loopback server
 * receives. Spans are expected as transactions with their statuses and trace ids, and analytics
 * events as breadcrumbs on a later event. Tests that send data redirect the defaults, start the
 * server and then the client, and flush before reading. Others need no client: they check the
 * stored tracing switches, or that spans do nothing without one.
 */
#include "SentryTestSupport.h"
#include "nvk/Analytics.h"
#include "nvk/AnyAttributeValue.h"
#include "nvk/SentryAnalyticsService.h"
#include "nvk/SentryTraceEmitter.h"
#include "nvk/SentryTracedView.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sentry_trace_emitter_tests {

using namespace nvk;
using nvk::test_support::FakeFlags;
using nvk::test_support::TemporaryFolder;

// Saves a complete configuration, with the fields not named here at their defaults, so each call
// replaces whatever an earlier one stored.
void storeTracing(double sampleRate, bool viewTracing) {
    SentryTracingConfiguration configuration;
    configuration.sampleRate = sampleRate;
    configuration.enableViewTracing = viewTracing;
    sentryTracingConfigurationSetting().setValue(configuration);
}

TEST(SentryTraceEmitterTests, TheStoredConfigurationDecidesSpansAndViews) {
    TemporaryFolder folder{"sentry-tracing"};
    test_support::useTemporaryDefaults(folder.path);
    struct Case {
        double rate;
        bool views;
        bool emitter;
        bool traced;
    };
    // View tracing needs both a positive rate and its own flag: 0.5 without the flag enables the
    // emitter alone. Zero, negative and NaN rates turn both off even though the view flag is set.
    for (const auto& c : {Case{0, true, false, false}, Case{0.5, false, true, false}, Case{0.5, true, true, true},
                          Case{-1, true, false, false}, Case{std::nan(""), true, false, false}}) {
        storeTracing(c.rate, c.views);
        EXPECT_EQ(SentryTraceEmitter::shouldEnable(), c.emitter) << c.rate;
        EXPECT_EQ(isSentryViewTracingEnabled(), c.traced) << c.rate;
    }
}

TEST(SentryTraceEmitterTests, SpansBecomeTransactionsWithTheirStatuses) {
    TemporaryFolder folder{"sentry-spans"};
    test_support::useTemporaryDefaults(folder.path);
    // Must be stored before the client starts, because the rate is read into its options then. At
    // 1.0 no transaction is lost to sampling, which the exact count below relies on.
    storeTracing(1.0, true);
    test::FakeTelemetryServer server;
    test_support::ClosesClientFirst closesClient;
    SentryCrashReporter(test_support::fakeServiceOptions(server, folder.path / "io.sentry"))
        .start([](const std::optional<Crash>&) {});
    SentryTraceEmitter emitter("installer");
    // One identifier for two separate root spans, "download" and "verify", to show that they end
    // up in the same trace.
    const UUID shared;
    auto first = emitter.startSpan(shared, "download", TraceOperationName("http"));
    auto child = first->startChild(TraceOperationName("write"));
    // The child finishes before its parent, since it is sent as part of the parent's transaction
    // and not on its own.
    child->finish(TraceSpanResult::errored);
    first->finish(TraceSpanResult::abandoned);
    emitter.startSpan(shared, "verify", TraceOperationName("checksum"))->finish(TraceSpanResult::cancelled);
    // Without an identifier the client picks the trace id itself, which has to differ from the
    // shared one.
    emitter.startSpan(std::nullopt, "mount", TraceOperationName("disk"))->finish(TraceSpanResult::completed);

    ASSERT_TRUE(sentry::SentrySDK::flush(20));
    auto transactions = test_support::receivedItems(server, "transaction");
    // Four spans were finished, but the "write" child sits inside "download", so three
    // transactions arrive.
    ASSERT_EQ(transactions.size(), 3u);
    // Indexed by name so that the checks do not depend on the order in which the transactions
    // arrive.
    std::map<std::string, nlohmann::json> byName;
    for (auto& t : transactions) byName[t["transaction"]] = t;
    const auto& download = byName.at("download")["contexts"]["trace"];
    EXPECT_EQ(download["status"], "aborted");
    EXPECT_EQ(download["origin"], "installer");
    EXPECT_EQ(download["trace_id"], SentryTraceEmitter::traceID(shared));
    // Sharing a trace id does not make a span a child: the transaction is a root and names no
    // parent.
    EXPECT_FALSE(download.contains("parent_span_id"));
    EXPECT_EQ(byName.at("download")["spans"][0]["status"], "internal_error");
    EXPECT_EQ(byName.at("verify")["contexts"]["trace"]["status"], "cancelled");
    EXPECT_EQ(byName.at("verify")["contexts"]["trace"]["trace_id"], download["trace_id"]);
    EXPECT_EQ(byName.at("mount")["contexts"]["trace"]["status"], "ok");
    EXPECT_NE(byName.at("mount")["contexts"]["trace"]["trace_id"], download["trace_id"]);
}

TEST(SentryTraceEmitterTests, WithoutARunningClientSpansDoNothing) {
    // No client is started in this test, so startSpan takes its early return and does not open a
    // transaction.
    SentryTraceEmitter emitter("installer");
    auto span = emitter.startSpan(std::nullopt, "download", TraceOperationName("http"));
    EXPECT_NE(dynamic_cast<NoOpSpanToken*>(span.get()), nullptr);
    // A child of the no-op token is a no-op as well, so callers can nest and finish spans without
    // checking whether tracing runs.
    auto child = span->startChild(TraceOperationName("write"));
    EXPECT_NE(dynamic_cast<NoOpSpanToken*>(child.get()), nullptr);
    child->finish(TraceSpanResult::completed);
}

// The name and the key differ on purpose: the breadcrumb message has to show the name, so a mix-up
// of the two would be noticed.
struct InstallerEvent final : AnalyticsEvent {
    std::string analyticsName() const override { return "Kavel Installer: Download failed"; }
    std::string analyticsKey() const override { return "kavel_installer_download_failure"; }
};

TEST(SentryTraceEmitterTests, AnalyticsEventsBecomeBreadcrumbs) {
    TemporaryFolder folder{"sentry-analytics"};
    test_support::useTemporaryDefaults(folder.path);
    auto flags = FakeFlags::install();
    test::FakeTelemetryServer server;
    test_support::ClosesClientFirst closesClient;
    // The client is started before the service is made, so that the breadcrumbs recorded by the
    // service have a running client to go to.
    SentryCrashReporter(test_support::fakeServiceOptions(server, folder.path / "io.sentry"))
        .start([](const std::optional<Crash>&) {});
    auto service = SentryAnalyticsService::make();
    ASSERT_TRUE(service);
    const InstallerEvent event;
    // Contains "_value", the same key under which a tracked value is stored, to provoke a
    // collision.
    const EventProperties properties{{"_value", "property"}, {"step", "copy"}};
    service->track(event, std::nullopt, std::nullopt, std::nullopt, {});
    service->track(event, std::nullopt, std::nullopt, properties, {});
    service->trackDoubleValue(event, 1.5, std::nullopt, std::nullopt, std::nullopt, {});
    service->trackStringValue(event, "tracked", std::nullopt, std::nullopt, properties, {});
    // Breadcrumbs are not sent by themselves; this empty event exists to take the four of them to
    // the server.
    sentry::SentrySDK::capture(sentry::Event{});
    ASSERT_TRUE(sentry::SentrySDK::flush(20));
    const auto trail = test_support::receivedItems(server, "event").at(0)["breadcrumbs"]["values"];
    ASSERT_EQ(trail.size(), 4u);
    for (const auto& crumb : trail) {
        EXPECT_EQ(crumb["category"], "analytics_event");
        EXPECT_EQ(crumb["level"], "info");
        EXPECT_EQ(crumb["message"], "Kavel Installer: Download failed");
    }
    // Without properties or a value the data object is left out altogether, not sent empty.
    EXPECT_FALSE(trail[0].contains("data"));
    EXPECT_EQ(trail[1]["data"]["_value"], "property");
    // The number arrives as the text "1.5", not as a JSON number.
    EXPECT_EQ(trail[2]["data"]["_value"], "1.5");
    // The tracked value wins over the property of the same key, while the other property, step, is
    // kept.
    EXPECT_EQ(trail[3]["data"]["_value"], "tracked");
    EXPECT_EQ(trail[3]["data"]["step"], "copy");

    // The gate is consulted when the service is made: once it is on, make returns nothing, even
    // with the client running.
    flags->setGate("quorrel-ios-disable-sentry-analytics", true);
    EXPECT_FALSE(SentryAnalyticsService::make());
}

// A value whose encoding throws something that is no std::exception, and
// one whose encoding throws an error.
struct ThrowsAnything {};
// The JSON library finds this overload through the argument's type. It throws an int, which a
// handler for std::exception would not catch.
void to_json(nlohmann::json&, const ThrowsAnything&) { throw 42; }
struct ThrowsError {};
void to_json(nlohmann::json&, const ThrowsError&) { throw std::runtime_error("no JSON form"); }

// Counts the events that reach it after the crash reporter's service.
class CountingService final : public UnstructuredAnalyticsService {
public:
    void setUp() override {}
    void setUserInfo(const std::optional<AnalyticsUserIdentity>&, const std::optional<EventProperties>&) override {}
    void setGlobalProperties(const EventProperties&) override {}
    void setDeviceID(const AppGroupDeviceID&) override {}
    void track(const AnalyticsEvent&, const std::optional<AnalyticsUserIdentity>&, const std::optional<EventProperties>&,
               const std::optional<EventProperties>&, const SourceLocation&) override {
        ++events;
    }
    void trackDoubleValue(const AnalyticsEvent&, double, const std::optional<AnalyticsUserIdentity>&,
                          const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                          const SourceLocation&) override {
        ++events;
    }
    void trackStringValue(const AnalyticsEvent&, const std::string&, const std::optional<AnalyticsUserIdentity>&,
                          const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                          const SourceLocation&) override {
        ++events;
    }
    // Counts the three track functions together; the set-up calls leave it alone.
    int events = 0;
};

TEST(SentryTraceEmitterTests, APropertyThatCannotEncodeGoesAsTextAndNeverStopsTheEvent) {
    TemporaryFolder folder{"sentry-unencodable"};
    test_support::useTemporaryDefaults(folder.path);
    auto flags = FakeFlags::install();
    test::FakeTelemetryServer server;
    test_support::ClosesClientFirst closesClient;
    SentryCrashReporter(test_support::fakeServiceOptions(server, folder.path / "io.sentry"))
        .start([](const std::optional<Crash>&) {});
    const auto sentryService = SentryAnalyticsService::make();
    ASSERT_TRUE(sentryService);
    const auto after = std::make_shared<CountingService>();
    const AnalyticsDispatcher analytics;
    // The order is the point of the test: the Sentry service comes first, so an exception escaping
    // from it could keep the event from the counting service behind it.
    analytics.configure({sentryService, after});

    const EventProperties properties{{"anything", AnyAttributeValue(ThrowsAnything{})},
                                     {"error", AnyAttributeValue(ThrowsError{})},
                                     {"step", "copy"}};
    // Both calls carry the two failing properties, through the plain path and through the one that
    // adds a value.
    EXPECT_NO_THROW(analytics.track(InstallerEvent(), {.properties = properties}));
    EXPECT_NO_THROW(analytics.trackStringValue(InstallerEvent(), "tracked", {.properties = properties}));
    // Read directly after the calls, so the dispatcher must have reached the second service by the
    // time each call returns.
    EXPECT_EQ(after->events, 2);

    sentry::SentrySDK::capture(sentry::Event{});
    ASSERT_TRUE(sentry::SentrySDK::flush(20));
    const auto trail = test_support::receivedItems(server, "event").at(0)["breadcrumbs"]["values"];
    ASSERT_EQ(trail.size(), 2u);
    for (const auto& crumb : trail) {
        // A failing property is replaced on its own and its neighbours stay intact. An exception
        // with a message contributes that message; the thrown int has none, so a fixed text stands
        // in.
        EXPECT_EQ(crumb["data"]["step"], "copy");
        EXPECT_EQ(crumb["data"]["error"], "no JSON form");
        EXPECT_EQ(crumb["data"]["anything"], "unencodable value");
    }
    // The tracked value is still added to the second breadcrumb although two of its properties
    // could not be encoded.
    EXPECT_EQ(trail[1]["data"]["_value"], "tracked");
}

}  // namespace sentry_trace_emitter_tests
