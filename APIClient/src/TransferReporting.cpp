/*
 * Turns a finished transfer into one counted event whose tags describe the request, its outcome
 * and, on failure, how far the connection got. reportResultInBackground fixes the duration and
 * starts a task for reportResult, which gets its tags from reportTags and adds app and network
 * state for failures only. RequestPhase::from derives the phase from the dates and byte counts of
 * the last transaction. shouldCollectMetrics stands apart from that path and answers whether a
 * request's metrics are wanted at all.
 */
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
#include <functional>

namespace nvk {

namespace {

double secondsOf(Duration duration) {
    // An attosecond is 1e-18 s, so 2 whole seconds and 5e17 attoseconds give 2.5.
    return static_cast<double>(duration.wholeSeconds()) + static_cast<double>(duration.attoseconds()) * 1e-18;
}

// Negative when the second date is the earlier one, which a system clock set back can cause.
double secondsBetween(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }

std::string lowercased(std::string_view text) {
    std::string result(text);
    // The cast to unsigned char is needed: std::tolower is undefined for negative values other
    // than EOF, and a plain char can be negative.
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

}  // namespace

const std::set<std::string, std::less<>>& metricsExcludedPaths() {
    // Allocated once and never freed, so the set can still be read while static objects are
    // destroyed at exit.
    static const auto* paths = new std::set<std::string, std::less<>>{
        "/ces/statsc/flush", "/v1/initialize", "/v1/rgstr", "/public-api/mobile/server_status/v1",
        "/public-api/mobile/app_support_status/v1"};
    return *paths;
}

bool shouldCollectMetrics(const URLRequest& request) {
    if (!BaseAPI::isRequestMetricsCollectionEnabled()) return false;
    // The lookup uses the path after its identifiers were replaced and matches it whole, so an
    // entry must be written in that form and does not cover longer paths below it.
    return !metricsExcludedPaths().contains(pathReplacingIdentifiers(request.url));
}

RequestPhase RequestPhase::from(const URLSessionTaskTransactionMetrics& t, Date now) {
    using K = Kind;
    const std::int64_t received = t.countOfResponseHeaderBytesReceived + t.countOfResponseBodyBytesReceived;
    const std::int64_t sent = t.countOfRequestHeaderBytesSent + t.countOfRequestBodyBytesSent;
    // A missing date gives no value rather than 0, so that an unknown time is not reported as an
    // instant one.
    const auto since = [&](const std::optional<Date>& date) -> std::optional<double> {
        if (!date) return std::nullopt;
        return secondsBetween(*date, now);
    };
    // The rules in order; the first that applies gives the phase.
    struct Rule {
        bool applies;
        // Called only for the rule that applies, so a phase may dereference the dates its own
        // condition has checked.
        std::function<RequestPhase()> phase;
    };
    // Later stages come before earlier ones, because a transaction keeps the dates of the stages
    // it has passed: with both connect dates set, only the order makes it connected and not
    // connecting. The wait for a response leads, since a fully sent request also has sent bytes.
    // With 300 bytes sent, a request end and no response start, the phase is awaitingResponse;
    // without the request end it is sending with 300.
    const Rule rules[] = {
        {t.requestEndDate && !t.responseStartDate,
         [&] { return RequestPhase{K::awaitingResponse, 0, since(t.requestEndDate)}; }},
        {received > 0, [&] { return RequestPhase{K::receivingResponse, received, since(t.responseStartDate)}; }},
        {sent > 0, [&] { return RequestPhase{K::sending, sent, since(t.requestStartDate)}; }},
        {t.secureConnectionStartDate && t.secureConnectionEndDate,
         [&] {
             // Here the seconds are the length of the finished handshake, not the time up to now
             // as in the phases still under way.
             return RequestPhase{K::establishedSecureConnection, 0,
                                 secondsBetween(*t.secureConnectionStartDate, *t.secureConnectionEndDate)};
         }},
        {t.secureConnectionStartDate.has_value(),
         [&] { return RequestPhase{K::establishingSecureConnection, 0, since(t.secureConnectionStartDate)}; }},
        {t.connectEndDate.has_value(), [&] { return RequestPhase{K::connected, 0, std::nullopt}; }},
        {t.connectStartDate.has_value(), [&] { return RequestPhase{K::connecting, 0, std::nullopt}; }},
        {t.domainLookupEndDate.has_value(), [&] { return RequestPhase{K::dnsLookupComplete, 0, std::nullopt}; }},
        {t.domainLookupStartDate.has_value(),
         [&] { return RequestPhase{K::dnsLookupInProgress, 0, since(t.domainLookupStartDate)}; }},
    };
    for (const Rule& rule : rules) {
        if (rule.applies) return rule.phase();
    }
    // No date and no bytes, as when a transfer ends before its lookup begins.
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
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about an unhandled new kind.
    return "idle";
}

// A null observer adds no tags, so either half can be missing. The time in a state is left out
// until a first change has been seen.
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
        // The names are joined by commas without spaces; an empty list is reported as none, so the
        // tag is present whenever the network observer is.
        tags["network_state.available_interfaces"] = interfaces.empty() ? std::string("none") : interfaces;
        if (const auto* reason = current.unavailableReason()) {
            tags["network_state.unavailable_reason"] = std::string(textValue(*reason));
        }
        if (const auto changed = network->lastStateChange()) {
            tags["network_state.time_in_state"] = durationBucketDescription(secondsBetween(*changed, now));
        }
    }
}

// Needs no observer and so can run on any executor. Tags from the error and from the metrics are
// added for failures only; a success returns early even when metrics were collected.
StatscTags reportTags(const TransferResult& result, const URLRequest& request,
                      const std::optional<URLSessionTaskMetrics>& metrics, Duration duration) {
    const Date now = std::chrono::system_clock::now();
    const auto* error = std::get_if<ErrorPtr>(&result);
    const auto* response = std::get_if<std::shared_ptr<const URLResponse>>(&result);
    const HTTPURLResponse* http = response && *response ? (*response)->asHTTP() : nullptr;

    StatscTags tags;
    tags["request.backend_environment"] = lowercased(BackendEnvironment::production.displayName());
    // Here and in the tags below, a missing part keeps its key but has no value, instead of an
    // empty text.
    tags["request.method"] = request.httpMethod.empty() ? std::nullopt : std::optional<StatscTagValue>(request.httpMethod);
    tags["request.scheme"] = request.url.scheme().empty() ? std::nullopt : std::optional<StatscTagValue>(request.url.scheme());
    tags["request.host"] = request.url.host() ? std::optional<StatscTagValue>(*request.url.host()) : std::nullopt;
    tags["request.path"] = pathReplacingIdentifiers(request.url);
    tags["request.duration"] = durationBucketDescription(secondsOf(duration));
    tags["success"] = error == nullptr;
    tags["response.status_code"] = http ? std::optional<StatscTagValue>(http->statusCode()) : std::nullopt;
    // A result that holds a null error has already been tagged as no success, but has nothing
    // further to describe.
    if (!error || !*error) return tags;

    const Error& failure = **error;
    tags["error.domain"] = failure.domain();
    tags["error.code"] = failure.code();
    if (const auto& underlying = failure.underlying()) {
        tags["error.underlying_error.domain"] = underlying->domain();
        tags["error.underlying_error.code"] = underlying->code();
    }
    if (metrics && !metrics->transactionMetrics.empty()) {
        // A redirect adds a transaction to the list, so the last one is the exchange that was
        // under way when the transfer failed.
        const auto& last = metrics->transactionMetrics.back();
        const auto phase = RequestPhase::from(last, now);
        tags["request.last_phase"] = phase.tagValue();
        if (last.networkProtocolName) tags["request.protocol"] = *last.networkProtocolName;
        tags["request.reused_connection"] = last.isReusedConnection;
        // The meaning of the phase's seconds depends on its kind, so each time tag is written only
        // for the kind whose start date was used.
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

// The arguments are taken by value because they must live in the coroutine's frame across the hop.
Async<void> reportResult(TransferResult result, URLRequest request, std::optional<URLSessionTaskMetrics> metrics,
                         Duration duration) {
    auto tags = reportTags(result, request, metrics, duration);
    auto application = BaseAPI::applicationStateObserver();
    auto network = BaseAPI::networkStateObserver();
    // Successes, and failures with nothing to observe, are recorded at once and put no work on the
    // main executor.
    if (!std::holds_alternative<ErrorPtr>(result) || (!application && !network)) {
        record(std::move(tags));
        co_return;
    }
    // The observers belong to the main executor: read them there, in one
    // hop, and record from it.
    co_await MainExecutor::shared().hop();
    // The time is read again after the hop, so any wait for the main executor is part of the time
    // in state.
    addStateTags(tags, application.get(), network.get(), std::chrono::system_clock::now());
    record(std::move(tags));
}

void reportResultInBackground(TransferResult result, URLRequest request, std::optional<URLSessionTaskMetrics> metrics,
                              ContinuousClock::Instant start) {
    // Measured before the task is made, so the time it waits to be scheduled does not count as
    // request time.
    const Duration duration = ContinuousClock::now() - start;
    Task<void>([result = std::move(result), request = std::move(request), metrics = std::move(metrics),
                duration]() mutable -> Async<void> {
        auto report = reportResult(std::move(result), std::move(request), std::move(metrics), duration);
        co_await report;
    });
}

}  // namespace nvk
