#pragma once
// The delegate interfaces of the URL session. Every callback runs on the
// session's delegate queue (the executor given when the session was made),
// one at a time and, per task, in the order: progress reports, then (for
// a download that finished) didFinishDownloadingTo, then exactly one
// didCompleteWithError.
//
// A task's own delegate (URLSessionTask::setDelegate) receives its
// callbacks; without one they go to the session's delegate. Download
// callbacks reach only delegates that derive from URLSessionDownloadDelegate.

#include "nvk/Error.h"
#include "nvk/URL.h"

#include <cstdint>

namespace nvk {

class URLSession;
class URLSessionTask;
class URLSessionDownloadTask;

class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate();
};

class URLSessionTaskDelegate : public URLSessionDelegate {
public:
    // The task's one completion: error is null on success, else a URLError
    // (cancellation is URLError::Code::cancelled). An HTTP error status is
    // not a failure here: it is a completed load whose response carries the
    // status (see URLSessionTask::response() and URLError::fromResponse()).
    virtual void didCompleteWithError(URLSession& session, URLSessionTask& task, const ErrorPtr& error);
};

class URLSessionDownloadDelegate : public URLSessionTaskDelegate {
public:
    // Body bytes were written to the download file: bytesWritten since the
    // last report, totalBytesWritten so far, and totalBytesExpectedToWrite,
    // which is -1 when the server announced no length.
    virtual void didWriteData(URLSession& session, URLSessionDownloadTask& task, std::int64_t bytesWritten,
                              std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite);

    // The whole body is in the file at location. The session deletes that
    // file as soon as this returns: move or open it before returning. The
    // response (task.response()) tells whether the server succeeded.
    virtual void didFinishDownloadingTo(URLSession& session, URLSessionDownloadTask& task, const URL& location) = 0;
};

}  // namespace nvk
