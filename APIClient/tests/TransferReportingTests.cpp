/*
 * Checks the tags that transfer reporting builds, without loading anything. Hand-made transaction
 * metrics, a response and fixed observers go into reportTags and addStateTags, and the tests
 * compare the resulting tags by key, including those that must be absent. The switch for metrics
 * collection is shared by the whole process, so the test that turns it on also turns it off at its
 * end.
 */
#include "TransferReportingTestSupport.h"
#include "nvk/BaseAPI.h"
#include "nvk/TransferReporting.h"
#include "nvk/URLError.h"

#include <gtest/gtest.h>

namespace nvk {
namespace transfer_reporting_tests {

using namespace std::chrono_literals;

// An instant in November 2023. reportTags is given no current time, so a start this far back puts
// the elapsed times in the open-ended \">30m\" value whenever the tests run.
const Date kStart{std::chrono::seconds(1'700'000'000)};

URLSessionTaskMetrics metricsWith(URLSessionTaskTransactionMetrics transaction) {
    URLSessionTaskMetrics metrics;
    metrics.transactionMetrics.push_back(std::move(transaction));
    // Not zero, so that the check of request.redirects shows the count is really carried over.
    metrics.redirectCount = 2;
    return metrics;
}

// Builds each transaction by copying an earlier one and changing a few fields, so neighbouring
// cases differ by just the dates or counts that should move the phase.
TEST(TransferReportingTests, theLastPhaseOfAFailureComesFromItsLastTransaction) {
    struct Case {
        const char* name;
        URLSessionTaskTransactionMetrics transaction;
        const char* phase;
        const char* sinceRequest;   // "request.time_since_request_started", if any
        const char* sinceResponse;  // "request.time_since_response_started", if any
    };
    // Connecting has begun but has no end date. Several of the transactions below start as a copy
    // of this one, and so lack a connect end unless they set it.
    URLSessionTaskTransactionMetrics connecting;
    connecting.domainLookupStartDate = kStart;
    connecting.domainLookupEndDate = kStart + 1ms;
    connecting.connectStartDate = kStart + 1ms;
    auto awaiting = connecting;
    awaiting.connectEndDate = kStart + 2ms;
    awaiting.requestStartDate = kStart + 2ms;
    awaiting.requestEndDate = kStart + 3ms;
    // There is no connectEndDate here, yet the request start and 5 body bytes sent are enough for
    // the sending phase.
    auto sending = connecting;
    sending.requestStartDate = kStart + 2ms;
    sending.countOfRequestBodyBytesSent = 5;
    // Bytes received make this receiving_response. The time since the request started is then left
    // out and the time since the response started takes its place.
    auto receiving = awaiting;
    receiving.countOfResponseBodyBytesReceived = 10;
    receiving.responseStartDate = kStart + 4ms;
    // The rules' order decides where dates and byte counts disagree.
    auto startedNothingSent = connecting;
    // The request has a start date but no byte went out, so the phase is expected to stay at
    // connected and no time since the request is reported.
    startedNothingSent.connectEndDate = kStart + 2ms;
    startedNothingSent.requestStartDate = kStart + 2ms;
    // Both request dates and a response start are set, yet 7 header bytes sent and none received
    // must give sending. The byte counts outweigh the response date here.
    auto answeredNothingReceived = awaiting;
    answeredNothingReceived.countOfRequestHeaderBytesSent = 7;
    answeredNothingReceived.responseStartDate = kStart + 4ms;
    // A secure connection end without its start does not count as a handshake, so the expected
    // phase is connected. The next case adds the start and becomes established_secure_connection.
    auto handshakeEndOnly = startedNothingSent;
    handshakeEndOnly.requestStartDate.reset();
    handshakeEndOnly.secureConnectionEndDate = kStart + 2ms;
    auto established = handshakeEndOnly;
    established.secureConnectionStartDate = kStart + 1500us;
    // A handshake start without an end is enough to leave the connecting phase, even though
    // connectEndDate is missing.
    auto handshaking = connecting;
    handshaking.secureConnectionStartDate = kStart + 2ms;
    // 20 header bytes received decide the phase on their own. With no response start date there is
    // nothing to measure from, so the time tag must be absent.
    auto receivedWithoutStart = connecting;
    receivedWithoutStart.countOfResponseHeaderBytesReceived = 20;
    auto looking = URLSessionTaskTransactionMetrics{};
    looking.domainLookupStartDate = kStart;
    const Case cases[] = {
        {"idle", {}, "idle", nullptr, nullptr},
        {"looking up", looking, "dns_lookup_in_progress", nullptr, nullptr},
        {"connecting", connecting, "connecting", nullptr, nullptr},
        {"handshaking", handshaking, "establishing_secure_connection", nullptr, nullptr},
        {"established", established, "established_secure_connection", nullptr, nullptr},
        {"handshake end only", handshakeEndOnly, "connected", nullptr, nullptr},
        {"sending", sending, "sending", ">30m", nullptr},
        {"request started, nothing sent", startedNothingSent, "connected", nullptr, nullptr},
        {"awaiting", awaiting, "awaiting_response", nullptr, nullptr},
        {"answered, nothing received", answeredNothingReceived, "sending", ">30m", nullptr},
        {"receiving", receiving, "receiving_response", nullptr, ">30m"},
        {"received without a start date", receivedWithoutStart, "receiving_response", nullptr, nullptr},
    };
    // The code is timedOut, which is -1001 in NSURLErrorDomain; both appear in the error tags
    // below.
    const auto error = std::make_shared<URLError>(URLError::Code::timedOut);
    const URLRequest request(*URL::parse("https://api.example/v1/things/42"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tags = reportTags(ErrorPtr(error), request, metricsWith(c.transaction), Duration::seconds(2));
        EXPECT_EQ(tags.at("request.last_phase"), StatscTagValue(c.phase));
        // Presence is checked in both directions: a tag that a phase should not carry fails the
        // case just as a missing one does.
        EXPECT_EQ(tags.contains("request.time_since_request_started"), c.sinceRequest != nullptr);
        if (c.sinceRequest) {
            EXPECT_EQ(tags.at("request.time_since_request_started"), StatscTagValue(c.sinceRequest));
        }
        EXPECT_EQ(tags.contains("request.time_since_response_started"), c.sinceResponse != nullptr);
        if (c.sinceResponse) {
            EXPECT_EQ(tags.at("request.time_since_response_started"), StatscTagValue(c.sinceResponse));
        }
        EXPECT_EQ(tags.at("request.redirects"), StatscTagValue(2));
        EXPECT_EQ(tags.at("error.domain"), StatscTagValue("NSURLErrorDomain"));
        EXPECT_EQ(tags.at("error.code"), StatscTagValue(-1001));
        EXPECT_EQ(tags.at("request.duration"), StatscTagValue("2s"));
        // The id 42 is replaced by a placeholder, so requests for different things share one tag
        // value.
        EXPECT_EQ(tags.at("request.path"), StatscTagValue("/v1/things/{a}"));
        EXPECT_EQ(tags.at("request.backend_environment"), StatscTagValue("production"));
    }
}

// Success here means that a response arrived, whatever its status: a 500 is reported with success
// true and its status code, and without error tags.
TEST(TransferReportingTests, aResponseIsASuccessAndExcludedPathsAreNeverReported) {
    const URLRequest request(*URL::parse("https://api.example/v1/things/42"));
    const auto response = std::make_shared<const HTTPURLResponse>(request.url, 500, HTTPURLResponse::HeaderFields{});
    // No metrics are passed, so the response tags must not depend on them.
    const auto tags = reportTags(std::shared_ptr<const URLResponse>(response), request, std::nullopt, Duration::seconds(0));
    EXPECT_EQ(tags.at("success"), StatscTagValue(true));
    EXPECT_EQ(tags.at("response.status_code"), StatscTagValue(500));
    EXPECT_FALSE(tags.contains("error.domain"));

    BaseAPI::setIsRequestMetricsCollectionEnabled(false);
    EXPECT_FALSE(shouldCollectMetrics(request));
    BaseAPI::setIsRequestMetricsCollectionEnabled(true);
    EXPECT_TRUE(shouldCollectMetrics(request));
    // Collection is switched on at this point, so a false result can come only from the excluded
    // path. One of the paths ends in a slash.
    for (const char* excluded : {"https://h/ces/statsc/flush", "https://h/v1/initialize", "https://h/v1/rgstr/",
                                 "https://h/public-api/mobile/server_status/v1"}) {
        EXPECT_FALSE(shouldCollectMetrics(URLRequest(*URL::parse(excluded)))) << excluded;
    }
    // Leaves the process-wide switch off for tests that run later in the same process.
    BaseAPI::setIsRequestMetricsCollectionEnabled(false);
}

TEST(TransferReportingTests, stateTagsDescribeWhatTheObserversHold) {
    using test::FixedApplicationState;
    using test::FixedNetworkState;
    using IT = NetworkState::InterfaceType;
    const std::chrono::system_clock::time_point changed{std::chrono::seconds(1'700'000'000)};
    // Two minutes after the observers' last change, which is the same instant as kStart; hence
    // \"~2m\" for the time in state.
    const Date now = kStart + std::chrono::minutes(2);
    struct Case {
        const char* name;
        std::shared_ptr<FixedApplicationState> application;
        std::shared_ptr<FixedNetworkState> network;
        std::map<std::string, std::optional<const char*>> expected;  // none: the tag is absent
    };
    // Each case lists just the tags it cares about. An observer that is null must add no tags of
    // its kind, and one without a change date must leave out time_in_state. An unavailable network
    // reports \"none\" for its interfaces, while two interfaces are joined by a comma in the order
    // given.
    const Case cases[] = {
        {"no observers", nullptr, nullptr, {{"app_state.current", std::nullopt}, {"network_state.current", std::nullopt}}},
        {"becoming active after background",
         std::make_shared<FixedApplicationState>(ApplicationState::inactive(true), ApplicationState::background(), changed),
         nullptr,
         {{"app_state.current", "becoming_active"},
          {"app_state.previous", "background"},
          {"app_state.time_in_state", "~2m"},
          {"network_state.current", std::nullopt}}},
        {"no change yet", std::make_shared<FixedApplicationState>(ApplicationState::active(), ApplicationState::unknown(), std::nullopt),
         nullptr, {{"app_state.current", "active"}, {"app_state.previous", "unknown"}, {"app_state.time_in_state", std::nullopt}}},
        {"unavailable", nullptr,
         std::make_shared<FixedNetworkState>(NetworkState::unavailable(NetworkState::UnavailableReason::wifiDenied),
                                             NetworkState::available({IT::wifi}), changed),
         {{"network_state.current", "unavailable"},
          {"network_state.previous", "available"},
          {"network_state.available_interfaces", "none"},
          {"network_state.unavailable_reason", "wifi_denied"},
          {"network_state.time_in_state", "~2m"},
          {"app_state.current", std::nullopt}}},
        {"two interfaces", nullptr,
         std::make_shared<FixedNetworkState>(NetworkState::maybeAvailable({IT::wiredEthernet, IT::loopback}),
                                             NetworkState::unknown(), std::nullopt),
         {{"network_state.current", "maybe available"},
          {"network_state.previous", "unknown"},
          {"network_state.available_interfaces", "wired_ethernet,loopback"},
          {"network_state.unavailable_reason", std::nullopt},
          {"network_state.time_in_state", std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatscTags tags;
        // The pointers are null where a case has no observer, and the call has to accept that for
        // either one or for both.
        addStateTags(tags, c.application.get(), c.network.get(), now);
        for (const auto& [key, value] : c.expected) {
            EXPECT_EQ(tags.contains(key), value.has_value()) << key;
            // A missing tag has already failed above, so the value is looked up only when it is
            // there and the remaining keys are still checked.
            if (value && tags.contains(key)) {
                EXPECT_EQ(tags.at(key), StatscTagValue(*value)) << key;
            }
        }
    }
}

}  // namespace transfer_reporting_tests
}  // namespace nvk
