#pragma once
// The per-task delegate behind chunks(): hands the response and the stream
// to the one waiting caller and feeds the stream. Callbacks come one at a
// time on the session's delegate queue; attach() comes from the caller
// before the task starts. The waiting state is the only state both sides
// touch, each access under its lock.

#include "nvk/CheckedContinuation.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/URLSessionChunkStream.h"
#include "nvk/URLSessionDelegate.h"
#include "nvk/URLSessionTask.h"

#include <optional>

namespace nvk::detail {

class ChunksTaskDelegate final : public URLSessionDataDelegate, public ReadGatedDelegate {
public:
    using Stream = URLSessionChunks::Stream;

    // gate bounds what waits untaken; the consumer's takes count against it.
    ChunksTaskDelegate(Stream stream, Stream::Continuation producer, std::shared_ptr<URLSessionTaskDelegate> proxied,
                       std::shared_ptr<BodyReadGate> gate);

    std::shared_ptr<BodyReadGate> readGate() const override { return gate_; }

    // The caller's continuation. A cancel of the still suspended task can
    // complete it before this: then the caller is resumed here, at once.
    void attach(CheckedContinuation<URLSessionChunkStream> continuation);

    void didReceiveResponse(URLSession& session, URLSessionDataTask& task,
                            const std::shared_ptr<const URLResponse>& response,
                            ResponseCompletionHandler completionHandler) override;
    void didReceiveData(URLSession& session, URLSessionDataTask& task, BodyChunk data) override;
    void didCompleteWithError(URLSession& session, URLSessionTask& task, const ErrorPtr& error) override;
    // The rest goes to the caller's delegate.
    AuthChallengeAnswer didReceiveChallenge(URLSession& session, URLSessionTask& task,
                                            const URLAuthenticationChallenge& challenge) override;
    void didFinishCollectingMetrics(URLSession& session, URLSessionTask& task,
                                    const URLSessionTaskMetrics& metrics) override;

private:
    struct Waiting {
        std::optional<CheckedContinuation<URLSessionChunkStream>> continuation;
        // The wait has ended (response handed over, or an error), though
        // maybe before anyone attached.
        bool ended = false;
        bool responseHandedOver = false;
        ErrorPtr errorBeforeAttach;
    };

    OSAllocatedUnfairLock<Waiting> waiting_;
    // Delegate queue only: the consumer side until the response hands it
    // over, and the producer side for the stream's life.
    std::optional<Stream> stream_;
    Stream::Continuation producer_;
    std::shared_ptr<URLSessionTaskDelegate> proxied_;
    URLSessionDataDelegate* proxiedData_;
    std::shared_ptr<BodyReadGate> gate_;
};

// The task form: both public forms end here.
Async<URLSessionChunkStream> chunks(std::shared_ptr<URLSessionDataTask> task,
                                    std::shared_ptr<URLSessionTaskDelegate> delegate);

}  // namespace nvk::detail
