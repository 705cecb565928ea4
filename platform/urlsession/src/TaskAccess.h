#pragma once
// The session engine's view of a task's internals. Every function takes
// the task's lock itself; none calls a delegate with it held.

#include "nvk/BodyChunk.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionTask.h"
#include "nvk/URLSessionTaskMetrics.h"
#include "nvk/detail/BodyReadGate.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace nvk::detail {

class SessionEngine;
class BodyReadGate;

// While one lives on a thread, the delegate-queue jobs that thread queues
// through TaskAccess are gathered and handed over when it ends, each run of
// jobs for one queue as one job in the same order. One pass of the engine
// (response, body, metrics, completion of a short load) then wakes the
// delegate queue once instead of once a callback. Not nested.
class DelegateJobBatch {
public:
    DelegateJobBatch() noexcept;
    ~DelegateJobBatch();
    DelegateJobBatch(const DelegateJobBatch&) = delete;
    DelegateJobBatch& operator=(const DelegateJobBatch&) = delete;

    // Queues job on queue, or keeps it for the batch open on this thread.
    static void enqueue(const std::shared_ptr<Executor>& queue, Executor::Job job);

private:
    void flush();

    std::vector<std::pair<std::shared_ptr<Executor>, Executor::Job>> jobs_;
    DelegateJobBatch* previous_;
};

struct TaskAccess {
    static SessionEngine& engine(URLSession& session) { return *session.engine_; }

    // Decides the task's outcome once. A transfer that ended claims it only
    // when no cancel() came first; a cancel claims it unless decided.
    static bool claimOutcome(URLSessionTask& task, bool forCancel);

    // The task's session while it runs; null once it completed.
    static std::shared_ptr<URLSession> session(URLSessionTask& task);

    // Queues didFinishCollectingMetrics (before the completion queued after it).
    static void deliverMetrics(const std::shared_ptr<URLSessionTask>& task, URLSessionTaskMetrics metrics);

    static void setResponse(URLSessionTask& task, std::shared_ptr<const URLResponse> response);

    // Counts body bytes and, unless a report is already queued, queues one
    // on the delegate queue; a queued report carries the totals current when
    // it runs, so reports coalesce under load but the last one is exact.
    static void noteProgress(const std::shared_ptr<URLSessionTask>& task, std::int64_t bytes, std::int64_t expected);

    // Queues didCreateTask, the first time only.
    static void announceCreation(const std::shared_ptr<URLSessionTask>& task);

    // Records that totalSent body bytes of expected went out on the current
    // request and, unless one is queued, queues a didSendBodyData report
    // (coalesced like noteProgress).
    static void noteBodySent(const std::shared_ptr<URLSessionTask>& task, std::int64_t totalSent,
                             std::int64_t expected);

    static void setBodyLength(URLSessionTask& task, std::int64_t length) {
        std::lock_guard lock(task.mutex_);
        task.expectedToSend_ = length;
    }

    // Keeps cancelByProducingResumeData's handler for the cancellation;
    // false (the handler untouched) when the task has completed.
    static bool keepResumeDataHandler(URLSessionDownloadTask& task, URLSessionDownloadTask::ResumeDataHandler& handler);

    // A task made from resume data: its hold on the partial file (none when
    // another task took it) and the file's length.
    static void setResumePoint(URLSessionDownloadTask& task, std::shared_ptr<PartialFileClaim> claim,
                               std::int64_t offset);
    static std::pair<std::shared_ptr<PartialFileClaim>, std::int64_t> resumePoint(const URLSessionDownloadTask& task);
    // Whether cancelByProducingResumeData asked for resume data.
    static bool wantsResumeData(URLSessionDownloadTask& task);
    // Queues the resume-data handler, if any, with data (none: empty).
    static void deliverResumeData(const std::shared_ptr<URLSessionDownloadTask>& task, std::vector<std::uint8_t> data);
    // Counts offset as received and queues didResumeAtOffset.
    static void deliverResumed(const std::shared_ptr<URLSessionDownloadTask>& task, std::int64_t offset,
                               std::int64_t expectedTotal);

    // Queues didReceiveResponse for a data task. An allowed load goes on:
    // the engine resumes its body, or, when it has already finished without
    // a body (loadFinished), the task completes. A cancel disposition
    // cancels the task.
    // A response allowed in advance is only announced: the load has gone
    // on already.
    static void deliverResponse(const std::shared_ptr<URLSessionDataTask>& task,
                                std::shared_ptr<const URLResponse> response, bool loadFinished,
                                bool allowedInAdvance = false);

    // Before the task starts: its delegate allows every response.
    static void allowResponseInAdvance(URLSessionDataTask& task) { task.responseAllowedInAdvance_ = true; }
    static bool isResponseAllowedInAdvance(const URLSessionDataTask& task) { return task.responseAllowedInAdvance_; }

    // The options of an awaitable load that collects the body, set before
    // it starts; none for delegate-driven tasks.
    static void setDataOptions(URLSessionDataTask& task, const URLSession::DataOptions& options) {
        task.dataOptions_ = options;
    }
    static const std::optional<URLSession::DataOptions>& dataOptions(const URLSessionDataTask& task) {
        return task.dataOptions_;
    }
    // When the task's own whole-request deadline passes: its start plus its
    // options' deadline. None without one, and before the task started.
    static std::optional<std::chrono::steady_clock::time_point> deadline(const URLSessionTask& task);

    // Stops the task as cancel() does, but it completes with error.
    static void fail(const std::shared_ptr<URLSessionTask>& task, ErrorPtr error);
    // cancel() (no reason) and fail(): only the first stop of a running or
    // suspended task counts. A protocol handler hears it through stopLoading,
    // never before its startLoading has returned.
    static void stop(const std::shared_ptr<URLSessionTask>& task, ErrorPtr reason);
    // What a stopped task completes with: fail()'s error, else cancelled.
    static ErrorPtr cancellationError(const URLSessionTask& task);

    // Counts body bytes read and dropped for a load that discards its body.
    static void noteDiscarded(URLSessionDataTask& task, std::size_t bytes);

    // What bounds the task's unread body: its delegate's gate when the
    // delegate keeps one (the bytes form's), else null.
    static std::shared_ptr<BodyReadGate> readGate(const URLSessionDataTask& task);

    // Counts the bytes and queues didReceiveData.
    static void deliverData(const std::shared_ptr<URLSessionDataTask>& task, BodyChunk data);

    // Queues didFinishDownloadingTo for file, which is deleted after it.
    static void deliverFinish(const std::shared_ptr<URLSessionDownloadTask>& task, std::filesystem::path file);

    // Queues the one completion (after claimOutcome) and lets go of the
    // session and of a protocol handler; the task's delegate is released
    // once it has run.
    static void complete(const std::shared_ptr<URLSessionTask>& task, ErrorPtr error);

    // Starts a data task's load on the first of its session's protocol
    // classes that takes its request (ProtocolLoad.cpp); false when none
    // does, and for upload and download tasks.
    static bool startProtocolLoad(const std::shared_ptr<URLSessionTask>& task, URLSession& session);
};

}  // namespace nvk::detail
