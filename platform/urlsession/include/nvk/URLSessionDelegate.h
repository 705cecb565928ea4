#pragma once
// The delegate interfaces of the URL session. Every callback runs on the
// session's delegate queue (the executor given when the session was made),
// one at a time and, per task, in the order: progress reports, then (for
// a download that finished) didFinishDownloadingTo, then exactly one
// didCompleteWithError. A data task gives at most one didReceiveResponse,
// then (once it is allowed) each didReceiveData, then the completion.
//
// A task's own delegate (URLSessionTask::setDelegate) receives its
// callbacks; without one they go to the session's delegate. Download
// callbacks reach only delegates that derive from URLSessionDownloadDelegate,
// data callbacks only those that derive from URLSessionDataDelegate.
//
// Two callbacks come at other times:
// - didReceiveChallenge runs on the session's own thread, in the middle of
//   a TLS handshake, once per new connection and only after OpenSSL has
//   verified the chain, dates and host; the handshake waits for its answer,
//   so it must answer at once and never wait for the delegate queue. One
//   that throws (as didReceiveSessionChallenge may too) refuses the server:
//   the exception is reported (reportEscapedException) and the task fails
//   with unknown, saying so.
// - didFinishCollectingMetrics comes on the delegate queue just before
//   didCompleteWithError, for every task that started loading.

#include "nvk/BodyChunk.h"
#include "nvk/Error.h"
#include "nvk/URL.h"
#include "nvk/URLAuthenticationChallenge.h"
#include "nvk/URLSessionTaskMetrics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace nvk {

class URLSession;
class URLSessionTask;
class URLSessionDataTask;
class URLSessionDownloadTask;
class URLResponse;

class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate();

    // A server-trust challenge of any task of the session, asked before the
    // task's own delegate (see didReceiveChallenge): a refusal here refuses
    // the server whatever the task's delegate would answer, so a session can
    // hold a policy that no task delegate loosens. The default accepts.
    virtual AuthChallengeAnswer didReceiveSessionChallenge(URLSession& session,
                                                           const URLAuthenticationChallenge& challenge);
};

class URLSessionTaskDelegate : public URLSessionDelegate {
public:
    // Once per task, before any other of its callbacks: when it is first
    // resumed (or cancelled without having run), so that a delegate set on
    // the task after it was made hears it too.
    virtual void didCreateTask(URLSession& session, URLSessionTask& task);

    // Request body bytes went out: bytesSent since the last report,
    // totalBytesSent so far on the current request (a redirect that sends
    // the body again starts over) and totalBytesExpectedToSend, the body's
    // length. Reports coalesce under load; the last one of a request that
    // sent its whole body has totalBytesSent equal to the length.
    virtual void didSendBodyData(URLSession& session, URLSessionTask& task, std::int64_t bytesSent,
                                 std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend);

    // The task's one completion: error is null on success, else a URLError
    // (cancellation is URLError::Code::cancelled). An HTTP error status is
    // not a failure here: it is a completed load whose response carries the
    // status (see URLSessionTask::response() and URLError::fromResponse()).
    virtual void didCompleteWithError(URLSession& session, URLSessionTask& task, const ErrorPtr& error);

    // A server-trust challenge of the task's connection (see above). The
    // default answers performDefaultHandling: the verified server is used.
    virtual AuthChallengeAnswer didReceiveChallenge(URLSession& session, URLSessionTask& task,
                                                    const URLAuthenticationChallenge& challenge);

    virtual void didFinishCollectingMetrics(URLSession& session, URLSessionTask& task,
                                            const URLSessionTaskMetrics& metrics);
};

class URLSessionDownloadDelegate : public URLSessionTaskDelegate {
public:
    // Body bytes were written to the download file: bytesWritten since the
    // last report, totalBytesWritten so far, and totalBytesExpectedToWrite,
    // which is -1 when the server announced no length.
    virtual void didWriteData(URLSession& session, URLSessionDownloadTask& task, std::int64_t bytesWritten,
                              std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite);

    // A task made from resume data got its answer: the file goes on from
    // fileOffset (0 when the server sent the whole body again), and
    // expectedTotalBytes is the whole file's length, -1 when unknown.
    // Comes before that task's first didWriteData.
    virtual void didResumeAtOffset(URLSession& session, URLSessionDownloadTask& task, std::int64_t fileOffset,
                                   std::int64_t expectedTotalBytes);

    // The whole body is in the file at location. The session deletes that
    // file as soon as this returns: move or open it before returning. The
    // response (task.response()) tells whether the server succeeded.
    virtual void didFinishDownloadingTo(URLSession& session, URLSessionDownloadTask& task, const URL& location) = 0;
};

class URLSessionDataDelegate : public URLSessionTaskDelegate {
public:
    // The platform's numbering; only cancel and allow exist here.
    enum class ResponseDisposition : int { cancel = 0, allow = 1 };
    using ResponseCompletionHandler = std::function<void(ResponseDisposition)>;

    // The final response's header has arrived. The body waits until
    // completionHandler is called, from any thread and at any time: allow
    // goes on loading, cancel cancels the task (its completion carries
    // cancelled). Only the first call counts; a handler dropped without a
    // call cancels the task. The default allows at once.
    virtual void didReceiveResponse(URLSession& session, URLSessionDataTask& task,
                                    const std::shared_ptr<const URLResponse>& response,
                                    ResponseCompletionHandler completionHandler);

    // The next piece of the body (never empty): what the session read from
    // the connection in one pass, mostly up to 64 KiB, so piece sizes vary with
    // the connection's pace. The delegate may keep it; its storage goes back
    // to the session when the last copy goes.
    virtual void didReceiveData(URLSession& session, URLSessionDataTask& task, BodyChunk data);
};

}  // namespace nvk
