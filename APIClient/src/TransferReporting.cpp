#include "nvk/TransferReporting.h"

#include "nvk/APILog.h"
#include "nvk/ApplicationStateObserver.h"
#include "nvk/MainExecutor.h"
#include "nvk/NetworkState.h"
#include "nvk/Task.h"
#include "nvk/BackendEnvironment.h"
#include "nvk/BaseAPI.h"
#include "nvk/FormattingHelpers.h"
#include "nvk/Log.h"
#include "nvk/PathReplacingIdentifiers.h"

#include <cctype>

namespace nvk {

namespace {

double secondsOf(Duration duration) {
    return static_cast<double>(duration.wholeSeconds()) + static_cast<double>(duration.attoseconds()) * 1e-18;
}

double secondsBetween(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }

std::string lowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

}  // namespace

const std::set<std::string, std::less<>>& metricsExcludedPaths() {
    static const auto* paths = new std::set<std::string, std::less<>>{
        "/ces/statsc/flush", "/v1/initialize", "/v1/rgstr", "/public-api/mobile/server_status/v1",
        "/public-api/mobile/app_support_status/v1"};
    return *paths;
}

bool shouldCollectMetrics(const URLRequest& request) {
    if (!BaseAPI::isRequestMetricsCollectionEnabled()) return false;
    return !metricsExcludedPaths().contains(pathReplacingIdentifiers(request.url));
}

RequestPhase RequestPhase::from(const URLSessionTaskTransactionMetrics& t, Date now) {
    using K = Kind;
    const std::int64_t received = t.countOfResponseHeaderBytesReceived + t.countOfResponseBodyBytesReceived;
    const std::int64_t sent = t.countOfRequestHeaderBytesSent + t.countOfRequestBodyBytesSent;
    if (t.responseStartDate || received > 0) {
        std::optional<double> since;
        if (t.responseStartDate) since = secondsBetween(*t.responseStartDate, now);
        return {K::receivingResponse, received, since};
    }
    if (t.requestEndDate) return {K::awaitingResponse, 0, secondsBetween(*t.requestEndDate, now)};
    if (t.requestStartDate) return {K::sending, sent, secondsBetween(*t.requestStartDate, now)};
    if (t.secureConnectionEndDate) {
        std::optional<double> took;
        if (t.secureConnectionStartDate) took = secondsBetween(*t.secureConnectionStartDate, *t.secureConnectionEndDate);
        return {K::establishedSecureConnection, 0, took};
    }
    if (t.secureConnectionStartDate) return {K::establishingSecureConnection, 0, secondsBetween(*t.secureConnectionStartDate, now)};
    if (t.connectEndDate) return {K::connected, 0, std::nullopt};
    if (t.connectStartDate) return {K::connecting, 0, std::nullopt};
    if (t.domainLookupEndDate) return {K::dnsLookupComplete, 0, std::nullopt};
    if (t.domainLookupStartDate) return {K::dnsLookupInProgress, 0, secondsBetween(*t.domainLookupStartDate, now)};
    return {};
}

std::string_view RequestPhase::tagValue() const {
    switch (kind) {
    case Kind::idle: return "idle";
    case Kind::dnsLookupInProgress: return "dns_lookup_in_progress";
    case Kind::dnsLookupComplete: return "dns_lookup_complete";
    case Kind::connecting: return "connecting";
    case Kind::connected: return "connected";
    case Kind::establishingSecureConnection: return "establishing_secure_connection";
    case Kind::establishedSecureConnection: return "established_secure_connection";
    case Kind::sending: return "sending";
    case Kind::awaitingResponse: return "awaiting_response";
    case Kind::receivingResponse: return "receiving_response";
    }
    return "idle";
}

void addStateTags(StatscTags& tags, const ApplicationStateObserver* application,
                  const NetworkStateObserver* network, Date now) {
    if (application) {
        tags["app_state.current"] = std::string(application->state().textValue());
        tags["app_state.previous"] = std::string(application->previousState().textValue());
        if (const auto changed = application->lastStateChange()) {
            tags["app_state.time_in_state"] = durationBucketDescription(secondsBetween(*changed, now));
        }
    }
    if (network) {
        const NetworkState current = network->state();
        tags["network_state.current"] = std::string(current.textValue());
        tags["network_state.previous"] = std::string(network->previousState().textValue());
        std::string interfaces;
        for (const auto type : current.interfaceTypes()) {
            if (!interfaces.empty()) interfaces += ',';
            interfaces += textValue(type);
        }
        tags["network_state.available_interfaces"] = interfaces.empty() ? std::string("none") : interfaces;
        if (const auto* reason = current.unavailableReason()) {
            tags["network_state.unavailable_reason"] = std::string(textValue(*reason));
        }
        if (const auto changed = network->lastStateChange()) {
            tags["network_state.time_in_state"] = durationBucketDescription(secondsBetween(*changed, now));
        }
    }
}

StatscTags reportTags(const TransferResult& result, const URLRequest& request,
                      const std::optional<URLSessionTaskMetrics>& metrics, Duration duration) {
    const Date now = std::chrono::system_clock::now();
    const auto* error = std::get_if<ErrorPtr>(&result);
    const auto* response = std::get_if<std::shared_ptr<const URLResponse>>(&result);
    const HTTPURLResponse* http = response && *response ? (*response)->asHTTP() : nullptr;

    StatscTags tags;
    tags["request.backend_environment"] = lowercased(BackendEnvironment::production.displayName());
    tags["request.method"] = request.httpMethod.empty() ? std::nullopt : std::optional<StatscTagValue>(request.httpMethod);
    tags["request.scheme"] = request.url.scheme().empty() ? std::nullopt : std::optional<StatscTagValue>(request.url.scheme());
    tags["request.host"] = request.url.host() ? std::optional<StatscTagValue>(*request.url.host()) : std::nullopt;
    tags["request.path"] = pathReplacingIdentifiers(request.url);
    tags["request.duration"] = durationBucketDescription(secondsOf(duration));
    tags["success"] = error == nullptr;
    tags["response.status_code"] = http ? std::optional<StatscTagValue>(http->statusCode()) : std::nullopt;
    if (!error || !*error) return tags;

    const Error& failure = **error;
    tags["error.domain"] = failure.domain();
    tags["error.code"] = failure.code();
    if (const auto& underlying = failure.underlying()) {
        tags["error.underlying_error.domain"] = underlying->domain();
        tags["error.underlying_error.code"] = underlying->code();
    }
    if (metrics && !metrics->transactionMetrics.empty()) {
        const auto& last = metrics->transactionMetrics.back();
        const auto phase = RequestPhase::from(last, now);
        tags["request.last_phase"] = phase.tagValue();
        if (last.networkProtocolName) tags["request.protocol"] = *last.networkProtocolName;
        tags["request.reused_connection"] = last.isReusedConnection;
        if (phase.kind == RequestPhase::Kind::sending && phase.seconds) {
            tags["request.time_since_request_started"] = durationBucketDescription(*phase.seconds);
        }
        if (phase.kind == RequestPhase::Kind::receivingResponse && phase.seconds) {
            tags["request.time_since_response_started"] = durationBucketDescription(*phase.seconds);
        }
        tags["request.redirects"] = metrics->redirectCount;
    }
    return tags;
}

namespace {

void record(StatscTags tags) {
    apiLog().count("request", 1, "ios.api", LogMetricOptions{.tags = std::move(tags)},
                   LogCallSite("APIClient/RequestMaker", 254, "reportResult(_:for:collectedMetrics:requestDuration:)"));
}

}  // namespace

void reportResult(const TransferResult& result, const URLRequest& request,
                  const std::optional<URLSessionTaskMetrics>& metrics, Duration duration) {
    auto tags = reportTags(result, request, metrics, duration);
    auto application = BaseAPI::applicationStateObserver();
    auto network = BaseAPI::networkStateObserver();
    if (!std::holds_alternative<ErrorPtr>(result) || (!application && !network)) {
        record(std::move(tags));
        return;
    }
    // The observers belong to the main executor: read them there, in one
    // hop, and record from it.
    Task<void>(TaskOptions{.executor = MainExecutor::shared()},
               [tags = std::move(tags), application = std::move(application),
                network = std::move(network)]() mutable -> Async<void> {
                   addStateTags(tags, application.get(), network.get(), std::chrono::system_clock::now());
                   record(std::move(tags));
                   co_return;
               });
}

}  // namespace nvk
