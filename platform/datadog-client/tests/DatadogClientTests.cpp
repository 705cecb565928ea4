/*
 * Runs the logging client against a fake intake server and checks the requests and JSON records
 * that arrive. The usual path is to initialise a core, enable logs with the server's URL, log
 * through a logger, flush, and only then read the server, because uploads happen in the
 * background. Cores and the main bundle are process-wide state, so the fixture clears both after
 * each test. Further cases cover inert cores, refused consent, event mappers and a core replaced
 * during an upload; the last test checks trace headers and needs no server.
 */
#include "FakeTelemetryServer.h"
#include "nvk/Bundle.h"
#include "nvk/DatadogCore.h"
#include "nvk/DatadogHTTPHeadersWriter.h"
#include "nvk/DatadogLogs.h"
#include "nvk/PropertyList.h"
#include "nvk/TelemetryTransport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace nvk {
namespace datadog_client_tests {

using test::FakeTelemetryServer;
using namespace std::chrono_literals;

// Sets service and version explicitly, so the expected fields do not depend on the main bundle,
// which is the fallback for both.
DatadogConfiguration configurationWithToken(const std::string& token) {
    DatadogConfiguration configuration;
    configuration.clientToken = token;
    configuration.env = "release";
    configuration.service = "svc";
    configuration.version = "1.2.3";
    configuration.uploadFrequency = DatadogUploadFrequency::frequent;
    // Lets the client's TLS session accept the fake server's certificate.
    configuration.session.extraCertificateAuthorityFile = FakeTelemetryServer::authorityFile();
    return configuration;
}

DatadogLogsLogger::Configuration loggerNamed(const std::string& name) {
    DatadogLogsLogger::Configuration configuration;
    configuration.name = name;
    configuration.remoteLogThreshold = DatadogLogLevel::info;
    return configuration;
}

// Follows both pointers unchecked, so it needs a core with logs enabled and consent granted. The
// 20 s is an upper bound on the wait.
bool flush(const std::shared_ptr<DatadogCore>& core) { return core->logs()->transport()->flush(20s); }

class DatadogClientTest : public ::testing::Test {
protected:
    // Runs even when a failed ASSERT ends the test early, so no core or replaced bundle leaks into
    // the next one.
    void TearDown() override {
        DatadogCore::resetAll();
        Bundle::setMain(nullptr);
    }
};

TEST_F(DatadogClientTest, UnknownOrUninitialisableInstancesAreInert) {
    EXPECT_TRUE(DatadogCore::instance("nobody")->isInert());
    EXPECT_EQ(DatadogCore::initialize(configurationWithToken(""), DatadogTrackingConsent::granted, "empty"), nullptr);
    // A failed initialisation leaves no core under the name, yet instance still returns an object,
    // so callers need no null check.
    const auto core = DatadogCore::instance("empty");
    EXPECT_TRUE(core->isInert());
    DatadogLogsFeature::enable({}, core);
    EXPECT_EQ(core->logs(), nullptr);
    // Has no result to check; it shows that logging through an inert core returns quietly.
    DatadogLogsLogger::create(loggerNamed("x"), core)->log(DatadogLogLevel::error, "dropped", nullptr, {});
}

TEST_F(DatadogClientTest, RecordsCarryUserGlobalAndOwnAttributesAndTheIntakeFields) {
    FakeTelemetryServer server;
    const auto core = DatadogCore::initialize(configurationWithToken("pub0123456789abcdef0123456789abcdef"),
                                              DatadogTrackingConsent::granted, "com.norvik.chat");
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(DatadogCore::instance("com.norvik.chat"), core);
    DatadogLogsFeature::enable({{}, URL::parse(server.url("/ces/v1/telemetry/intake"))}, core);
    DatadogLogsFeature::addAttribute("global", "g", core);
    // Set again on the record below with the value "own", to show which of the two wins.
    DatadogLogsFeature::addAttribute("shadowed", "global", core);
    DatadogCore::setUserInfo({"user-1", std::nullopt, std::nullopt, {{"account_id", "acc"}}}, core);
    const auto logger = DatadogLogsLogger::create(loggerNamed("installer"), core);

    // Below the info threshold of loggerNamed, so a single record is expected later.
    logger->log(DatadogLogLevel::debug, "not sent", nullptr, {});
    logger->log(DatadogLogLevel::notice, "sent", std::make_shared<Error>("NSURLErrorDomain", -1009, "offline"),
                {{"shadowed", "own"}, {"n", 1}});
    ASSERT_TRUE(flush(core));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/ces/v1/telemetry/intake");
    EXPECT_EQ(requests[0].header("DD-API-KEY"), "pub0123456789abcdef0123456789abcdef");
    EXPECT_EQ(requests[0].header("DD-EVP-ORIGIN"), "ios");
    // A UUID in text form has 32 hex digits and 4 hyphens.
    EXPECT_EQ(requests[0].header("DD-REQUEST-ID").size(), 36u);
    EXPECT_EQ(requests[0].header("Content-Encoding"), "gzip");
    const auto items = server.jsonItems();
    ASSERT_EQ(items.size(), 1u);
    const auto& record = items[0];
    EXPECT_EQ(record["message"], "sent");
    EXPECT_EQ(record["status"], "notice");
    EXPECT_EQ(record["service"], "svc");
    EXPECT_EQ(record["logger.name"], "installer");
    EXPECT_EQ(record["ddtags"], "env:release,version:1.2.3");
    EXPECT_EQ(record["usr.id"], "user-1");
    EXPECT_EQ(record["usr.account_id"], "acc");
    // The email was given as nullopt, so its key is left out instead of being written as null.
    EXPECT_FALSE(record.contains("usr.email"));
    EXPECT_EQ(record["global"], "g");
    EXPECT_EQ(record["shadowed"], "own");
    EXPECT_EQ(record["n"], 1);
    // The second hyphen is the minus sign of the code -1009, after the " - " separator.
    EXPECT_EQ(record["error.kind"], "NSURLErrorDomain - -1009");
    EXPECT_EQ(record["error.message"], "offline");
    const std::string date = record["date"];
    // A form such as 2024-01-02T03:04:05.678Z has 10 + 1 + 8 + 1 + 3 + 1 = 24 characters.
    EXPECT_EQ(date.size(), 24u);
    EXPECT_EQ(date.back(), 'Z');
}

TEST_F(DatadogClientTest, TheDefaultIntakeIsTheSiteHostWhichTheMainBundleMayReplace) {
    FakeTelemetryServer server;
    // The process ID keeps test processes running at the same time out of each other's directory.
    const auto directory = std::filesystem::temp_directory_path() / ("dd-bundle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    EXPECT_EQ(datadogIntakeHost(DatadogSite::us1), "http-intake.logs.datadoghq.com");
    PropertyList::Dictionary info;
    info.set(std::string(kDatadogIntakeHostKey), PropertyList(server.host()));
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the bundle is opened.
    std::ofstream(directory / "Info.plist") << PropertyList(info).xmlData();
    Bundle::setMain(Bundle::at(directory));
    EXPECT_EQ(datadogIntakeHost(DatadogSite::us1), server.host());

    const auto core = DatadogCore::initialize(configurationWithToken("token"), DatadogTrackingConsent::granted, "i");
    // No custom endpoint, so enable builds the URL from the intake host. The bundle must be in
    // place by now, because the host is read here and not at each upload.
    DatadogLogsFeature::enable({}, core);
    DatadogLogsLogger::create(loggerNamed("api"), core)->log(DatadogLogLevel::info, "hello", nullptr, {});
    ASSERT_TRUE(flush(core));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/v2/logs");
    EXPECT_EQ(requests[0].query.find("ddsource")->second, "ios");
    std::filesystem::remove_all(directory);
}

TEST_F(DatadogClientTest, TheEventMapperSeesWholeRecordsAndMayDropThem) {
    struct Case {
        const char* name;
        std::function<std::optional<DatadogLogEvent>(DatadogLogEvent)> mapper;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](DatadogLogEvent event) { return event; }, {"a", "b"}},
        {"drop all", [](DatadogLogEvent) { return std::optional<DatadogLogEvent>(); }, {}},
        {"rewrite", [](DatadogLogEvent event) {
             // Shows that the mapper gets merged attributes: "a" becomes "ag". Had the global
             // attribute not been merged yet, the result would be "a?".
             event.message += event.attributes.value("global", std::string("?"));
             return std::optional(event);
         }, {"ag", "bg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTelemetryServer server;
        // The case name also names the core, so each case gets its own; TearDown resets cores only
        // after the whole loop.
        const auto core = DatadogCore::initialize(configurationWithToken("t"), DatadogTrackingConsent::granted, c.name);
        DatadogLogsFeature::enable({c.mapper, URL::parse(server.url("/logs"))}, core);
        DatadogLogsFeature::addAttribute("global", "g", core);
        const auto logger = DatadogLogsLogger::create(loggerNamed("l"), core);
        logger->log(DatadogLogLevel::info, "a", nullptr, {});
        logger->log(DatadogLogLevel::warn, "b", nullptr, {});
        ASSERT_TRUE(flush(core));
        std::vector<std::string> messages;
        for (const auto& item : server.jsonItems()) messages.push_back(item["message"]);
        EXPECT_EQ(messages, c.expected);
        if (c.expected.empty()) {
            // Dropped records encode to nothing, and a batch with no content makes no request at
            // all.
            EXPECT_EQ(server.requestCount(), 0u);
        }
    }
}

// Queued records keep the logs feature and with it the transport: when the
// core goes while its uploader holds them, the transport ends on that thread.
TEST_F(DatadogClientTest, ACoreReplacedWhileRecordsAreQueuedEndsCleanly) {
    struct Case {
        const char* name;
        // Takes the core away, either by clearing all cores or by initialising another under the
        // same name.
        std::function<void()> replace;
    };
    const std::vector<Case> cases = {
        {"reset", [] { DatadogCore::resetAll(); }},
        {"initialised again",
         [] { DatadogCore::initialize(configurationWithToken("t2"), DatadogTrackingConsent::granted, "replaced"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTelemetryServer server;
        // The first upload is held, so the second record stays queued.
        server.setDelay(1500ms);
        // The name must match the one in the second case, since that is what makes the new core
        // take this one's place.
        auto core = DatadogCore::initialize(configurationWithToken("t"), DatadogTrackingConsent::granted, "replaced");
        DatadogLogsFeature::enable({{}, URL::parse(server.url("/logs"))}, core);
        auto logger = DatadogLogsLogger::create(loggerNamed("l"), core);
        logger->log(DatadogLogLevel::info, "first", nullptr, {});
        // Starts the upload without waiting for it; the result is ignored because the server holds
        // its answer back.
        core->logs()->transport()->flush(0ms);
        // Once the server has the first request, the next record can no longer join that batch.
        ASSERT_TRUE(server.waitForRequests(1, 20s));
        logger->log(DatadogLogLevel::info, "queued", nullptr, {});
        // Weak, so the test can watch the transport end without keeping it alive.
        std::weak_ptr<TelemetryTransport> transport = core->logs()->transport();
        // Confirms that the first upload is still unanswered; otherwise the case would not
        // exercise a replacement during an upload.
        EXPECT_EQ(transport.lock()->statistics().sentBatches, 0u);
        TelemetryTransport::flushAll(0ms);
        // The logger owns the core as well, so both references must go before the replacement, or
        // the test itself would keep the old core alive.
        logger.reset();
        core.reset();
        c.replace();
        // The transport ends on another thread once the held upload is over, so the test polls;
        // the deadline turns a leak into a failure instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!transport.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(transport.expired());
        // The second case leaves a new core behind, which is cleared here while the server still
        // exists.
        DatadogCore::resetAll();
    }
}

TEST_F(DatadogClientTest, WithoutConsentNothingIsSent) {
    FakeTelemetryServer server;
    const auto core = DatadogCore::initialize(configurationWithToken("t"), DatadogTrackingConsent::notGranted, "n");
    DatadogLogsFeature::enable({{}, URL::parse(server.url("/logs"))}, core);
    // Refused consent still yields a feature, only without a transport.
    ASSERT_NE(core->logs(), nullptr);
    EXPECT_EQ(core->logs()->transport(), nullptr);
    // Critical is above the threshold, so the absent transport is what stops this record.
    DatadogLogsLogger::create(loggerNamed("l"), core)->log(DatadogLogLevel::critical, "x", nullptr, {});
    // There is no transport to flush, so a short wait gives a stray request time to show up.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(DatadogHTTPHeadersWriterTests, WritesTheDatadogTraceFields) {
    DatadogHTTPHeadersWriter writer(100, DatadogTraceContextInjection::all);
    DatadogTraceContext context;
    // The two halves travel separately: the low one, 42, in decimal as the trace ID, the high one
    // as 16 hex digits in the _dd.p.tid tag.
    context.traceID = {0x65a1b2c300000000ull, 42};
    context.spanID = 7;
    writer.write(context);
    const std::map<std::string, std::string> expected = {
        {"x-datadog-trace-id", "42"},
        {"x-datadog-parent-id", "7"},
        {"x-datadog-sampling-priority", "1"},
        {"x-datadog-origin", "rum"},
        {"x-datadog-tags", "_dd.p.tid=65a1b2c300000000"},
    };
    EXPECT_EQ(writer.traceHeaderFields(), expected);

    const auto fresh = DatadogTraceID::generate();
    EXPECT_NE(fresh.low, DatadogTraceID::generate().low);
    EXPECT_GT(DatadogTraceContext::generateSpanID(), 0u);
    context.isKept = false;
    // The writer's own rate is 100 here too, so the empty result comes from isKept being false
    // under sampled injection.
    DatadogHTTPHeadersWriter sampledOnly(100, DatadogTraceContextInjection::sampled);
    sampledOnly.write(context);
    EXPECT_TRUE(sampledOnly.traceHeaderFields().empty());
}

}  // namespace datadog_client_tests
}  // namespace nvk
