#include "nvk/SessionTaskDelegateProxy.h"

namespace nvk {

SessionTaskDelegateProxy::SessionTaskDelegateProxy(std::shared_ptr<URLSessionTaskDelegate> proxiedDelegate,
                                                   bool collectMetrics)
    : proxiedDelegate_(std::move(proxiedDelegate)),
      proxiedDownload_(dynamic_cast<URLSessionDownloadDelegate*>(proxiedDelegate_.get())),
      collectMetrics_(collectMetrics),
      collectedMetrics_(std::optional<URLSessionTaskMetrics>{}) {}

std::optional<URLSessionTaskMetrics> SessionTaskDelegateProxy::collectedMetrics() const {
    return collectedMetrics_.value();
}

AuthChallengeAnswer SessionTaskDelegateProxy::didReceiveChallenge(URLSession& session, URLSessionTask& task,
                                                                  const URLAuthenticationChallenge& challenge) {
    // Not intercepted: the next delegate answers, or default handling.
    return proxiedDelegate_ ? proxiedDelegate_->didReceiveChallenge(session, task, challenge) : AuthChallengeAnswer{};
}

void SessionTaskDelegateProxy::didCompleteWithError(URLSession& session, URLSessionTask& task, const ErrorPtr& error) {
    if (proxiedDelegate_) proxiedDelegate_->didCompleteWithError(session, task, error);
}

void SessionTaskDelegateProxy::didFinishCollectingMetrics(URLSession& session, URLSessionTask& task,
                                                          const URLSessionTaskMetrics& metrics) {
    if (proxiedDelegate_) proxiedDelegate_->didFinishCollectingMetrics(session, task, metrics);
    if (collectMetrics_) collectedMetrics_.withLock([&](auto& stored) { stored = metrics; });
}

void SessionTaskDelegateProxy::didWriteData(URLSession& session, URLSessionDownloadTask& task, std::int64_t bytesWritten,
                                            std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) {
    if (proxiedDownload_) {
        proxiedDownload_->didWriteData(session, task, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
    }
}

void SessionTaskDelegateProxy::didFinishDownloadingTo(URLSession& session, URLSessionDownloadTask& task,
                                                      const URL& location) {
    if (proxiedDownload_) proxiedDownload_->didFinishDownloadingTo(session, task, location);
}

void SessionTaskDelegateProxy::didCreateTask(URLSession& session, URLSessionTask& task) {
    if (proxiedDelegate_) proxiedDelegate_->didCreateTask(session, task);
}

void SessionTaskDelegateProxy::didSendBodyData(URLSession& session, URLSessionTask& task, std::int64_t bytesSent,
                                std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend) {
    if (proxiedDelegate_) proxiedDelegate_->didSendBodyData(session, task, bytesSent, totalBytesSent, totalBytesExpectedToSend);
}

void SessionTaskDelegateProxy::didResumeAtOffset(URLSession& session, URLSessionDownloadTask& task, std::int64_t fileOffset,
                                  std::int64_t expectedTotalBytes) {
    if (proxiedDownload_) proxiedDownload_->didResumeAtOffset(session, task, fileOffset, expectedTotalBytes);
}

}  // namespace nvk
