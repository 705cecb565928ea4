/*
 * Hands session and task callbacks on to another delegate, synchronously and with the arguments
 * unchanged. The shared pointer keeps that delegate alive, and a second, non-owning pointer to the
 * same object is set if it also handles downloads. General callbacks go through the first pointer
 * and download callbacks through the second; where the pointer is null, the call has no effect or
 * gives a default answer.
 */
#include "nvk/ForwardingSessionTaskDelegate.h"

namespace nvk {

// The cast reads the member because the parameter has been moved from, so proxiedDelegate_ must be
// declared before proxiedDownload_. Casting a null pointer gives null, so a missing delegate needs
// no separate case.
ForwardingSessionTaskDelegate::ForwardingSessionTaskDelegate(std::shared_ptr<URLSessionTaskDelegate> proxiedDelegate)
    : proxiedDelegate_(std::move(proxiedDelegate)),
      proxiedDownload_(dynamic_cast<URLSessionDownloadDelegate*>(proxiedDelegate_.get())) {}

AuthChallengeAnswer ForwardingSessionTaskDelegate::didReceiveChallenge(URLSession& session, URLSessionTask& task,
                                                                       const URLAuthenticationChallenge& challenge) {
    // With no delegate to ask, the challenge gets a default-constructed answer.
    return proxiedDelegate_ ? proxiedDelegate_->didReceiveChallenge(session, task, challenge) : AuthChallengeAnswer{};
}

void ForwardingSessionTaskDelegate::didCreateTask(URLSession& session, URLSessionTask& task) {
    if (proxiedDelegate_) proxiedDelegate_->didCreateTask(session, task);
}

void ForwardingSessionTaskDelegate::didCompleteWithError(URLSession& session, URLSessionTask& task, const ErrorPtr& error) {
    if (proxiedDelegate_) proxiedDelegate_->didCompleteWithError(session, task, error);
}

void ForwardingSessionTaskDelegate::didFinishCollectingMetrics(URLSession& session, URLSessionTask& task,
                                                               const URLSessionTaskMetrics& metrics) {
    if (proxiedDelegate_) proxiedDelegate_->didFinishCollectingMetrics(session, task, metrics);
}

void ForwardingSessionTaskDelegate::didSendBodyData(URLSession& session, URLSessionTask& task, std::int64_t bytesSent,
                                                    std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend) {
    if (proxiedDelegate_) proxiedDelegate_->didSendBodyData(session, task, bytesSent, totalBytesSent, totalBytesExpectedToSend);
}

void ForwardingSessionTaskDelegate::didWriteData(URLSession& session, URLSessionDownloadTask& task, std::int64_t bytesWritten,
                                                 std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) {
    // Null both when there is no delegate and when the delegate is not a download delegate, so one
    // test covers both cases.
    if (proxiedDownload_) {
        proxiedDownload_->didWriteData(session, task, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
    }
}

void ForwardingSessionTaskDelegate::didResumeAtOffset(URLSession& session, URLSessionDownloadTask& task,
                                                      std::int64_t fileOffset, std::int64_t expectedTotalBytes) {
    if (proxiedDownload_) proxiedDownload_->didResumeAtOffset(session, task, fileOffset, expectedTotalBytes);
}

void ForwardingSessionTaskDelegate::didFinishDownloadingTo(URLSession& session, URLSessionDownloadTask& task,
                                                           const URL& location) {
    // The proxied delegate has finished with this call before the method returns, so it sees
    // location while the session's own callback is still running.
    if (proxiedDownload_) proxiedDownload_->didFinishDownloadingTo(session, task, location);
}

}  // namespace nvk
