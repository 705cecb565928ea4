/*
 * Drives the client against a fake HTTPS service and checks what arrives there and what the error
 * handler is told. Most tests create a client from the fixture's configuration, track some events,
 * and flush before they look at the recorded requests, since uploads happen on another thread.
 * Tests that count events or errors exactly turn lifecycle events off, unless those are what they
 * test. The last test works on a bare event without a client.
 */
#include "FakeSegmentService.h"
#include "nvk/NSApplication.h"
#include "nvk/NotificationCenter.h"
#include "nvk/SegmentAnalytics.h"
#include "nvk/TelemetryTransport.h"
#include "nvk/UserDefaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace nvk {
namespace segment_analytics_tests {

using namespace std::chrono_literals;
using test::FakeSegmentService;

// Stamps a context member on every event and counts resets.
class StampPlugin final : public SegmentPlugin {
public:
    SegmentPluginType type() const override { return SegmentPluginType::enrichment; }
    void configure(const std::shared_ptr<SegmentAnalytics>&) override { ++configured; }
    void update(const nlohmann::json&) override {}
    // Writes a nested member, which the closure in the first test expects to find and then adds
    // to.
    std::optional<SegmentEvent> execute(SegmentEvent event) override {
        event.setContextValue("user_traits.plan_type", nlohmann::json("plus"));
        return event;
    }
    void reset() override { ++resets; }
    void flush() override {}
    void shutdown() override {}

    std::atomic<int> configured{0};
    std::atomic<int> resets{0};
};

// Holds the service, defaults and notification center shared by the clients of one test, and the
// errors they report. gtest builds a new fixture for each test, so the recorded errors start
// empty.
class SegmentAnalyticsTest : public ::testing::Test {
protected:
    // Puts a path after the host to check that it survives in the batch URL. The fake's own
    // certificate authority has to be added, or its test certificate would not be accepted.
    SegmentConfiguration configuration(std::string writeKey = "abc") {
        SegmentConfiguration settings(std::move(writeKey));
        settings.apiHost = service_.apiHost("/ces/v1");
        settings.cdnHost = settings.apiHost;
        settings.userAgent = "Example/1.0 (Mac OS X 6.1; x86_64; build 1) Vesk/1.0";
        // Sets another User-Agent than userAgent above, so a test can tell that the factory had
        // the last word.
        settings.requestFactory = [](URLRequest request) {
            request.setValue("Factory/2.0", "User-Agent");
            return request;
        };
        settings.flushInterval = 100ms;
        settings.session.extraCertificateAuthorityFile = test::FakeTelemetryServer::authorityFile();
        settings.userDefaults = defaults_;
        settings.notificationCenter = &center_;
        return settings;
    }

    // The client reports from its own threads.
    void recordErrors(SegmentConfiguration& settings) {
        settings.errorHandler = [this](const ErrorPtr& error) {
            std::lock_guard lock(errorsMutex_);
            errors_.push_back(error);
        };
    }
    std::vector<ErrorPtr> recordedErrors() {
        std::lock_guard lock(errorsMutex_);
        return errors_;
    }

    FakeSegmentService service_;
    std::shared_ptr<UserDefaults> defaults_ = UserDefaults::make("segment-client-tests", std::nullopt);
    NotificationCenter center_;
    std::mutex errorsMutex_;
    std::vector<ErrorPtr> errors_;
};

// Follows events from the calls to the recorded requests: headers, order, the shape for each type,
// and the identity before and after a reset.
TEST_F(SegmentAnalyticsTest, BatchesReachTheTrackingAPIInItsShape) {
    auto settings = configuration();
    settings.trackApplicationLifecycleEvents = SegmentLifecycleEvents::none;
    const auto client = SegmentAnalytics::create(std::move(settings));
    auto plugin = std::make_shared<StampPlugin>();
    client->add(plugin);
    EXPECT_EQ(plugin->configured, 1);

    client->group("production");
    client->identify("user-1", nlohmann::json{{"plan_type", "plus"}});
    // The closure runs after the plugin: it sees and refines its member.
    const SegmentEnrichment closure = [](std::optional<SegmentEvent> event) {
        EXPECT_EQ(event->context->at("user_traits").at("plan_type"), "plus");
        event->userId = "override";
        event->setContextValue("user_traits.workspace_id", nlohmann::json("w-1"));
        return event;
    };
    client->track("iOS: Installer: Started", nlohmann::json{{"step", 1}}, {closure});
    client->track("dropped", std::nullopt, {[](std::optional<SegmentEvent>) { return std::optional<SegmentEvent>(); }});
    const auto anonymous = client->anonymousId();
    client->reset();
    client->track("after reset");
    ASSERT_TRUE(client->flush(20s));

    const auto requests = service_.server().requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/ces/v1/batch");
        EXPECT_EQ(request.header("Authorization"), "Basic YWJjOg==");  // "abc:"
        EXPECT_EQ(request.header("User-Agent"), "Factory/2.0");
        EXPECT_EQ(request.header("Content-Encoding"), "gzip");
    }
    const auto events = service_.events();
    // Five calls were made; the closure returning an empty optional dropped one.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0]["type"], "group");
    EXPECT_EQ(events[0]["groupId"], "production");
    EXPECT_EQ(events[1]["type"], "identify");
    EXPECT_EQ(events[1]["userId"], "user-1");
    EXPECT_EQ(events[1]["traits"]["plan_type"], "plus");
    const auto& track = events[2];
    EXPECT_EQ(track["type"], "track");
    EXPECT_EQ(track["event"], "iOS: Installer: Started");
    EXPECT_EQ(track["properties"], (nlohmann::json{{"step", 1}}));
    EXPECT_EQ(track["userId"], "override");
    EXPECT_EQ(track["context"]["user_traits"], (nlohmann::json{{"plan_type", "plus"}, {"workspace_id", "w-1"}}));
    EXPECT_EQ(track["anonymousId"], anonymous);
    // A UUID's text has 36 characters; the timestamp has 19 for date and time plus 5 for
    // milliseconds and Z.
    EXPECT_EQ(track["messageId"].get<std::string>().size(), 36u);
    EXPECT_EQ(track["timestamp"].get<std::string>().size(), 24u);
    // After the reset: a new anonymous id, no user, the plugin reset.
    EXPECT_EQ(plugin->resets, 1);
    EXPECT_EQ(events[3]["event"], "after reset");
    EXPECT_NE(events[3]["anonymousId"], anonymous);
    EXPECT_FALSE(events[3].contains("userId"));
}

// An empty key leaves the client without a transport, so the event goes nowhere and flush succeeds
// at once.
TEST_F(SegmentAnalyticsTest, WithoutWriteKeyNothingIsSent) {
    const auto client = SegmentAnalytics::create(configuration(""));
    client->track("never sent");
    EXPECT_EQ(client->transport(), nullptr);
    EXPECT_TRUE(client->flush(1s));
    EXPECT_EQ(service_.server().requestCount(), 0u);
}

// Two clients share the defaults, as two launches of an application would. The first finds no
// stored build and reports an installation; the second finds the same values and reports nothing.
// Resigning active in between turns from_background from false to true.
TEST_F(SegmentAnalyticsTest, LifecycleEventsFollowInstallationAndActivation) {
    {
        const auto client = SegmentAnalytics::create(configuration());
        center_.post(std::string(NSApplication::didBecomeActiveNotification));
        center_.post(std::string(NSApplication::didResignActiveNotification));
        center_.post(std::string(NSApplication::didBecomeActiveNotification));
        ASSERT_TRUE(client->flush(20s));
    }
    // A second launch of the same version is no installation.
    {
        const auto client = SegmentAnalytics::create(configuration());
        ASSERT_TRUE(client->flush(20s));
    }
    std::vector<std::string> names;
    for (const auto& event : service_.events()) names.push_back(event["event"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Application Installed", "Application Opened",
                                               "Application Backgrounded", "Application Opened"}));
    const auto opened = service_.tracks("Application Opened");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0]["properties"]["from_background"], false);
    EXPECT_EQ(opened[1]["properties"]["from_background"], true);
}

// A 400 that is not retried is a final refusal. One event makes one batch, so exactly one error is
// expected.
TEST_F(SegmentAnalyticsTest, RefusedBatchesReachTheErrorHandler) {
    service_.server().setStatus(400);
    auto settings = configuration();
    settings.trackApplicationLifecycleEvents = SegmentLifecycleEvents::none;
    recordErrors(settings);
    const auto client = SegmentAnalytics::create(std::move(settings));
    client->track("refused");
    ASSERT_TRUE(client->flush(20s));
    const auto errors = recordedErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->domain(), "SegmentClientError");
    EXPECT_EQ(errors[0]->code(), 1);
}

// The error handler runs on the uploader while it holds the client: a client
// released meanwhile goes when the handler returns, on that thread.
TEST_F(SegmentAnalyticsTest, AClientReleasedWhileItsUploaderReportsAnErrorEndsCleanly) {
    service_.server().setStatus(400);
    auto settings = configuration();
    settings.trackApplicationLifecycleEvents = SegmentLifecycleEvents::none;
    // Two promises fix the order across threads: the handler signals that it is running, the test
    // lets go of the client, and only then may the handler return.
    std::promise<void> reporting;
    std::promise<void> released;
    auto releasedFuture = released.get_future().share();
    // A promise can be set only once, so this relies on a single report. The wait is bounded so
    // that a failing test ends instead of hanging.
    settings.errorHandler = [&reporting, releasedFuture](const ErrorPtr&) {
        reporting.set_value();
        releasedFuture.wait_for(20s);
    };
    auto client = SegmentAnalytics::create(std::move(settings));
    const std::weak_ptr<SegmentAnalytics> weak = client;
    client->track("refused");
    // The zero timeout asks for an upload without waiting for it, since the handler is about to
    // hold the uploader up; the result is ignored.
    client->flush(0ms);
    ASSERT_EQ(reporting.get_future().wait_for(20s), std::future_status::ready);
    // Drops the test's own reference while the failure callback still holds one from its weak
    // pointer, so the client lives until the handler returns.
    client.reset();
    released.set_value();
    // The last reference goes on another thread and nothing signals it, so the test polls for up
    // to 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!weak.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(weak.expired());
}

// The tracking API answers 400 to a batch over 500 KB or holding an event
// over 32 KB, and a refused batch is dropped whole: batches are cut below
// the first limit, and an event over the second is left out (reported) so
// that it does not take the others with it.
TEST_F(SegmentAnalyticsTest, BatchesStayWithinTheServiceLimitsAndAnOversizedEventGoesAlone) {
    auto settings = configuration();
    settings.trackApplicationLifecycleEvents = SegmentLifecycleEvents::none;
    // Long enough that the timer does not cut the batches while the events are being tracked.
    settings.flushInterval = 30s;
    recordErrors(settings);
    const auto client = SegmentAnalytics::create(std::move(settings));
    // 19 texts of 30,000 bytes make 570,000, more than one batch may hold, yet each event with its
    // other members stays under 32,000. That is why at least two requests are expected.
    for (int i = 0; i < 19; ++i) {
        client->track("large", nlohmann::json{{"n", i}, {"text", std::string(30 * 1000, 'x')}});
    }
    // The text alone passes the 32,000 limit, so encode leaves this event out and reports it.
    client->track("oversized", nlohmann::json{{"text", std::string(40 * 1000, 'x')}});
    ASSERT_TRUE(client->flush(20s));
    const auto requests = service_.server().requests();
    ASSERT_GE(requests.size(), 2u);
    for (const auto& request : requests) EXPECT_LE(request.body.size(), 500u * 1000u);
    EXPECT_EQ(service_.tracks("large").size(), 19u);
    EXPECT_TRUE(service_.tracks("oversized").empty());
    const auto errors = recordedErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->code(), static_cast<std::int64_t>(SegmentClientError::Code::payloadUnserializable));
}

// Sets a nested and a flat member and removes the flat one again. Removing below a parent that
// does not exist must not create that parent.
TEST(SegmentEventTests, ContextKeyPathsCreateAndRemoveMembers) {
    SegmentEvent event;
    event.setContextValue("user_traits.plan_type", nlohmann::json("go"));
    event.setContextValue("device_id", nlohmann::json("d"));
    event.setContextValue("device_id", std::nullopt);
    event.setContextValue("missing.member", std::nullopt);
    EXPECT_EQ(*event.context, (nlohmann::json{{"user_traits", {{"plan_type", "go"}}}}));
    event.context.reset();
    // Without a context the call does nothing, and it does not bring the context back.
    event.setContextValue("a", nlohmann::json(1));
    EXPECT_FALSE(event.context);
}

}  // namespace segment_analytics_tests
}  // namespace nvk
