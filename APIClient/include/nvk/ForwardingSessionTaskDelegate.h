#pragma once
// A task delegate that passes every callback on to the next delegate: the
// task-level ones always (a delegate that does not override one ignores
// it), the download ones only when the next delegate is a download
// delegate; a challenge it is not given an answer for gets the default
// handling. The request maker's delegates derive from it and override
// only what they add. Callbacks come on the session's delegate queue (the
// challenge on its thread), as the session delivers them.

#include "nvk/URLSessionDelegate.h"

#include <memory>

namespace nvk {

class ForwardingSessionTaskDelegate : public URLSessionDownloadDelegate {
public:
    explicit ForwardingSessionTaskDelegate(std::shared_ptr<URLSessionTaskDelegate> proxiedDelegate);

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
};

}  // namespace nvk
