#pragma once
// The URL session: loads URLs over HTTP(S) on libcurl. Each session runs
// one thread of its own that drives all of its transfers; delegate
// callbacks are delivered on the session's delegate queue, an executor the
// caller chooses (by default a serial executor of the session's own).
// Give it a serial executor: callbacks of one task must not overlap.
//
// TLS verification is always on (see URLSessionConfiguration). Redirects
// are followed (at most 16); a redirect may not leave HTTPS once on it.
//
// Failures are URLErrors ("NSURLErrorDomain") with the failing URL in the
// user info and libcurl's code as the underlying error: cancelled (-999),
// timedOut (-1001), cannotFindHost (-1003, a name that does not resolve),
// cannotConnectToHost (-1004, refused or unreachable),
// networkConnectionLost (-1005, the connection broke mid-response),
// notConnectedToInternet (-1009, resolve or connect failures while the
// machine has no default route), secureConnectionFailed (-1200) and
// serverCertificateUntrusted (-1202); the full table is in
// src/CurlErrorMapping.cpp, anything else is unknown (-1).
//
// Besides delegate-driven tasks there are awaitable forms: data() and
// upload() give the whole body with the response once the load completes;
// bytes() gives the response as soon as its header is in, with the body as
// an asynchronous byte sequence (nvk/URLSessionAsyncBytes.h). Cancelling the
// awaiting task cancels the load, and the await throws the URLError
// cancelled (-999); an HTTP error status is a response, not a failure.
// data() and upload() keep at most DataOptions::maxBodyBytes of a body
// (64 MiB unless the caller says otherwise) and fail with
// dataLengthExceedsMaximum (-1103) past it; a length the answer declares
// only sizes the first buffer, within 1 MiB. Every load holds the head of
// its answer to URLSessionConfiguration::maxResponseHeadBytes (256 KiB by
// default; trailer lines count and are dropped) and fails with
// dataLengthExceedsMaximum past it.
//
// Sessions are made with shared() or make() and owned by std::shared_ptr.
// Every method may be called from any thread. The session lives while any
// of its tasks is alive and not completed; its thread stops when the last
// reference goes.

#include "nvk/Async.h"
#include "nvk/Executor.h"
#include "nvk/URL.h"
#include "nvk/URLRequest.h"
#include "nvk/URLSessionConfiguration.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace nvk {

class URLResponse;
class URLSessionDelegate;
class URLSessionTaskDelegate;
class URLSessionDataTask;
class URLSessionDownloadTask;
class URLSessionUploadTask;

namespace detail {
class SessionEngine;
struct TaskAccess;
}

class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    // The process-wide session: the default configuration, no session
    // delegate, a serial delegate queue of its own. Made on first use and
    // never destroyed.
    static std::shared_ptr<URLSession> shared();

    // The session delegate is held strongly for the session's lifetime.
    static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration,
                                            std::shared_ptr<URLSessionDelegate> delegate = nullptr,
                                            ExecutorRef delegateQueue = {});
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    const URLSessionConfiguration& configuration() const noexcept { return configuration_; }
    const std::shared_ptr<URLSessionDelegate>& delegate() const noexcept { return delegate_; }
    const std::shared_ptr<Executor>& delegateQueue() const noexcept { return delegateQueue_; }

    // A suspended GET download task.
    std::shared_ptr<URLSessionDownloadTask> downloadTask(const URL& url);
    std::shared_ptr<URLSessionDownloadTask> downloadTask(URLRequest request);
    // A suspended download task that goes on where a cancelled one stopped
    // (URLSessionDownloadTask::cancelByProducingResumeData): it asks for the
    // rest of the file on condition that it did not change, and tells its
    // delegate where it went on (didResumeAtOffset). Null when the resume
    // data is not this session's (malformed, too large, naming a partial
    // file this session did not keep, or one gone, replaced or shorter than
    // it was). The first task made from it takes the partial file; a second
    // one fails once resumed, with URLError::Code::cannotOpenFile.
    std::shared_ptr<URLSessionDownloadTask> downloadTask(const std::vector<std::uint8_t>& resumeData);

    // Suspended data tasks: the body goes to URLSessionDataDelegate.
    std::shared_ptr<URLSessionDataTask> dataTask(const URL& url);
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request);
    // Suspended upload tasks, sending body or the file at fileURL.
    std::shared_ptr<URLSessionUploadTask> uploadTask(URLRequest request, std::vector<std::uint8_t> body);
    std::shared_ptr<URLSessionUploadTask> uploadTask(URLRequest request, const URL& fileURL);

    struct DataResult {
        std::vector<std::uint8_t> data;
        std::shared_ptr<const URLResponse> response;
    };
    // Defined in nvk/URLSessionAsyncBytes.h.
    class AsyncBytes;
    struct BytesResult;

    struct DownloadResult {
        // A file of the caller's, which it moves or deletes.
        URL location;
        std::shared_ptr<const URLResponse> response;
    };

    // What a data() or upload() load may cost its caller.
    struct DataOptions {
        static constexpr std::size_t defaultMaxBodyBytes = std::size_t{64} << 20;
        // Most body bytes kept; a longer body fails the task with
        // URLError::Code::dataLengthExceedsMaximum, checked as bytes arrive,
        // and at once when the declared length is already larger.
        std::size_t maxBodyBytes = defaultMaxBodyBytes;
        // Read the body and drop it: DataResult's data stays empty, no bound
        // applies, memory stays flat.
        bool discardBody = false;
        // Whole-request deadline from the moment the task starts (connect,
        // send, headers and body); past it the task fails with
        // URLError::Code::timedOut whatever the peer keeps sending. Unset:
        // the session's resource time-out (which also applies when shorter).
        std::optional<std::chrono::milliseconds> deadline{};
    };

    // Each makes its task at once and starts it when awaited. A delegate,
    // when given, hears the task's challenge, metrics and completion (and a
    // download's progress when it is a URLSessionDownloadDelegate), never
    // its response or body, which the awaiting caller gets. The forms
    // without DataOptions use the default ones.
    Async<DataResult> data(URLRequest request, std::shared_ptr<URLSessionTaskDelegate> delegate = nullptr);
    Async<DataResult> data(URLRequest request, DataOptions options,
                           std::shared_ptr<URLSessionTaskDelegate> delegate = nullptr);
    Async<DataResult> data(const URL& url);
    Async<DataResult> upload(URLRequest request, std::vector<std::uint8_t> body,
                             std::shared_ptr<URLSessionTaskDelegate> delegate = nullptr);
    Async<DataResult> upload(URLRequest request, std::vector<std::uint8_t> body, DataOptions options,
                             std::shared_ptr<URLSessionTaskDelegate> delegate = nullptr);
    Async<DataResult> upload(URLRequest request, const URL& fileURL,
                             std::shared_ptr<URLSessionTaskDelegate> delegate = nullptr);
    Async<BytesResult> bytes(URLRequest request, std::shared_ptr<URLSessionTaskDelegate> delegate = nullptr);
    Async<BytesResult> bytes(const URL& url);
    Async<DownloadResult> download(URLRequest request, std::shared_ptr<URLSessionTaskDelegate> delegate = nullptr);

private:
    struct Token {};

public:
    URLSession(Token, URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
               std::shared_ptr<Executor> delegateQueue);

private:
    friend struct detail::TaskAccess;

    URLSessionConfiguration configuration_;
    std::shared_ptr<URLSessionDelegate> delegate_;
    std::shared_ptr<Executor> delegateQueue_;
    std::shared_ptr<detail::SessionEngine> engine_;
};

}  // namespace nvk
