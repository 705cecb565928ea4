#pragma once
// The task delegate that answers a transfer's server-trust challenges with
// a CertificatePinning and remembers the root certificate of the last one
// it refused. Every other callback goes on to the caller's delegate: the
// task-level ones always (a delegate that does not override one ignores
// it), the download ones when the caller's delegate is a download
// delegate. It is no data delegate, so a data callback never reaches it.

#include "nvk/CertificatePinning.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/URLSessionDelegate.h"

#include <memory>
#include <optional>

namespace nvk {

class CertificatePinningSessionTaskDelegate final : public URLSessionDownloadDelegate {
public:
    CertificatePinningSessionTaskDelegate(std::shared_ptr<const CertificatePinning> certificatePinning,
                                          std::shared_ptr<URLSessionTaskDelegate> proxiedDelegate);

    // The root certificate of the last refused challenge; none before.
    std::optional<CertificatePinning::CertificateName> authenticationChallengeFailedRootCertificateName() const;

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

    const std::shared_ptr<URLSessionTaskDelegate>& proxiedDelegate() const noexcept { return proxiedDelegate_; }

private:
    OSAllocatedUnfairLock<std::optional<CertificatePinning::CertificateName>> failedRootCertificateName_;
    const std::shared_ptr<const CertificatePinning> certificatePinning_;
    const std::shared_ptr<URLSessionTaskDelegate> proxiedDelegate_;
    URLSessionDownloadDelegate* const proxiedDownload_;
};

}  // namespace nvk
