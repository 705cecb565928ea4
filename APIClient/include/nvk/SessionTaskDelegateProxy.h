#pragma once
// The task delegate the URL session sees for every transfer of the request
// maker: it passes each callback on to the next delegate (the pinning
// delegate) and, when asked at creation, keeps the task's metrics for the
// transfer report. Download callbacks go on only to a download delegate.
// Callbacks come on the session's delegate queue (the challenge on its
// thread); the metrics are read under their lock from any thread.

#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/URLSessionDelegate.h"

#include <memory>
#include <optional>

namespace nvk {

class SessionTaskDelegateProxy final : public URLSessionDownloadDelegate {
public:
    SessionTaskDelegateProxy(std::shared_ptr<URLSessionTaskDelegate> proxiedDelegate, bool collectMetrics);

    bool collectMetrics() const noexcept { return collectMetrics_; }
    // The latest metrics when collecting; none before they came.
    std::optional<URLSessionTaskMetrics> collectedMetrics() const;
    const std::shared_ptr<URLSessionTaskDelegate>& proxiedDelegate() const noexcept { return proxiedDelegate_; }

    AuthChallengeAnswer didReceiveChallenge(URLSession& session, URLSessionTask& task,
                                            const URLAuthenticationChallenge& challenge) override;
    void didCreateTask(URLSession& session, URLSessionTask& task) override;
    void didCompleteWithError(URLSession& session, URLSessionTask& task, const ErrorPtr& error) override;
    void didFinishCollectingMetrics(URLSession& session, URLSessionTask& task,
                                    const URLSessionTaskMetrics& metrics) override;
    void didSendBodyData(URLSession& session, URLSessionTask& task, std::int64_t bytesSent,
                         std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend) override;
    void didWriteData(URLSession& session, URLSessionDownloadTask& task, std::int64_t bytesWritten,
                      std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) override;
    void didResumeAtOffset(URLSession& session, URLSessionDownloadTask& task, std::int64_t fileOffset,
                           std::int64_t expectedTotalBytes) override;
    void didFinishDownloadingTo(URLSession& session, URLSessionDownloadTask& task, const URL& location) override;

private:
    const std::shared_ptr<URLSessionTaskDelegate> proxiedDelegate_;
    URLSessionDownloadDelegate* const proxiedDownload_;
    const bool collectMetrics_;
    OSAllocatedUnfairLock<std::optional<URLSessionTaskMetrics>> collectedMetrics_;
};

}  // namespace nvk
