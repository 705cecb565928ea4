#include "nvk/CertificatePinningSessionTaskDelegate.h"

#include "nvk/CertificatePinningFailure.h"

namespace nvk {

CertificatePinningSessionTaskDelegate::CertificatePinningSessionTaskDelegate(
    std::shared_ptr<const CertificatePinning> certificatePinning, std::shared_ptr<URLSessionTaskDelegate> proxiedDelegate)
    : failedRootCertificateName_(std::optional<CertificatePinning::CertificateName>{}),
      certificatePinning_(std::move(certificatePinning)),
      proxiedDelegate_(std::move(proxiedDelegate)),
      proxiedDownload_(dynamic_cast<URLSessionDownloadDelegate*>(proxiedDelegate_.get())) {}

std::optional<CertificatePinning::CertificateName>
CertificatePinningSessionTaskDelegate::authenticationChallengeFailedRootCertificateName() const {
    return failedRootCertificateName_.withLock([](const auto& name) { return name; });
}

AuthChallengeAnswer CertificatePinningSessionTaskDelegate::didReceiveChallenge(
    URLSession&, URLSessionTask&, const URLAuthenticationChallenge& challenge) {
    auto answer = certificatePinning_->handleAuthenticationChallenge(challenge);
    if (answer.disposition == AuthChallengeDisposition::cancelAuthenticationChallenge) {
        auto name = refusedRootCertificateName(challenge);
        failedRootCertificateName_.withLock([&](auto& stored) { stored = std::move(name); });
    }
    return answer;
}

void CertificatePinningSessionTaskDelegate::didCompleteWithError(URLSession& session, URLSessionTask& task,
                                                                 const ErrorPtr& error) {
    if (proxiedDelegate_) proxiedDelegate_->didCompleteWithError(session, task, error);
}

void CertificatePinningSessionTaskDelegate::didFinishCollectingMetrics(URLSession& session, URLSessionTask& task,
                                                                       const URLSessionTaskMetrics& metrics) {
    if (proxiedDelegate_) proxiedDelegate_->didFinishCollectingMetrics(session, task, metrics);
}

void CertificatePinningSessionTaskDelegate::didWriteData(URLSession& session, URLSessionDownloadTask& task,
                                                         std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                                                         std::int64_t totalBytesExpectedToWrite) {
    if (proxiedDownload_) {
        proxiedDownload_->didWriteData(session, task, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
    }
}

void CertificatePinningSessionTaskDelegate::didFinishDownloadingTo(URLSession& session, URLSessionDownloadTask& task,
                                                                   const URL& location) {
    if (proxiedDownload_) proxiedDownload_->didFinishDownloadingTo(session, task, location);
}

void CertificatePinningSessionTaskDelegate::didCreateTask(URLSession& session, URLSessionTask& task) {
    if (proxiedDelegate_) proxiedDelegate_->didCreateTask(session, task);
}

void CertificatePinningSessionTaskDelegate::didSendBodyData(URLSession& session, URLSessionTask& task, std::int64_t bytesSent,
                                std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend) {
    if (proxiedDelegate_) proxiedDelegate_->didSendBodyData(session, task, bytesSent, totalBytesSent, totalBytesExpectedToSend);
}

void CertificatePinningSessionTaskDelegate::didResumeAtOffset(URLSession& session, URLSessionDownloadTask& task, std::int64_t fileOffset,
                                  std::int64_t expectedTotalBytes) {
    if (proxiedDownload_) proxiedDownload_->didResumeAtOffset(session, task, fileOffset, expectedTotalBytes);
}

}  // namespace nvk
