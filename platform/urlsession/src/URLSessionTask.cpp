/*
 * Keeps the state of one task and turns what happens to its load into callbacks on the session's
 * delegate queue. A task goes from suspended to running or canceling, and the completion job marks
 * it completed. Fields shared between threads are changed under the task's mutex, while callbacks
 * are queued after it is released, and done_ lets one party claim the outcome. complete() must
 * come last: it takes the session out of the task, and the deliveries that find no session queue
 * nothing. Jobs queued inside a DelegateJobBatch are held back and sent in order when it closes.
 */
#include "nvk/URLSessionTask.h"

#include "CurlErrorMapping.h"
#include "SessionEngine.h"
#include "TaskAccess.h"
#include "nvk/URLError.h"
#include "nvk/URLProtocol.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionDelegate.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <system_error>

namespace nvk {

URLSessionTask::URLSessionTask(std::shared_ptr<URLSession> session, std::uint64_t identifier, URLRequest request)
    : identifier_(identifier), request_(std::move(request)), session_(std::move(session)) {}

URLSessionTask::~URLSessionTask() = default;

void URLSessionTask::resume() {
    std::shared_ptr<URLSession> session;
    {
        std::lock_guard lock(mutex_);
        // A second resume, or one after a cancel, finds another state and does nothing, so a load
        // is started once at most.
        if (state_ != State::suspended || done_) return;
        state_ = State::running;
        startedAt_ = std::chrono::steady_clock::now();
        session = session_;
    }
    // Announced before either kind of load starts, so that didCreateTask is queued ahead of the
    // callbacks the load causes. If a protocol takes the load, the engine is not given the task.
    detail::TaskAccess::announceCreation(shared_from_this());
    if (detail::TaskAccess::startProtocolLoad(shared_from_this(), *session)) return;
    detail::TaskAccess::engine(*session).add(shared_from_this());
}

void URLSessionTask::cancel() { detail::TaskAccess::stop(shared_from_this(), nullptr); }

URLSessionTask::State URLSessionTask::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::shared_ptr<const URLResponse> URLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

ErrorPtr URLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::int64_t URLSessionTask::countOfBytesReceived() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::int64_t URLSessionTask::countOfBytesExpectedToReceive() const {
    std::lock_guard lock(mutex_);
    return expected_;
}

std::int64_t URLSessionTask::countOfBytesSent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::int64_t URLSessionTask::countOfBytesExpectedToSend() const {
    std::lock_guard lock(mutex_);
    return expectedToSend_;
}

void URLSessionDownloadTask::cancelByProducingResumeData(ResumeDataHandler handler) {
    // The handler must be stored before the cancel, or the stopping load would find nobody to give
    // resume data to. When the task has already given up its session the handler is refused and
    // still ours, so it is called here at once, on this thread, with empty data.
    if (!detail::TaskAccess::keepResumeDataHandler(*this, handler)) {
        if (handler) handler({});
        return;
    }
    cancel();
}

void URLSessionTask::setDelegate(std::shared_ptr<URLSessionTaskDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<URLSessionTaskDelegate> URLSessionTask::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

namespace detail {

namespace {

// The innermost open batch of this thread. Being thread-local, it needs no lock and does not catch
// jobs enqueued by other threads.
thread_local DelegateJobBatch* openBatch = nullptr;

}  // namespace

// Batches nest: the earlier one is remembered here and put back by the destructor, so they must be
// closed in reverse order on the thread that opened them, as scoped objects are.
DelegateJobBatch::DelegateJobBatch() noexcept : previous_(openBatch) { openBatch = this; }

DelegateJobBatch::~DelegateJobBatch() {
    // Closed before flushing. A job enqueued on this thread during the flush then goes to the
    // outer batch or its queue; added to jobs_, which flush has already taken, it would be lost.
    openBatch = previous_;
    flush();
}

void DelegateJobBatch::enqueue(const std::shared_ptr<Executor>& queue, Executor::Job job) {
    if (openBatch) {
        openBatch->jobs_.emplace_back(queue, std::move(job));
    } else {
        queue->enqueue(std::move(job));
    }
}

void DelegateJobBatch::flush() {
    // Joins neighbouring jobs for the same queue into one. For queues A, A, B, A that makes three
    // enqueues: the first two together, then B, then the last A. Jobs are not regrouped across a
    // different queue, so their order is kept.
    auto jobs = std::move(jobs_);
    for (std::size_t first = 0; first < jobs.size();) {
        std::size_t end = first + 1;
        while (end < jobs.size() && jobs[end].first == jobs[first].first) ++end;
        auto& queue = jobs[first].first;
        if (end == first + 1) {
            queue->enqueue(std::move(jobs[first].second));
        } else {
            std::vector<Executor::Job> run;
            run.reserve(end - first);
            for (std::size_t i = first; i < end; ++i) run.push_back(std::move(jobs[i].second));
            queue->enqueue([run = std::move(run)]() mutable {
                for (auto& job : run) {
                    job();
                    job = nullptr;  // what a job holds goes when it would have, before the next runs
                }
            });
        }
        first = end;
    }
}

namespace {

// The delegate a callback goes to: the task's own, else the session's.
template <class Delegate>
std::shared_ptr<Delegate> resolveDelegate(const std::shared_ptr<URLSessionTaskDelegate>& own, URLSession& session) {
    // A task's own delegate decides even if it is not of the wanted type: the result is then null
    // and the callback is dropped, rather than going to the session's delegate.
    if (own) return std::dynamic_pointer_cast<Delegate>(own);
    return std::dynamic_pointer_cast<Delegate>(session.delegate());
}

}  // namespace

// Exactly one caller gets true, and that one goes on to complete the task. Once a cancel has
// begun, an ordinary finish is refused although done_ is still false, so that the cancellation
// becomes the outcome; the cancelling side passes forCancel to get past that check.
bool TaskAccess::claimOutcome(URLSessionTask& task, bool forCancel) {
    std::lock_guard lock(task.mutex_);
    if (task.done_) return false;
    if (!forCancel && task.state_ == URLSessionTask::State::canceling) return false;
    task.done_ = true;
    return true;
}

std::optional<std::chrono::steady_clock::time_point> TaskAccess::deadline(const URLSessionTask& task) {
    const auto* data = dynamic_cast<const URLSessionDataTask*>(&task);
    if (!data || !data->dataOptions_ || !data->dataOptions_->deadline) return std::nullopt;
    std::lock_guard lock(task.mutex_);
    // The clock starts with resume(), so a suspended task has no deadline yet and startedAt_ is
    // not read.
    if (task.state_ == URLSessionTask::State::suspended) return std::nullopt;
    // Far beyond any real wait, and within the clock's range.
    const auto deadline = std::clamp(*data->dataOptions_->deadline, std::chrono::milliseconds(0),
                                     std::chrono::milliseconds(std::chrono::hours(24 * 365 * 100)));
    // Started at time t with a deadline of 500 ms this gives t + 500 ms. A negative deadline was
    // raised to zero, so it is due at the start.
    return task.startedAt_ + deadline;
}

void TaskAccess::fail(const std::shared_ptr<URLSessionTask>& task, ErrorPtr error) { stop(task, std::move(error)); }

// The common way to end a task early: cancel() comes here without a reason, fail() with one. The
// decision is made under the lock; the engine, the protocol and the callbacks are dealt with after
// it.
void TaskAccess::stop(const std::shared_ptr<URLSessionTask>& task, ErrorPtr reason) {
    std::shared_ptr<URLSession> session;
    std::shared_ptr<URLProtocol> protocol;
    bool neverStarted = false;
    {
        std::lock_guard lock(task->mutex_);
        // The first stop decides the reason: a cancel and a failure that
        // race end the task with whichever came first.
        if (task->done_ || task->state_ == URLSessionTask::State::canceling) return;
        neverStarted = task->state_ == URLSessionTask::State::suspended;
        task->state_ = URLSessionTask::State::canceling;
        task->cancelReason_ = std::move(reason);
        session = task->session_;
        // While a protocol's load is still being started it is not stopped from here; the flag
        // leaves a note that a stop is due.
        if (task->protocolStarting_) {
            task->protocolStopPending_ = true;
        } else {
            protocol = task->protocol_;
        }
        // No load exists that could claim the outcome, so it is claimed here, in the same locked
        // step that leaves the suspended state. A resume() racing with this finds canceling and
        // does not start anything.
        if (neverStarted) task->done_ = true;
    }
    if (neverStarted) {
        // A task that was never resumed has not been announced, so didCreateTask is queued first
        // and the delegate does not hear of the end of a task it was never told about.
        announceCreation(task);
        complete(task, cancellationError(*task));
    } else {
        // The engine reports the cancellation (it holds no transfer for a
        // protocol's load); whatever the handler says afterwards is dropped.
        engine(*session).cancel(task);
        if (protocol) protocol->stopLoading();
    }
}

// Gives the reason stop() was passed, or, for a plain cancel, the error that curl's
// aborted-by-callback code maps to. The lock is left before that error is built.
ErrorPtr TaskAccess::cancellationError(const URLSessionTask& task) {
    {
        std::lock_guard lock(task.mutex_);
        if (task.cancelReason_) return task.cancelReason_;
    }
    return makeURLErrorForCurlCode(CURLE_ABORTED_BY_CALLBACK, task.originalRequest().url.absoluteString(), nullptr);
}

// Counts the bytes of a dropped body, so that countOfBytesReceived includes them although no
// didReceiveData follows.
void TaskAccess::noteDiscarded(URLSessionDataTask& task, std::size_t bytes) {
    std::lock_guard lock(task.mutex_);
    task.received_ += static_cast<std::int64_t>(bytes);
}

std::shared_ptr<URLSession> TaskAccess::session(URLSessionTask& task) {
    std::lock_guard lock(task.mutex_);
    return task.session_;
}

void TaskAccess::deliverMetrics(const std::shared_ptr<URLSessionTask>& task, URLSessionTaskMetrics metrics) {
    auto session = TaskAccess::session(*task);
    if (!session) return;
    DelegateJobBatch::enqueue(session->delegateQueue(), [session, task, metrics = std::move(metrics)] {
        if (auto delegate = resolveDelegate<URLSessionTaskDelegate>(task->delegate(), *session)) {
            delegate->didFinishCollectingMetrics(*session, *task, metrics);
        }
    });
}

std::shared_ptr<BodyReadGate> TaskAccess::readGate(const URLSessionDataTask& task) {
    const auto* gated = dynamic_cast<const ReadGatedDelegate*>(task.delegate().get());
    return gated ? gated->readGate() : nullptr;
}

void TaskAccess::setResponse(URLSessionTask& task, std::shared_ptr<const URLResponse> response) {
    std::lock_guard lock(task.mutex_);
    // Read before the next line moves the pointer away. An HTTP response without a usable
    // Content-Length gives -1 here.
    task.expected_ = response->expectedContentLength();
    task.response_ = std::move(response);
}

// Adds up progress and keeps at most one report in the queue. If 100, 50 and 25 bytes arrive
// before the delegate queue gets to it, the delegate hears once, with 175 written, instead of
// three times. This keeps a slow delegate from piling up jobs.
void TaskAccess::noteProgress(const std::shared_ptr<URLSessionTask>& task, std::int64_t bytes, std::int64_t expected) {
    auto download = std::dynamic_pointer_cast<URLSessionDownloadTask>(task);
    if (!download) return;
    std::shared_ptr<URLSession> session;
    {
        std::lock_guard lock(task->mutex_);
        task->received_ += bytes;
        task->expected_ = expected;
        task->unreportedBytes_ += bytes;
        if (task->progressQueued_ || !task->session_) return;
        task->progressQueued_ = true;
        session = task->session_;
    }
    DelegateJobBatch::enqueue(session->delegateQueue(), [session, download] {
        std::int64_t delta = 0, total = 0, expectedTotal = -1;
        std::shared_ptr<URLSessionTaskDelegate> own;
        {
            std::lock_guard lock(download->mutex_);
            // Taking the unreported bytes and clearing the flag happen under one lock: bytes
            // arriving earlier are in this report, bytes arriving later queue a new one, and none
            // are lost or counted twice.
            delta = std::exchange(download->unreportedBytes_, 0);
            total = download->received_;
            expectedTotal = download->expected_;
            download->progressQueued_ = false;
            own = download->delegate_;
        }
        if (auto delegate = resolveDelegate<URLSessionDownloadDelegate>(own, *session)) {
            delegate->didWriteData(*session, *download, delta, total, expectedTotal);
        }
    });
}

// Called from both resume() and stop(), and the flag lets the first call through. It is set under
// the lock, so two threads cannot both announce the task.
void TaskAccess::announceCreation(const std::shared_ptr<URLSessionTask>& task) {
    std::shared_ptr<URLSession> session;
    {
        std::lock_guard lock(task->mutex_);
        if (task->creationAnnounced_ || !task->session_) return;
        task->creationAnnounced_ = true;
        session = task->session_;
    }
    DelegateJobBatch::enqueue(session->delegateQueue(), [session, task] {
        if (auto delegate = resolveDelegate<URLSessionTaskDelegate>(task->delegate(), *session)) {
            delegate->didCreateTask(*session, *task);
        }
    });
}

// Takes running totals and turns them into steps, with one report queued at a time as for
// downloads. Totals of 300 and 500 add 300 and then 200; a following 50 is below the last total,
// so it counts as a new body and adds 50.
void TaskAccess::noteBodySent(const std::shared_ptr<URLSessionTask>& task, std::int64_t totalSent,
                              std::int64_t expected) {
    std::shared_ptr<URLSession> session;
    {
        std::lock_guard lock(task->mutex_);
        // A count below the last is a new request (a redirect) starting over.
        task->unreportedSent_ += totalSent >= task->sent_ ? totalSent - task->sent_ : totalSent;
        task->sent_ = totalSent;
        task->expectedToSend_ = expected;
        if (task->sendReportQueued_ || !task->session_) return;
        task->sendReportQueued_ = true;
        session = task->session_;
    }
    DelegateJobBatch::enqueue(session->delegateQueue(), [session, task] {
        std::int64_t delta = 0, total = 0, expectedTotal = 0;
        std::shared_ptr<URLSessionTaskDelegate> own;
        {
            std::lock_guard lock(task->mutex_);
            delta = std::exchange(task->unreportedSent_, 0);
            total = task->sent_;
            expectedTotal = task->expectedToSend_;
            task->sendReportQueued_ = false;
            own = task->delegate_;
        }
        if (auto delegate = resolveDelegate<URLSessionTaskDelegate>(own, *session)) {
            delegate->didSendBodyData(*session, *task, delta, total, expectedTotal);
        }
    });
}

// A null claim may come with an offset: it records that the task was meant to resume but did not
// get the file.
void TaskAccess::setResumePoint(URLSessionDownloadTask& task, std::shared_ptr<PartialFileClaim> claim,
                                std::int64_t offset) {
    std::lock_guard lock(task.mutex_);
    task.resumeClaim_ = std::move(claim);
    task.resumeOffset_ = offset;
}

std::pair<std::shared_ptr<PartialFileClaim>, std::int64_t> TaskAccess::resumePoint(const URLSessionDownloadTask& task) {
    std::lock_guard lock(task.mutex_);
    return {task.resumeClaim_, task.resumeOffset_};
}

bool TaskAccess::keepResumeDataHandler(URLSessionDownloadTask& task, URLSessionDownloadTask::ResumeDataHandler& handler) {
    std::lock_guard lock(task.mutex_);
    // A missing session means the task has completed, so nobody would ever call a stored handler.
    // On false the caller's handler has not been moved and can still be used.
    if (!task.session_) return false;
    task.resumeDataHandler_ = std::move(handler);
    return true;
}

bool TaskAccess::wantsResumeData(URLSessionDownloadTask& task) {
    std::lock_guard lock(task.mutex_);
    return static_cast<bool>(task.resumeDataHandler_);
}

void TaskAccess::deliverResumeData(const std::shared_ptr<URLSessionDownloadTask>& task, std::vector<std::uint8_t> data) {
    std::shared_ptr<URLSession> session;
    URLSessionDownloadTask::ResumeDataHandler handler;
    {
        std::lock_guard lock(task->mutex_);
        // Taken out under the lock, so the handler runs once: complete() then finds none and does
        // not follow up with empty data.
        handler = std::move(task->resumeDataHandler_);
        task->resumeDataHandler_ = nullptr;
        session = task->session_;
    }
    if (!handler || !session) return;
    DelegateJobBatch::enqueue(session->delegateQueue(),
                              [handler = std::move(handler), data = std::move(data)]() mutable { handler(std::move(data)); });
}

void TaskAccess::deliverResumed(const std::shared_ptr<URLSessionDownloadTask>& task, std::int64_t offset,
                                std::int64_t expectedTotal) {
    std::shared_ptr<URLSession> session;
    {
        std::lock_guard lock(task->mutex_);
        // Set, not added to: the bytes already on disk are the starting count. Resuming at 5000
        // and receiving 200 gives a total of 5200, while the next didWriteData reports 200
        // written.
        task->received_ = offset;
        task->expected_ = expectedTotal;
        session = task->session_;
    }
    if (!session) return;
    DelegateJobBatch::enqueue(session->delegateQueue(), [session, task, offset, expectedTotal] {
        if (auto delegate = resolveDelegate<URLSessionDownloadDelegate>(task->delegate(), *session)) {
            delegate->didResumeAtOffset(*session, *task, offset, expectedTotal);
        }
    });
}

namespace {

// The answer to one didReceiveResponse: the first call decides; a handler
// whose every copy is dropped unanswered cancels the task.
class ResponseAnswer {
public:
    ResponseAnswer(std::weak_ptr<URLSessionDataTask> task, std::function<void()> onAllow)
        : task_(std::move(task)), onAllow_(std::move(onAllow)) {}
    ~ResponseAnswer() {
        // The exchange makes answering and dropping exclude each other: whoever turns the flag
        // first acts and the other does nothing. The same guard in answer() makes repeated calls
        // harmless, from whatever thread they come.
        if (!answered_.exchange(true)) {
            if (auto task = task_.lock()) task->cancel();
        }
    }
    // Copies of the handler share one object through a shared_ptr. A copy of the object itself
    // would have its own flag and could cancel an allowed task when destroyed.
    ResponseAnswer(const ResponseAnswer&) = delete;
    ResponseAnswer& operator=(const ResponseAnswer&) = delete;

    void answer(URLSessionDataDelegate::ResponseDisposition disposition) {
        if (answered_.exchange(true)) return;
        if (disposition == URLSessionDataDelegate::ResponseDisposition::allow) {
            onAllow_();
        } else if (auto task = task_.lock()) {
            task->cancel();
        }
    }

private:
    std::weak_ptr<URLSessionDataTask> task_;
    std::function<void()> onAllow_;
    std::atomic<bool> answered_{false};
};

}  // namespace

// What allowing means depends on where the load stands. Allowed in advance, nothing waits and
// nothing is done; with the load already finished, allowing completes the task; otherwise it tells
// the engine to go on.
void TaskAccess::deliverResponse(const std::shared_ptr<URLSessionDataTask>& task,
                                 std::shared_ptr<const URLResponse> response, bool loadFinished,
                                 bool allowedInAdvance) {
    std::shared_ptr<URLSession> session;
    {
        std::lock_guard lock(task->mutex_);
        session = task->session_;
    }
    if (!session) return;
    std::function<void()> onAllow;
    if (allowedInAdvance) {
        onAllow = [] {};
    } else if (loadFinished) {
        onAllow = [weak = std::weak_ptr<URLSessionDataTask>(task)] {
            auto finished = weak.lock();
            // A cancel may have come while the delegate was deciding. The claim then fails, and
            // the task ends with the cancellation instead of as a success.
            if (finished && claimOutcome(*finished, false)) complete(finished, nullptr);
        };
    } else {
        // Both references are weak because a delegate may keep the handler for long; it should not
        // keep the session or the load alive meanwhile.
        onAllow = [weakSession = std::weak_ptr<URLSession>(session), weak = std::weak_ptr<URLSessionDataTask>(task)] {
            auto owner = weakSession.lock();
            auto loading = weak.lock();
            if (owner && loading) engine(*owner).allowResponse(std::move(loading));
        };
    }
    DelegateJobBatch::enqueue(session->delegateQueue(), [session, task, response = std::move(response), onAllow = std::move(onAllow)] {
        auto answer = std::make_shared<ResponseAnswer>(task, onAllow);
        const auto own = task->delegate();
        auto delegate = resolveDelegate<URLSessionDataDelegate>(own, *session);
        if (!delegate) {
            // Without a data delegate nobody would answer, and the unanswered object would cancel
            // the task when dropped, so it is allowed here.
            answer->answer(URLSessionDataDelegate::ResponseDisposition::allow);
            return;
        }
        delegate->didReceiveResponse(*session, *task, response,
                                     [answer = std::move(answer)](URLSessionDataDelegate::ResponseDisposition disposition) {
                                         answer->answer(disposition);
                                     });
    });
}

void TaskAccess::deliverData(const std::shared_ptr<URLSessionDataTask>& task, BodyChunk data) {
    std::shared_ptr<URLSession> session;
    {
        std::lock_guard lock(task->mutex_);
        // Counted when the data is handed over, not when the delegate gets it, so
        // countOfBytesReceived can run ahead of the callbacks.
        task->received_ += static_cast<std::int64_t>(data.size());
        session = task->session_;
    }
    if (!session) return;
    DelegateJobBatch::enqueue(session->delegateQueue(), [session, task, data = std::move(data)]() mutable {
        const auto own = task->delegate();
        if (auto delegate = resolveDelegate<URLSessionDataDelegate>(own, *session)) {
            delegate->didReceiveData(*session, *task, std::move(data));
        }
    });
}

void TaskAccess::deliverFinish(const std::shared_ptr<URLSessionDownloadTask>& task, std::filesystem::path file) {
    std::shared_ptr<URLSession> session;
    {
        std::lock_guard lock(task->mutex_);
        session = task->session_;
    }
    // The file goes once the delegate has had it, or with the job if the
    // queue drops it unrun.
    std::shared_ptr<const std::filesystem::path> owned(new std::filesystem::path(std::move(file)),
                                                       [](const std::filesystem::path* path) {
                                                           std::error_code ignored;
                                                           std::filesystem::remove(*path, ignored);
                                                           delete path;
                                                       });
    DelegateJobBatch::enqueue(session->delegateQueue(), [session, task, file = std::move(owned)]() mutable {
        const auto own = task->delegate();
        if (auto delegate = resolveDelegate<URLSessionDownloadDelegate>(own, *session)) {
            delegate->didFinishDownloadingTo(*session, *task, URL::fileURL(file->string()));
        }
        // Drops the last reference as soon as the delegate returns, which deletes the file then
        // rather than when the job object goes. A delegate that wants the file must move or open
        // it during the callback.
        file.reset();
    });
}

// Queues the final callback and releases what the task held. Callers claim done_ first, so the
// outcome is settled by the time this runs; error is null for a success.
void TaskAccess::complete(const std::shared_ptr<URLSessionTask>& task, ErrorPtr error) {
    std::shared_ptr<URLSession> session;
    std::shared_ptr<URLProtocol> protocol;
    std::shared_ptr<URLProtocolClient> protocolClient;
    URLSessionDownloadTask::ResumeDataHandler resumeDataHandler;
    {
        std::lock_guard lock(task->mutex_);
        task->error_ = error;
        // Resume data not produced by now will not be: the handler hears so
        // before the completion.
        if (auto* download = dynamic_cast<URLSessionDownloadTask*>(task.get())) {
            resumeDataHandler = std::exchange(download->resumeDataHandler_, nullptr);
        }
        // The move leaves session_ null, which ends the mutual hold of task and session and marks
        // the task as finished for later deliveries. The session lives on in the local and then in
        // the completion job, so it is there for the last callback.
        session = std::move(task->session_);
        // Released outside the lock: their destructors may reach the task.
        protocol = std::move(task->protocol_);
        protocolClient = std::move(task->protocolClient_);
    }
    if (!session) return;
    auto executor = session->delegateQueue();
    if (resumeDataHandler) {
        DelegateJobBatch::enqueue(executor, [handler = std::move(resumeDataHandler)] { handler({}); });
    }
    DelegateJobBatch::enqueue(executor, [session = std::move(session), task, error = std::move(error)] {
        const auto own = task->delegate();
        {
            std::lock_guard lock(task->mutex_);
            // Set on the delegate queue, just before the callback: the delegate sees completed
            // inside didCompleteWithError, while callbacks queued earlier still see the state
            // before it.
            task->state_ = URLSessionTask::State::completed;
        }
        if (auto delegate = resolveDelegate<URLSessionTaskDelegate>(own, *session)) {
            delegate->didCompleteWithError(*session, *task, error);
        }
        // Lets go of the task's delegate after its last callback, so a delegate that refers to its
        // task does not keep both alive.
        task->setDelegate(nullptr);
    });
}

}  // namespace detail

}  // namespace nvk
