#pragma once
// One load of a URL session. Made suspended by the session; resume()
// starts it and cancel() stops it; both may be called from any thread, and
// repeated or late calls do nothing. A running task keeps its session
// alive, and the session keeps the running task alive.
//
// The task holds its own delegate (setDelegate) strongly until it has
// delivered its completion, then lets it go, so a delegate that owns its
// task forms a cycle only while the task runs.
//
// The accessors are thread-safe snapshots.

#include "nvk/Error.h"
#include "nvk/URLRequest.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSession.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace nvk {

class URLProtocol;
class URLProtocolClient;

class URLSessionTaskDelegate;

namespace detail {
struct TaskAccess;
class PartialFileClaim;
}

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
public:
    enum class State { running, suspended, canceling, completed };

    virtual ~URLSessionTask();
    URLSessionTask(const URLSessionTask&) = delete;
    URLSessionTask& operator=(const URLSessionTask&) = delete;

    // Unique within the session.
    std::uint64_t taskIdentifier() const noexcept { return identifier_; }
    const URLRequest& originalRequest() const noexcept { return request_; }

    void resume();
    // Stops the load; the completion then carries URLError::Code::cancelled
    // unless the task had already completed.
    void cancel();

    State state() const;
    // The final response once its header has arrived (for a download: at
    // the latest when didFinishDownloadingTo runs); null before.
    std::shared_ptr<const URLResponse> response() const;
    // The completion's error, once completed.
    ErrorPtr error() const;
    std::int64_t countOfBytesReceived() const;
    // -1 while unknown.
    std::int64_t countOfBytesExpectedToReceive() const;
    // Request body bytes sent on the current request, and the body's length
    // (0 without a body).
    std::int64_t countOfBytesSent() const;
    std::int64_t countOfBytesExpectedToSend() const;

    // Set before resume(); later changes may miss callbacks.
    void setDelegate(std::shared_ptr<URLSessionTaskDelegate> delegate);
    std::shared_ptr<URLSessionTaskDelegate> delegate() const;

protected:
    URLSessionTask(std::shared_ptr<URLSession> session, std::uint64_t identifier, URLRequest request);

private:
    friend struct detail::TaskAccess;

    const std::uint64_t identifier_;
    const URLRequest request_;

    mutable std::mutex mutex_;
    State state_ = State::suspended;
    // The outcome (success, failure or cancellation) has been decided.
    bool done_ = false;
    // When resume() started the load.
    std::chrono::steady_clock::time_point startedAt_{};
    // What a cancel completes with when the session stopped the load for a
    // reason of its own (a body over its bound, a deadline); none: cancelled.
    ErrorPtr cancelReason_;
    // Held from creation until the completion is handed to the delegate queue.
    std::shared_ptr<URLSession> session_;
    std::shared_ptr<URLSessionTaskDelegate> delegate_;
    std::shared_ptr<const URLResponse> response_;
    ErrorPtr error_;
    std::int64_t received_ = 0;
    std::int64_t expected_ = -1;
    // Progress not yet handed to the delegate (reports are coalesced while
    // one is queued).
    std::int64_t unreportedBytes_ = 0;
    bool progressQueued_ = false;
    // The same for the request body.
    std::int64_t sent_ = 0;
    std::int64_t expectedToSend_ = 0;
    std::int64_t unreportedSent_ = 0;
    bool sendReportQueued_ = false;
    // didCreateTask has been queued.
    bool creationAnnounced_ = false;
    // The handler loading the task in place of the network, and the client
    // that feeds the task from it; held until the task completes.
    std::shared_ptr<URLProtocol> protocol_;
    std::shared_ptr<URLProtocolClient> protocolClient_;
    // The handler is being started: a stop now waits (stopPending_) and is
    // passed on once startLoading has returned, so none is lost.
    bool protocolStarting_ = false;
    bool protocolStopPending_ = false;
};

// Hands the body to URLSessionDataDelegate piece by piece, in memory; the
// request's httpBody, if any, is sent.
class URLSessionDataTask : public URLSessionTask {
public:
    URLSessionDataTask(std::shared_ptr<URLSession> session, std::uint64_t identifier, URLRequest request)
        : URLSessionTask(std::move(session), identifier, std::move(request)) {}

private:
    friend struct detail::TaskAccess;
    // Set before the task starts by the awaitable forms, whose delegate
    // allows every response: the body then flows without waiting for the
    // answer (which may still cancel).
    bool responseAllowedInAdvance_ = false;
    // Set before the task starts by the awaitable forms that collect the
    // body: what it may keep and how long it may take. None for a task
    // whose delegate takes the body.
    std::optional<URLSession::DataOptions> dataOptions_;
};

// A data task that sends a body of its own, from memory or from a file
// (opened when the task starts; read as it is sent), in place of the
// request's httpBody, with the request's method as given.
class URLSessionUploadTask final : public URLSessionDataTask {
public:
    using Body = std::variant<std::vector<std::uint8_t>, std::filesystem::path>;

    URLSessionUploadTask(std::shared_ptr<URLSession> session, std::uint64_t identifier, URLRequest request, Body body)
        : URLSessionDataTask(std::move(session), identifier, std::move(request)), body_(std::move(body)) {}

    const Body& uploadBody() const noexcept { return body_; }

private:
    const Body body_;
};

// Loads the body of its URL into a temporary file (never into memory) and
// reports it through URLSessionDownloadDelegate.
class URLSessionDownloadTask final : public URLSessionTask {
public:
    URLSessionDownloadTask(std::shared_ptr<URLSession> session, std::uint64_t identifier, URLRequest request)
        : URLSessionTask(std::move(session), identifier, std::move(request)) {}

    using ResumeDataHandler = std::function<void(std::vector<std::uint8_t> resumeData)>;
    // Cancels like cancel() and keeps what has arrived so that
    // URLSession::downloadTask(resumeData) can go on from there. The handler
    // runs once, on the delegate queue before the completion, with the
    // resume data, or with none when the load cannot go on later: it had
    // not started or received no body yet, or the server's answer named no
    // validator (ETag or Last-Modified) that would tell a changed file from
    // the one begun. For a task that had already ended it runs at once, on
    // the calling thread, with none. The resume data keeps a partial file
    // in the temporary folder (readable by this user only) until the first
    // task made from it ends, or until the session goes; only this session
    // can go on from it.
    void cancelByProducingResumeData(ResumeDataHandler handler);

    // The most bytes the downloaded file may hold (none: no bound). An
    // answer that states a longer body is refused at its head, and one that
    // runs past the bound is stopped where its bytes arrive; either fails
    // with URLError::Code::dataLengthExceedsMaximum and its partial file is
    // removed. Set before resume().
    void setMaxFileBytes(std::optional<std::uint64_t> bytes) { maxFileBytes_ = bytes; }
    std::optional<std::uint64_t> maxFileBytes() const { return maxFileBytes_; }

private:
    friend struct detail::TaskAccess;
    std::optional<std::uint64_t> maxFileBytes_;
    // Where a task made from resume data goes on: its hold on the partial
    // file (none when another task took the file first) and that file's
    // length when it stopped (0 for other tasks).
    std::shared_ptr<detail::PartialFileClaim> resumeClaim_;
    std::int64_t resumeOffset_ = 0;
    // Set by cancelByProducingResumeData; guarded by the task's lock.
    ResumeDataHandler resumeDataHandler_;
};

}  // namespace nvk
