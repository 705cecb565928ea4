/*
 * Passes a task's metrics on to the wrapped delegate and, if told to collect, keeps a copy behind
 * a lock for a later read through collectedMetrics().
 */
#include "nvk/SessionTaskDelegateProxy.h"

namespace nvk {

SessionTaskDelegateProxy::SessionTaskDelegateProxy(std::shared_ptr<URLSessionTaskDelegate> proxiedDelegate,
                                                   bool collectMetrics)
    : ForwardingSessionTaskDelegate(std::move(proxiedDelegate)),
      collectMetrics_(collectMetrics),
      collectedMetrics_(std::optional<URLSessionTaskMetrics>{}) {}

// Empty until metrics have arrived, and for good when collection is off.
std::optional<URLSessionTaskMetrics> SessionTaskDelegateProxy::collectedMetrics() const {
    return collectedMetrics_.value();
}

void SessionTaskDelegateProxy::didFinishCollectingMetrics(URLSession& session, URLSessionTask& task,
                                                          const URLSessionTaskMetrics& metrics) {
    ForwardingSessionTaskDelegate::didFinishCollectingMetrics(session, task, metrics);
    // Each report replaces the one before.
    if (collectMetrics_) collectedMetrics_.withLock([&](auto& stored) { stored = metrics; });
}

}  // namespace nvk
