#pragma once
// The task delegate the URL session sees for every transfer of the request
// maker: it passes each callback on to the next delegate (the pinning
// delegate) and, when asked at creation, keeps the task's metrics for the
// transfer report. Download callbacks go on only to a download delegate.
// Callbacks come on the session's delegate queue (the challenge on its
// thread); the metrics are read under their lock from any thread.

#include "nvk/ForwardingSessionTaskDelegate.h"
#include "nvk/OSAllocatedUnfairLock.h"

#include <memory>
#include <optional>

namespace nvk {

class SessionTaskDelegateProxy final : public ForwardingSessionTaskDelegate {
public:
    SessionTaskDelegateProxy(std::shared_ptr<URLSessionTaskDelegate> proxiedDelegate, bool collectMetrics);

    bool collectMetrics() const noexcept { return collectMetrics_; }
    // The latest metrics when collecting; none before they came.
    std::optional<URLSessionTaskMetrics> collectedMetrics() const;

    void didFinishCollectingMetrics(URLSession& session, URLSessionTask& task,
                                    const URLSessionTaskMetrics& metrics) override;

private:
    const bool collectMetrics_;
    OSAllocatedUnfairLock<std::optional<URLSessionTaskMetrics>> collectedMetrics_;
};

}  // namespace nvk
