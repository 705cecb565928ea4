// The awaitable forms of the session: a private per-task delegate feeds the
// one awaiting caller.

#include "BodyLimits.h"
#include "SessionEngine.h"
#include "TaskAccess.h"
#include "nvk/Cancellation.h"
#include "nvk/HTTPCookieStorage.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/ContinueOnThisThread.h"
#include "nvk/URLCache.h"
#include "nvk/URLError.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionAsyncBytes.h"
#include "nvk/URLSessionDelegate.h"
#include "nvk/URLSessionTask.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>

namespace nvk {

// The gate holds the task weakly, so an unread body does not keep a load alive through it. Both
// lookups can come back empty: the task may be gone, and a completed task has given up its
// session. In either case there is nothing left to read on.
std::shared_ptr<detail::BodyReadGate> detail::makeBodyReadGate(const std::shared_ptr<URLSessionDataTask>& task) {
    // The consumer drained what paused the load: the engine reads on.
    return std::make_shared<BodyReadGate>([weak = std::weak_ptr<URLSessionDataTask>(task)] {
        auto loading = weak.lock();
        if (!loading) return;
        if (auto session = TaskAccess::session(*loading)) TaskAccess::engine(*session).readOn(loading);
    });
}

namespace {

// One outcome for one awaiting caller. The caller attaches its
// continuation before the task starts, but a cancel of the still suspended
// task can complete it first: whichever side comes second resumes.
template <class T>
class Handoff {
public:
    // If the outcome is already there, it is taken under the lock but handed on after the lock is
    // released, so that whatever the resumed caller runs cannot meet mutex_ still held. Otherwise
    // the continuation is stored, and deliver() resumes it later.
    void attach(CheckedContinuation<T> continuation) {
        std::optional<Result<T>> ready;
        {
            std::lock_guard lock(mutex_);
            if (outcome_) {
                ready = std::move(outcome_);
            } else {
                continuation_ = std::move(continuation);
                return;
            }
        }
        continuation.resumeWith(std::move(*ready));
    }

    // The first outcome counts; later ones return false. Called as the last
    // act of a delegate-queue job: the caller resumes on this thread once
    // the job returns, without waking another.
    bool deliver(Result<T> outcome) {
        ContinueOnThisThreadScope continueHere;
        std::optional<CheckedContinuation<T>> continuation;
        {
            std::lock_guard lock(mutex_);
            // A flag of its own is needed: once a waiting continuation has been resumed, neither
            // outcome_ nor continuation_ shows that an outcome was given. Without it a second
            // delivery would be stored as if it were the first and reported as accepted.
            if (delivered_) return false;
            delivered_ = true;
            if (!continuation_) {
                outcome_ = std::move(outcome);
                return true;
            }
            continuation = std::move(continuation_);
            // Moving out of an optional leaves it engaged, so it is emptied explicitly; otherwise
            // it would still look like a waiting caller.
            continuation_.reset();
        }
        continuation->resumeWith(std::move(outcome));
        return true;
    }

    bool delivered() {
        std::lock_guard lock(mutex_);
        return delivered_;
    }

private:
    std::mutex mutex_;
    bool delivered_ = false;
    std::optional<CheckedContinuation<T>> continuation_;
    std::optional<Result<T>> outcome_;
};

// Stands in for the missing error when a task ends without one and yet has no response to return,
// so that the awaiting caller gets a failure rather than an empty result.
ErrorPtr noResponseError(const URLSessionTask& task) {
    return std::make_shared<URLError>(URLError::Code::badServerResponse, "bad server response",
                                      ErrorUserInfo{{URLError::kFailingURLStringKey,
                                                     task.originalRequest().url.absoluteString()}});
}

// The caller's delegate behind an awaitable task: it hears what the
// awaiting caller does not consume.
class ForwardingDelegate {
public:
    // A null next is allowed and means the caller passed no delegate; the forwarding methods test
    // for it and a challenge then gets a default-constructed answer, as the base delegate would
    // give.
    explicit ForwardingDelegate(std::shared_ptr<URLSessionTaskDelegate> next) : next_(std::move(next)) {}

protected:
    AuthChallengeAnswer forwardChallenge(URLSession& session, URLSessionTask& task,
                                         const URLAuthenticationChallenge& challenge) {
        return next_ ? next_->didReceiveChallenge(session, task, challenge) : AuthChallengeAnswer{};
    }
    void forwardMetrics(URLSession& session, URLSessionTask& task, const URLSessionTaskMetrics& metrics) {
        if (next_) next_->didFinishCollectingMetrics(session, task, metrics);
    }
    void forwardCompletion(URLSession& session, URLSessionTask& task, const ErrorPtr& error) {
        if (next_) next_->didCompleteWithError(session, task, error);
    }

    std::shared_ptr<URLSessionTaskDelegate> next_;
};

// These overrides are a macro because ForwardingDelegate is no URLSessionTaskDelegate itself: each
// final class inherits the virtual methods through a different delegate type and has to override
// them in its own body. Completion is left out on purpose, since each class must settle its own
// handoff after forwarding it.
#define NVK_FORWARD_TASK_MESSAGES                                                                              \
    AuthChallengeAnswer didReceiveChallenge(URLSession& session, URLSessionTask& task,                       \
                                            const URLAuthenticationChallenge& challenge) override {          \
        return forwardChallenge(session, task, challenge);                                                   \
    }                                                                                                        \
    void didFinishCollectingMetrics(URLSession& session, URLSessionTask& task,                               \
                                    const URLSessionTaskMetrics& metrics) override {                         \
        forwardMetrics(session, task, metrics);                                                              \
    }                                                                                                        \
    void didCreateTask(URLSession& session, URLSessionTask& task) override {                                 \
        if (next_) next_->didCreateTask(session, task);                                                      \
    }                                                                                                        \
    void didSendBodyData(URLSession& session, URLSessionTask& task, std::int64_t bytesSent,                  \
                         std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend) override {      \
        if (next_) next_->didSendBodyData(session, task, bytesSent, totalBytesSent, totalBytesExpectedToSend); \
    }

// Gathers a whole body in memory for one awaiting caller. The response is noted first, chunks are
// appended as they come, and completion turns the two into a single result or error through the
// handoff.
class CollectingDelegate final : public URLSessionDataDelegate, ForwardingDelegate {
public:
    CollectingDelegate(std::shared_ptr<URLSessionTaskDelegate> next, const URLSession::DataOptions& options)
        : ForwardingDelegate(std::move(next)), options_(options) {}
    NVK_FORWARD_TASK_MESSAGES

    void didReceiveResponse(URLSession&, URLSessionDataTask& task, const std::shared_ptr<const URLResponse>& response,
                            ResponseCompletionHandler completionHandler) override {
        response_ = response;
        // The declared length only sizes the first buffer: the body is held
        // to its bound by what arrives, never by what the answer says.
        const auto declared = response->expectedContentLength();
        // A length of -1 (unknown) or 0 reserves nothing. Otherwise the smallest of three bounds
        // wins: a declared 5 MiB under a limit of 20 MiB reserves 1 MiB, and a declared 300 bytes
        // reserves 300. The buffer grows by itself beyond that.
        if (declared > 0 && !options_.discardBody) {
            keep(task, [&] {
                data_.reserve(std::min({static_cast<std::uint64_t>(declared),
                                        static_cast<std::uint64_t>(options_.maxBodyBytes), kMostReservedAhead}));
            });
        }
        completionHandler(ResponseDisposition::allow);
    }

    void didReceiveData(URLSession&, URLSessionDataTask& task, BodyChunk data) override {
        keep(task, [&] { data_.insert(data_.end(), data.begin(), data.end()); });
    }

    // The caller's delegate is told before the handoff is settled, so it has heard of the
    // completion by the time the awaiting code goes on. An error wins even when a response and
    // part of the body have arrived; the partial body is then not returned.
    void didCompleteWithError(URLSession& session, URLSessionTask& task, const ErrorPtr& error) override {
        forwardCompletion(session, task, error);
        if (error) {
            handoff.deliver(Result<URLSession::DataResult>::failure(error));
        } else if (!response_) {
            handoff.deliver(Result<URLSession::DataResult>::failure(noResponseError(task)));
        } else {
            // Body and response are moved out, which is fine because completion is the last
            // callback and nothing here reads them afterwards.
            handoff.deliver(Result<URLSession::DataResult>::success({std::move(data_), std::move(response_)}));
        }
    }

    Handoff<URLSession::DataResult> handoff;

private:
    static constexpr std::uint64_t kMostReservedAhead = std::uint64_t{1} << 20;

    // Runs an allocation for the body; when memory runs out the load fails
    // with what it kept let go, rather than the process.
    template <class Allocation>
    void keep(URLSessionDataTask& task, Allocation allocation) {
        // Chunks already queued may still arrive after the failure; they are ignored, so the body
        // does not start growing again.
        if (outOfMemory_) return;
        try {
            allocation();
        } catch (const std::bad_alloc&) {
            outOfMemory_ = true;
            // The size is read before the buffer is let go, as the error reports it. Swapping with
            // an empty vector gives the memory back at once, whereas clear() would keep the
            // capacity.
            const std::size_t kept = data_.size();
            std::vector<std::uint8_t>().swap(data_);
            detail::TaskAccess::fail(task.shared_from_this(),
                                     detail::bodyOutOfMemoryError(kept, task.originalRequest().url.absoluteString()));
        }
    }

    const URLSession::DataOptions options_;
    // Delegate queue only.
    std::shared_ptr<const URLResponse> response_;
    std::vector<std::uint8_t> data_;
    bool outOfMemory_ = false;
};

// Hands the caller its result as soon as the response arrives and then feeds the body through a
// stream. Until the response, stream_ holds the consumer's end; after it, the caller owns that end
// and producer_ is what remains here. ReadGatedDelegate is a public base so that the gate can be
// found by a cast from the task's delegate.
class StreamingDelegate final : public URLSessionDataDelegate, public detail::ReadGatedDelegate, ForwardingDelegate {
public:
    std::shared_ptr<detail::BodyReadGate> readGate() const override { return gate_; }
    NVK_FORWARD_TASK_MESSAGES

    StreamingDelegate(const std::shared_ptr<URLSessionDataTask>& task, std::shared_ptr<URLSessionTaskDelegate> next)
        : ForwardingDelegate(std::move(next)) {
        // The gate is made before the load starts and shared with the AsyncBytes handed out later,
        // so both sides work on the same object.
        gate_ = detail::makeBodyReadGate(task);
        auto made = URLSession::AsyncBytes::Chunks::makeStream();
        stream_.emplace(std::move(made.stream));
        producer_.emplace(std::move(made.continuation));
        // The consumer went away (dropped the bytes or its task was
        // cancelled): nobody reads the rest.
        producer_->setOnTermination([weak = std::weak_ptr<URLSessionDataTask>(task)](StreamTermination termination) {
            // A stream that simply finished needs no cancel; only a consumer that went away does.
            // The task is held weakly because it owns this delegate, which owns producer_ and its
            // handler: a strong reference would close the circle.
            if (!termination.isCancelled()) return;
            if (auto loading = weak.lock()) loading->cancel();
        });
    }

    void didReceiveResponse(URLSession&, URLSessionDataTask& task, const std::shared_ptr<const URLResponse>& response,
                            ResponseCompletionHandler completionHandler) override {
        // An engaged stream_ means the result has not been handed over yet, so a further response
        // cannot deliver twice. The result carries the task itself, which keeps the load reachable
        // while the caller reads the bytes.
        if (stream_) {
            auto self = std::static_pointer_cast<URLSessionDataTask>(task.shared_from_this());
            URLSession::BytesResult result{URLSession::AsyncBytes(std::move(*stream_), std::move(self), gate_), response};
            stream_.reset();
            // The result is delivered before the response is allowed, and chunks that follow wait
            // in the stream until the caller reads them.
            handoff.deliver(Result<URLSession::BytesResult>::success(std::move(result)));
        }
        completionHandler(ResponseDisposition::allow);
    }

    void didReceiveData(URLSession&, URLSessionDataTask&, BodyChunk data) override {
        producer_->yield(std::move(data));
    }

    void didCompleteWithError(URLSession& session, URLSessionTask& task, const ErrorPtr& error) override {
        forwardCompletion(session, task, error);
        // With the stream handed over, the caller already has its result, so the end of the load,
        // good or bad, reaches it through the stream. With stream_ still here no response came,
        // and the handoff itself must fail; a null error is replaced, because failure needs a
        // reason.
        if (!stream_) {
            producer_->finish(error);
        } else {
            handoff.deliver(Result<URLSession::BytesResult>::failure(error ? error : noResponseError(task)));
        }
    }

    Handoff<URLSession::BytesResult> handoff;

private:
    // The consumer side until it is handed over with the response.
    std::optional<URLSession::AsyncBytes::Chunks> stream_;
    std::optional<URLSession::AsyncBytes::Chunks::Continuation> producer_;
    std::shared_ptr<detail::BodyReadGate> gate_;
};

// Moves the finished file to a name that outlives the callback and reports it when the task
// completes. Finishing and completing are two callbacks: the first leaves either kept_ or
// keepError_ behind, and the second decides the outcome from them.
class DownloadingDelegate final : public URLSessionDownloadDelegate, ForwardingDelegate {
public:
    using ForwardingDelegate::ForwardingDelegate;
    NVK_FORWARD_TASK_MESSAGES

    void didWriteData(URLSession& session, URLSessionDownloadTask& task, std::int64_t bytesWritten,
                      std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) override {
        // The caller's delegate is typed as a plain task delegate, so progress goes to it just
        // when it is a download delegate too. The cast of a null pointer gives null, which covers
        // a caller without a delegate.
        if (auto* next = dynamic_cast<URLSessionDownloadDelegate*>(next_.get())) {
            next->didWriteData(session, task, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
        }
    }

    void didResumeAtOffset(URLSession& session, URLSessionDownloadTask& task, std::int64_t fileOffset,
                           std::int64_t expectedTotalBytes) override {
        if (auto* next = dynamic_cast<URLSessionDownloadDelegate*>(next_.get())) {
            next->didResumeAtOffset(session, task, fileOffset, expectedTotalBytes);
        }
    }

    void didFinishDownloadingTo(URLSession&, URLSessionDownloadTask&, const URL& location) override {
        // The session deletes its file after this returns: keep it under a
        // name of the caller's in the same folder.
        const std::filesystem::path from(location.path());
        std::string pattern = (from.parent_path() / "nvk-download-XXXXXX.tmp").string();
        // mkostemps replaces the six X in place and creates the file, so pattern holds the real
        // name afterwards. The 4 is the length of ".tmp", the suffix it must leave alone.
        const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
        if (fd < 0) {
            keepError_ = std::make_shared<URLError>(URLError::Code::cannotCreateFile);
            return;
        }
        ::close(fd);
        // The empty file just created reserves the name, and rename replaces it. Staying within
        // one folder keeps the move on one file system, where rename needs no copying.
        std::error_code error;
        std::filesystem::rename(from, pattern, error);
        if (error) {
            std::filesystem::remove(pattern, error);
            keepError_ = std::make_shared<URLError>(URLError::Code::cannotMoveFile);
            return;
        }
        kept_ = URL::fileURL(pattern);
    }

    void didCompleteWithError(URLSession& session, URLSessionTask& task, const ErrorPtr& error) override {
        forwardCompletion(session, task, error);
        using Outcome = Result<URLSession::DownloadResult>;
        // Success needs all four: no load error, no trouble keeping the file, a kept file and a
        // response. Anything else removes the file, since a failed call gives the caller no path
        // by which to delete it.
        if (!error && !keepError_ && kept_ && task.response()) {
            // A refused delivery means the caller already has another outcome and will not learn
            // this path, so the file is removed here.
            if (!handoff.deliver(Outcome::success({*kept_, task.response()}))) removeKept();
            return;
        }
        removeKept();
        handoff.deliver(Outcome::failure(error ? error : keepError_ ? keepError_ : noResponseError(task)));
    }

    Handoff<URLSession::DownloadResult> handoff;

private:
    // Emptying kept_ makes a second call harmless; an error from the removal is dropped, as the
    // outcome does not depend on it.
    void removeKept() {
        if (!kept_) return;
        std::error_code ignored;
        std::filesystem::remove(kept_->path(), ignored);
        kept_.reset();
    }

    // Delegate queue only.
    std::optional<URL> kept_;
    // Remembered until completion, because didFinishDownloadingTo has no way to return a failure.
    // A load error takes precedence over it.
    ErrorPtr keepError_;
};

#undef NVK_FORWARD_TASK_MESSAGES

// Starts the task with delegate and waits for its outcome; cancelling the
// waiting task cancels the load.
template <class T, class Delegate, class TaskType>
Async<T> run(std::shared_ptr<TaskType> task, std::shared_ptr<Delegate> delegate, const char* function) {
    // The delegate has to be in place before resume(), which queues the first callback. The task
    // keeps it alive until its completion callback has run and then lets it go.
    task->setDelegate(delegate);
    // The scope lives in this coroutine's frame, so cancellation stays hooked up for the whole
    // wait. It refers to the task weakly and does nothing once the task is gone.
    TaskCancellationHandlerScope onCancel([weak = std::weak_ptr<TaskType>(task)] {
        if (auto loading = weak.lock()) loading->cancel();
    });
    // The continuation is attached before the load starts, so that a running load finds its caller
    // waiting. The captures by reference hold because task and delegate are parameters kept in the
    // suspended coroutine's frame.
    auto start = [&](CheckedContinuation<T> continuation) {
        delegate->handoff.attach(std::move(continuation));
        // The caller is suspended from here on: the load starts on this
        // thread once its job returns, without waking another.
        ContinueOnThisThreadScope continueHere;
        task->resume();
    };
    co_return co_await withCheckedThrowingContinuation<T>(start, function);
}

Async<URLSession::DataResult> collect(std::shared_ptr<URLSessionDataTask> task,
                                      std::shared_ptr<URLSessionTaskDelegate> delegate,
                                      const URLSession::DataOptions& options, const char* function) {
    // CollectingDelegate allows each response anyway, so the engine need not wait for an answer
    // from the delegate queue. This and the options must be set before run() resumes the task.
    detail::TaskAccess::allowResponseInAdvance(*task);
    detail::TaskAccess::setDataOptions(*task, options);
    return run<URLSession::DataResult>(std::move(task), std::make_shared<CollectingDelegate>(std::move(delegate), options),
                                       function);
}

// The request as the cache keys it: with the Cookie field the load sends,
// the store's cookies included, so that one person's answer is never
// served to another's cookies.
URLRequest cacheKeyRequest(const URLRequest& request, const std::shared_ptr<HTTPCookieStorage>& cookies) {
    URLRequest keyed = request;
    // A Cookie field set on the request itself is kept as it is; the store is consulted just when
    // there is none.
    if (cookies && !request.value("Cookie")) {
        keyed.setValue(HTTPCookieStorage::cookieHeader(cookies->cookies(request.url, std::chrono::system_clock::now())),
                       "Cookie");
    }
    return keyed;
}

// A fresh kept answer without a load; otherwise the load, kept when it may
// be. A kept answer is held to this caller's options as a load would be.
Async<URLSession::DataResult> collectThroughCache(std::shared_ptr<URLCache> cache, std::shared_ptr<HTTPCookieStorage> cookies,
                                                  std::shared_ptr<URLSessionDataTask> task,
                                                  std::shared_ptr<URLSessionTaskDelegate> delegate,
                                                  URLSession::DataOptions options, const char* function) {
    // Keyed by the cookies as they are when the load starts: its answer may
    // set others.
    const URLRequest request = cacheKeyRequest(task->originalRequest(), cookies);
    // On a hit the task made for this call is never resumed and is simply dropped, so neither the
    // engine nor the caller's delegate hears of it.
    if (auto hit = cache->cachedResponse(request)) {
        if (options.discardBody) co_return URLSession::DataResult{{}, std::move(hit->response)};
        // The bound is inclusive: with maxBodyBytes of 1000 a kept body of 1000 bytes is returned
        // and one of 1001 ends in the too-large error.
        if (hit->data.size() <= options.maxBodyBytes) {
            co_return URLSession::DataResult{std::move(hit->data), std::move(hit->response)};
        }
        detail::bodyTooLargeError(options.maxBodyBytes, request.url.absoluteString())->raise();
    }
    // A failed load throws out of this co_await, so nothing below runs and no error is ever
    // stored.
    auto result = co_await collect(std::move(task), std::move(delegate), options, function);
    // A dropped body is not the answer's.
    if (!options.discardBody && result.response && cache->mayStore(*result.response, request)) {
        // The body is copied into the cache, not moved, because the same result goes back to the
        // caller afterwards.
        cache->storeCachedResponse({result.response, result.data}, request);
    }
    co_return result;
}

}  // namespace

Async<URLSession::DataResult> URLSession::data(URLRequest request, std::shared_ptr<URLSessionTaskDelegate> delegate) {
    return data(std::move(request), DataOptions{}, std::move(delegate));
}

Async<URLSession::DataResult> URLSession::data(URLRequest request, DataOptions options,
                                               std::shared_ptr<URLSessionTaskDelegate> delegate) {
    // A configured cache sends the call through the lookup first; without one the load starts
    // directly. The string is the name passed along with the continuation, which is why each
    // public form gives its own.
    if (configuration_.urlCache) {
        return collectThroughCache(configuration_.urlCache, configuration_.httpCookieStorage, dataTask(std::move(request)),
                                   std::move(delegate), options, "data(for:delegate:)");
    }
    return collect(dataTask(std::move(request)), std::move(delegate), options, "data(for:delegate:)");
}

Async<URLSession::DataResult> URLSession::data(const URL& url) {
    if (configuration_.urlCache) {
        return collectThroughCache(configuration_.urlCache, configuration_.httpCookieStorage, dataTask(url), nullptr,
                                   DataOptions{}, "data(from:delegate:)");
    }
    return collect(dataTask(url), nullptr, DataOptions{}, "data(from:delegate:)");
}

Async<URLSession::DataResult> URLSession::upload(URLRequest request, std::vector<std::uint8_t> body,
                                                 std::shared_ptr<URLSessionTaskDelegate> delegate) {
    return upload(std::move(request), std::move(body), DataOptions{}, std::move(delegate));
}

// Uploads go straight to collect(), even when the session has a cache: nothing is looked up and
// the answer is not stored.
Async<URLSession::DataResult> URLSession::upload(URLRequest request, std::vector<std::uint8_t> body, DataOptions options,
                                                 std::shared_ptr<URLSessionTaskDelegate> delegate) {
    return collect(uploadTask(std::move(request), std::move(body)), std::move(delegate), options,
                   "upload(for:from:delegate:)");
}

Async<URLSession::DataResult> URLSession::upload(URLRequest request, const URL& fileURL,
                                                 std::shared_ptr<URLSessionTaskDelegate> delegate) {
    return collect(uploadTask(std::move(request), fileURL), std::move(delegate), DataOptions{},
                   "upload(for:fromFile:delegate:)");
}

Async<URLSession::BytesResult> URLSession::bytes(URLRequest request, std::shared_ptr<URLSessionTaskDelegate> delegate) {
    // The task comes first because the delegate needs it to build the read gate and to cancel the
    // load when the consumer goes away. The cache is not consulted here.
    auto task = dataTask(std::move(request));
    auto streaming = std::make_shared<StreamingDelegate>(task, std::move(delegate));
    return run<BytesResult>(std::move(task), std::move(streaming), "bytes(for:delegate:)");
}

Async<URLSession::BytesResult> URLSession::bytes(const URL& url) { return bytes(URLRequest(url)); }

Async<URLSession::DownloadResult> URLSession::download(URLRequest request,
                                                       std::shared_ptr<URLSessionTaskDelegate> delegate) {
    return run<DownloadResult>(downloadTask(std::move(request)),
                               std::make_shared<DownloadingDelegate>(std::move(delegate)), "download(for:delegate:)");
}

}  // namespace nvk
