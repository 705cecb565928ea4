/*
 * Turns a data task's callbacks into one awaited result, the response with a stream of body
 * chunks, followed by the chunks themselves. chunks() builds the stream, installs the delegate,
 * attaches the caller's continuation and only then starts the task. The response resumes the
 * caller and gives the stream away; from then on data and completion go into the producer side. An
 * error before the response is thrown to the caller instead. Callbacks are also passed on to the
 * delegate the caller supplied, if it can take them.
 */
#include "ChunksTaskDelegate.h"

#include "nvk/Cancellation.h"
#include "nvk/URLError.h"
#include "nvk/URLResponse.h"

namespace nvk::detail {

namespace {

// Stands in when a task ends with neither a response nor an error, so that the caller is resumed
// with a real error and not a null one.
ErrorPtr responseMissingError(const URLSessionTask& task) {
    return std::make_shared<URLError>(
        URLError::Code::badServerResponse, "The task completed without a response.",
        ErrorUserInfo{{URLError::kFailingURLStringKey, task.originalRequest().url.absoluteString()}});
}

}  // namespace

// proxiedData_ is a borrowed view of proxied_, null when there is no caller's delegate or it takes
// no data callbacks. It reads the member, not the moved-from parameter, so proxied_ must stay
// declared before it.
ChunksTaskDelegate::ChunksTaskDelegate(Stream stream, Stream::Continuation producer,
                                       std::shared_ptr<URLSessionTaskDelegate> proxied,
                                       std::shared_ptr<BodyReadGate> gate)
    : waiting_(Waiting{}),  // clang sees Waiting as not default-constructible inside its class
      stream_(std::move(stream)),
      producer_(std::move(producer)),
      proxied_(std::move(proxied)),
      proxiedData_(dynamic_cast<URLSessionDataDelegate*>(proxied_.get())),
      gate_(std::move(gate)) {}

void ChunksTaskDelegate::attach(CheckedContinuation<URLSessionChunkStream> continuation) {
    auto early = waiting_.withLock([&](Waiting& waiting) -> ErrorPtr {
        // Returns before the move below, so the continuation is still whole when it is resumed
        // with the early error. An ended wait with nobody attached always has an error stored.
        if (waiting.ended) return waiting.errorBeforeAttach;
        waiting.continuation = std::move(continuation);
        return nullptr;
    });
    // Resumed outside the lock, as in the other callbacks, so the caller's code can't run while
    // the lock is held.
    if (early) continuation.resumeThrowing(std::move(early));
}

void ChunksTaskDelegate::didReceiveResponse(URLSession& session, URLSessionDataTask& task,
                                            const std::shared_ptr<const URLResponse>& response,
                                            ResponseCompletionHandler completionHandler) {
    // A second response (a multipart body, say) finds the caller gone.
    auto continuation = waiting_.withLock([](Waiting& waiting) {
        // Taking the continuation out under the lock ensures that it is resumed once only,
        // whichever of response and completion comes first.
        auto taken = std::exchange(waiting.continuation, std::nullopt);
        if (taken) waiting.ended = waiting.responseHandedOver = true;
        return taken;
    });
    if (continuation && stream_) {
        URLSessionChunkStream handed{URLSessionChunks(std::move(*stream_), gate_), response};
        stream_.reset();
        continuation->resume(std::move(handed));
    }
    completionHandler(ResponseDisposition::allow);
    // The load has already been allowed, so the caller's delegate sees the response but its
    // disposition is ignored.
    if (proxiedData_) proxiedData_->didReceiveResponse(session, task, response, [](ResponseDisposition) {});
}

AuthChallengeAnswer ChunksTaskDelegate::didReceiveChallenge(URLSession& session, URLSessionTask& task,
                                                            const URLAuthenticationChallenge& challenge) {
    return proxied_ ? proxied_->didReceiveChallenge(session, task, challenge) : AuthChallengeAnswer{};
}

void ChunksTaskDelegate::didFinishCollectingMetrics(URLSession& session, URLSessionTask& task,
                                                    const URLSessionTaskMetrics& metrics) {
    if (proxied_) proxied_->didFinishCollectingMetrics(session, task, metrics);
}

void ChunksTaskDelegate::didReceiveData(URLSession& session, URLSessionDataTask& task, BodyChunk data) {
    if (!proxiedData_) {
        producer_.yield(std::move(data));
        return;
    }
    // The copy must be yielded first, because the forwarding call moves data away.
    producer_.yield(data);  // shares the bytes
    proxiedData_->didReceiveData(session, task, std::move(data));
}

// Ends the wait in one of three ways: after the response, the stream finishes with the error, or
// normally if it is null; with a caller waiting, that caller gets the error; with nobody attached
// yet, the error is kept for attach(). The choice is made under the lock and carried out after it
// is released.
void ChunksTaskDelegate::didCompleteWithError(URLSession& session, URLSessionTask& task, const ErrorPtr& error) {
    struct Outcome {
        std::optional<CheckedContinuation<URLSessionChunkStream>> continuation;
        bool finishStream = false;
    };
    auto outcome = waiting_.withLock([&](Waiting& waiting) {
        Outcome result;
        if (waiting.responseHandedOver) {
            result.finishStream = true;
        } else if (waiting.continuation) {
            result.continuation = std::exchange(waiting.continuation, std::nullopt);
            waiting.ended = true;
        } else if (!waiting.ended) {
            waiting.ended = true;
            waiting.errorBeforeAttach = error ? error : responseMissingError(task);
        }
        return result;
    });
    if (outcome.finishStream) {
        producer_.finish(error);
    } else if (outcome.continuation) {
        // Nobody holds the stream: it is not finished.
        outcome.continuation->resumeThrowing(error ? error : responseMissingError(task));
    }
    if (proxied_) proxied_->didCompleteWithError(session, task, error);
}

Async<URLSessionChunkStream> chunks(std::shared_ptr<URLSessionDataTask> task,
                                    std::shared_ptr<URLSessionTaskDelegate> delegate) {
    // Neither hook keeps the task alive.
    const std::weak_ptr<URLSessionDataTask> weakTask = task;
    auto made = ChunksTaskDelegate::Stream::makeStream();
    made.continuation.setOnTermination([weakTask](StreamTermination termination) {
        // Only a cancelled stream stops the load. One that finished by itself has no task left to
        // cancel.
        if (!termination.isCancelled()) return;
        if (auto loading = weakTask.lock()) loading->cancel();
    });
    auto chunksDelegate = std::make_shared<ChunksTaskDelegate>(std::move(made.stream), std::move(made.continuation),
                                                               std::move(delegate), makeBodyReadGate(task));
    task->setDelegate(chunksDelegate);

    // Lives in the coroutine frame until the await below is over, so cancelling the calling task
    // while it waits for the response cancels the load.
    TaskCancellationHandlerScope onCancel([weakTask] {
        if (auto loading = weakTask.lock()) loading->cancel();
    });
    auto start = [&](CheckedContinuation<URLSessionChunkStream> continuation) {
        // Attached before resume(), so the continuation is in place when the response arrives.
        chunksDelegate->attach(std::move(continuation));
        task->resume();
    };
    co_return co_await withCheckedThrowingContinuation<URLSessionChunkStream>(start, "chunks(for:delegate:)");
}

}  // namespace nvk::detail
