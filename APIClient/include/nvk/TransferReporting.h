#pragma once
// Transfer reports: when BaseAPI::isRequestMetricsCollectionEnabled() is on,
// every transfer of the request maker becomes one "request" counter on the
// "api" log (namespace "ios.api", tag keys prefixed), tagged with the
// request, its outcome and, for failures, the error and the last transfer
// phase the task's metrics show.

#include "nvk/Async.h"
#include "nvk/Clocks.h"
#include "nvk/Duration.h"
#include "nvk/Error.h"
#include "nvk/StatscTagValue.h"
#include "nvk/URLRequest.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSessionTaskMetrics.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace nvk {

// The response on success, the error on failure.
using TransferResult = std::variant<std::shared_ptr<const URLResponse>, ErrorPtr>;

// The path templates that are never reported.
const std::set<std::string, std::less<>>& metricsExcludedPaths();

// The switch is on and the request's path template is not excluded.
bool shouldCollectMetrics(const URLRequest& request);

// The furthest step a transfer reached, from its last transaction.
struct RequestPhase {
    enum class Kind {
        idle,
        dnsLookupInProgress,
        dnsLookupComplete,
        connecting,
        connected,
        establishingSecureConnection,
        establishedSecureConnection,
        sending,
        awaitingResponse,
        receivingResponse,
    };
    Kind kind = Kind::idle;
    // Bytes sent or received, for sending and receivingResponse.
    std::int64_t bytes = 0;
    // Seconds in the phase (since the step began), when known.
    std::optional<double> seconds;

    static RequestPhase from(const URLSessionTaskTransactionMetrics& transaction, Date now);
    std::string_view tagValue() const;
};

class ApplicationStateObserver;
class NetworkStateObserver;

// Adds a failure report's "app_state." and "network_state." tags for the
// observers that are given (main executor: the observers are read there).
void addStateTags(StatscTags& tags, const ApplicationStateObserver* application,
                  const NetworkStateObserver* network, Date now);

StatscTags reportTags(const TransferResult& result, const URLRequest& request,
                      const std::optional<URLSessionTaskMetrics>& metrics, Duration duration);

// Records the counter; never fails. A failure while BaseAPI holds an
// application or network state observer is recorded from the main
// executor, once the states are read there; the caller goes on, on its
// own executor, only once the counter is recorded.
Async<void> reportResult(TransferResult result, URLRequest request, std::optional<URLSessionTaskMetrics> metrics,
                         Duration duration);
// Starts the report in a task of its own and returns at once; the duration
// runs from start to now.
void reportResultInBackground(TransferResult result, URLRequest request, std::optional<URLSessionTaskMetrics> metrics,
                              ContinuousClock::Instant start);

}  // namespace nvk
