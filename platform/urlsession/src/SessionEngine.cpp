#include "SessionEngine.h"

#include "BodyLimits.h"
#include "CurlErrorMapping.h"
#include "ExtraCertificateAuthorities.h"
#include "KeptPartialFiles.h"
#include "TaskAccess.h"
#include "Transfer.h"
#include "nvk/URLError.h"

#include "nvk/ContainedCall.h"
#include "nvk/ContinueOnThisThread.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/detail/SharedAsioPool.h"

#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <openssl/crypto.h>
#include <sys/epoll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

namespace nvk::detail {

namespace {

// Session threads (the telemetry uploaders among them) may still be inside
// TLS while the process exits; OpenSSL's own at-exit clean-up would free
// its locks under them. The first initialisation decides, so it runs while
// the program loads. The system takes the memory back at exit anyway.
[[maybe_unused]] const bool openSSLKeptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// How often waiting loads look for a network path.
constexpr std::chrono::milliseconds kProbeInterval{250};
// Socket events read from the epoll set at a time.
constexpr std::size_t kEventsPerPass = 64;
// Passes one drive makes before it lets other jobs have the thread.
constexpr int kRoundsPerDrive = 64;
// Body bytes one drive hands to data tasks' delegates before it lets them
// (and the callers they resume, queued behind it on this thread) run: a
// fast stream must not be read far ahead of a consumer that may stop it.
constexpr std::size_t kBodyBytesPerDrive = std::size_t{1} << 20;

bool pastOwnDeadline(const URLSessionTask& task, std::chrono::steady_clock::time_point now) {
    const auto deadline = TaskAccess::deadline(task);
    return deadline && now >= *deadline;
}

// A load that ran out of time: past its own deadline, or its session's
// time-outs.
ErrorPtr timedOutError(const URLSessionTask& task, std::chrono::steady_clock::time_point now) {
    if (pastOwnDeadline(task, now)) {
        const auto& options = TaskAccess::dataOptions(static_cast<const URLSessionDataTask&>(task));
        return deadlineError(*options->deadline, task.originalRequest().url.absoluteString());
    }
    return makeURLErrorForCurlCode(CURLE_OPERATION_TIMEDOUT, task.originalRequest().url.absoluteString(), nullptr);
}

ErrorPtr cancelledError(const URLSessionTask& task) {
    return makeURLErrorForCurlCode(CURLE_ABORTED_BY_CALLBACK, task.originalRequest().url.absoluteString(), nullptr);
}

}  // namespace

struct SessionEngine::Io {
    explicit Io(asio::thread_pool& pool) : epoll(pool), timer(pool), probe(pool) {}
    // Owns the epoll set holding curl's sockets.
    asio::posix::stream_descriptor epoll;
    // curl's own time-outs, and the network-path probe of waiting loads.
    asio::steady_timer timer;
    asio::steady_timer probe;
};

std::shared_ptr<SessionEngine> SessionEngine::start(const URLSessionConfiguration& configuration) {
    initializeCurlOnce();
    auto engine = std::make_shared<SessionEngine>(Token{}, configuration);
    engine->watchSockets();
    return engine;
}

SessionEngine::SessionEngine(Token, const URLSessionConfiguration& configuration)
    : configuration_(configuration),
      extraAuthorities_(ExtraCertificateAuthorities::load(configuration.extraCertificateAuthorityFile)),
      handles_(std::make_shared<EasyHandlePool>()),
      keptFiles_(std::make_shared<KeptPartialFiles>()),
      io_(std::make_unique<Io>(sharedAsioPool())),
      multi_(curl_multi_init()) {
    const int epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd < 0 || !multi_) throw std::system_error(errno, std::generic_category(), "URL session engine");
    io_->epoll.assign(epollFd);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &SessionEngine::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, static_cast<void*>(this));
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &SessionEngine::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, static_cast<void*>(this));
}

SessionEngine::~SessionEngine() {
    if (multi_) curl_multi_cleanup(multi_);
}

void SessionEngine::post(Command command) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
    }
    scheduleDrive();
}

void SessionEngine::add(std::shared_ptr<URLSessionTask> task) { post({CommandKind::add, std::move(task)}); }

void SessionEngine::cancel(std::shared_ptr<URLSessionTask> task) { post({CommandKind::cancel, std::move(task)}); }

void SessionEngine::allowResponse(std::shared_ptr<URLSessionTask> task) {
    post({CommandKind::allowResponse, std::move(task)});
}

void SessionEngine::readOn(std::shared_ptr<URLSessionTask> task) { post({CommandKind::readOn, std::move(task)}); }

void SessionEngine::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    scheduleDrive();
}

void SessionEngine::finish(std::shared_ptr<SessionEngine> engine) {
    auto destroyed = engine->destroyed_.promise.get_future();
    engine->stop();
    engine.reset();
    if (GlobalConcurrentExecutor::shared().isCurrent()) return;
    destroyed.wait();
}

std::size_t SessionEngine::transferCount() {
    std::lock_guard lock(mutex_);
    return transferCount_;
}

void SessionEngine::scheduleDrive() {
    {
        std::lock_guard lock(mutex_);
        // A driving thread looks for new work before it lets go.
        if (driving_ || scheduled_) return;
        scheduled_ = true;
    }
    GlobalConcurrentExecutor::shared().enqueue([self = shared_from_this()] {
        {
            std::lock_guard lock(self->mutex_);
            self->scheduled_ = false;
        }
        ContinueOnThisThreadScope continueHere;
        self->drive();
    });
}

void SessionEngine::watchSockets() {
    std::lock_guard lock(mutex_);
    if (stopped_ || watching_) return;
    watching_ = true;
    // Weakly held: a stopped engine's cancelled wait must not be what
    // destroys it, later and on whichever pool thread runs the cancellation.
    io_->epoll.async_wait(asio::posix::stream_descriptor::wait_read, [weak = weak_from_this()](const asio::error_code& error) {
        const auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard ready(self->mutex_);
            self->watching_ = false;
            if (error || self->stopped_) return;
            self->socketsReady_ = true;
        }
        // Watched again only when the driving thread lets go (drive()): the
        // set stays readable until curl has read, so a wait armed now would
        // end at once and wake another pool thread for nothing.
        // What this drive hands the delegate queue runs here once it returns.
        ContinueOnThisThreadScope continueHere;
        self->drive();
    });
}

void SessionEngine::drive() {
    const auto self = shared_from_this();  // the session may go while its last load completes
    {
        std::lock_guard lock(mutex_);
        if (driving_) return;
        driving_ = true;
    }
    std::size_t delivered = 0;
    for (int rounds = 0;; ++rounds) {
        std::vector<Command> commands;
        bool timerDue = false;
        bool socketsReady = false;
        bool stopping = false;
        {
            std::unique_lock lock(mutex_);
            const bool work = !commands_.empty() || timerDue_ || socketsReady_ || (stopping_ && !stopped_);
            if (!work || rounds == kRoundsPerDrive || delivered >= kBodyBytesPerDrive) {
                driving_ = false;
                if (!work) {
                    // Nothing left unread: a socket that becomes ready from
                    // here on ends the new wait at once.
                    const bool rewatch = !watching_ && !stopped_;
                    lock.unlock();
                    if (rewatch) watchSockets();
                    return;
                }
                break;  // other jobs get the thread; the pool comes back for the rest
            }
            commands.swap(commands_);
            timerDue = std::exchange(timerDue_, false);
            socketsReady = std::exchange(socketsReady_, false);
            stopping = stopping_ && !stopped_;
        }
        delivered += pass(commands, timerDue, socketsReady, stopping);
    }
    // Another thread goes on (a post, never kept on this thread) while this
    // one runs what the drive queued here.
    asio::post(sharedAsioPool(), [self] {
        ContinueOnThisThreadScope continueHere;
        self->drive();
    });
}

std::size_t SessionEngine::pass(std::vector<Command>& commands, bool timerDue, bool socketsReady, bool stopping) {
    // What this pass delivers reaches the delegate queue as one job.
    DelegateJobBatch batch;
    if (!multi_) {
        // Stopped: a load added now can only fail.
        for (auto& command : commands) {
            if (command.kind == CommandKind::add && TaskAccess::claimOutcome(*command.task, true)) {
                TaskAccess::complete(command.task, cancelledError(*command.task));
            }
        }
        return 0;
    }
    for (auto& command : commands) {
        switch (command.kind) {
        case CommandKind::add:
            startTransfer(command.task);
            break;
        case CommandKind::cancel:
            cancelTransfer(command.task);
            break;
        case CommandKind::allowResponse:
            resumeBody(command.task);
            break;
        case CommandKind::readOn:
            readOnBody(command.task);
            break;
        }
    }
    if (stopping) {
        shutDown();
        return 0;
    }

    int running = 0;
    if (timerDue) {
        curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
        // The wait that fired may have been for an earlier deadline than
        // curl's next one, which curl does not announce again.
        armTimer();
    }
    // The set is read only when it was seen ready: otherwise the watch on it
    // is pending, or is armed again when this drive ends, and either reports
    // what becomes ready.
    std::array<epoll_event, kEventsPerPass> events{};
    const int count =
        socketsReady ? epoll_wait(io_->epoll.native_handle(), events.data(), static_cast<int>(events.size()), 0) : 0;
    for (int i = 0; i < count; ++i) {
        const auto ready = events[static_cast<std::size_t>(i)].events;
        int mask = 0;
        if (ready & (EPOLLIN | EPOLLHUP)) mask |= CURL_CSELECT_IN;
        if (ready & EPOLLOUT) mask |= CURL_CSELECT_OUT;
        if (ready & EPOLLERR) mask |= CURL_CSELECT_ERR;
        curl_multi_socket_action(multi_, events[static_cast<std::size_t>(i)].data.fd, mask, &running);
    }
    if (count > 0) {
        // The set is level-triggered: another look shows what curl left unread.
        std::lock_guard lock(mutex_);
        socketsReady_ = true;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE) finishTransfer(message->easy_handle, message->data.result);
    }
    std::size_t delivered = 0;
    for (const auto& [easy, transfer] : transfers_) {
        delivered += std::exchange(transfer->bodyBytesReceived, 0);
        transfer->flushBody();
    }
    serviceWaitingTasks();
    if (!waiting_.empty()) waitThenDrive(false, nextProbe_);
    return delivered;
}

void SessionEngine::shutDown() {
    // A session stops only when no task of it runs; anything left is cancelled.
    while (!transfers_.empty()) {
        auto transfer = detach(transfers_.begin()->first);
        if (TaskAccess::claimOutcome(*transfer->task, true)) TaskAccess::complete(transfer->task, cancelledError(*transfer->task));
    }
    for (const auto& task : waiting_) {
        if (TaskAccess::claimOutcome(*task, true)) TaskAccess::complete(task, cancelledError(*task));
    }
    waiting_.clear();
    waitDeadlines_.clear();
    curl_multi_cleanup(multi_);  // closes the kept connections
    multi_ = nullptr;
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // The pending waits end as cancelled and let go of the engine.
    io_->timer.cancel();
    io_->probe.cancel();
    asio::error_code ignored;
    io_->epoll.close(ignored);
}

int SessionEngine::onSocket(CURL*, curl_socket_t socket, int what, void* engineData, void*) noexcept {
    const int epollFd = static_cast<SessionEngine*>(engineData)->io_->epoll.native_handle();
    // A socket curl waits on for nothing leaves the set, or its hang-up
    // would be reported over and over.
    if (what == CURL_POLL_REMOVE || what == CURL_POLL_NONE) {
        epoll_ctl(epollFd, EPOLL_CTL_DEL, socket, nullptr);
        return 0;
    }
    epoll_event event{};
    event.events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
    event.data.fd = socket;
    // curl may close a socket without removing it first; its number can
    // then come back as a new socket.
    if (epoll_ctl(epollFd, EPOLL_CTL_MOD, socket, &event) != 0 && errno == ENOENT) {
        epoll_ctl(epollFd, EPOLL_CTL_ADD, socket, &event);
    }
    return 0;
}

int SessionEngine::onTimer(CURLM*, long milliseconds, void* engineData) noexcept {
    // curl's frames keep no C++ clean-up: nothing may unwind through them.
    // -1 makes curl fail the call that asked.
    try {
        static_cast<SessionEngine*>(engineData)->setCurlTimer(milliseconds);
        return 0;
    } catch (...) {
        reportEscapedException();
        return -1;
    }
}

void SessionEngine::setCurlTimer(long milliseconds) {
    if (milliseconds < 0) {
        // A wait still pending ends in a spare look at the timers, which
        // costs less than cancelling it.
        curlDeadline_.reset();
        return;
    }
    if (milliseconds == 0) {
        // Called while driving: the drive goes round once more.
        curlDeadline_.reset();
        std::lock_guard lock(mutex_);
        timerDue_ = true;
        return;
    }
    curlDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    armTimer();
}

void SessionEngine::armTimer() {
    if (!curlDeadline_) return;
    {
        std::lock_guard lock(mutex_);
        // Only an earlier deadline replaces the pending wait: each
        // replacement costs the pool a cancelled wait's completion, and curl
        // moves its deadline on every transfer.
        if (stopped_ || (timerArmed_ && armedDeadline_ <= *curlDeadline_)) return;
        timerArmed_ = true;
    }
    armedDeadline_ = *curlDeadline_;
    waitThenDrive(true, armedDeadline_);
}

void SessionEngine::waitThenDrive(bool curlTimer, SteadyTime deadline) {
    auto& timer = curlTimer ? io_->timer : io_->probe;
    timer.expires_at(deadline);
    timer.async_wait([weak = weak_from_this(), curlTimer](const asio::error_code& error) {
        auto engine = weak.lock();
        if (error || !engine) return;
        {
            std::lock_guard lock(engine->mutex_);
            if (curlTimer) engine->timerArmed_ = false;
            engine->timerDue_ = true;
        }
        ContinueOnThisThreadScope continueHere;
        engine->drive();
    });
}

void SessionEngine::startTransfer(const std::shared_ptr<URLSessionTask>& task) {
    if (task->state() != URLSessionTask::State::running) return;  // cancelled before it started: the cancel reports
    std::unique_ptr<Transfer> transfer;
    try {
        transfer = Transfer::make(task, configuration_, extraAuthorities_, handles_);
        transfer->bodyPool = bodyPool_;
    } catch (const Error& error) {
        if (TaskAccess::claimOutcome(*task, false)) TaskAccess::complete(task, error.clone());
        return;
    }
    CURL* easy = transfer->easy;
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        if (TaskAccess::claimOutcome(*task, false)) {
            TaskAccess::complete(task, std::make_shared<URLError>(URLError::Code::unknown));
        }
        return;
    }
    transfers_.emplace(easy, std::move(transfer));
    std::lock_guard lock(mutex_);
    transferCount_ = transfers_.size();
}

std::unique_ptr<Transfer> SessionEngine::detach(CURL* easy) {
    auto it = transfers_.find(easy);
    if (it == transfers_.end()) return nullptr;
    auto transfer = std::move(it->second);
    transfers_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    std::lock_guard lock(mutex_);
    transferCount_ = transfers_.size();
    return transfer;
}

void SessionEngine::cancelTransfer(const std::shared_ptr<URLSessionTask>& task) {
    const bool claimed = TaskAccess::claimOutcome(*task, true);
    auto download = std::dynamic_pointer_cast<URLSessionDownloadTask>(task);
    std::optional<URLSessionTaskMetrics> metrics;
    std::optional<std::vector<std::uint8_t>> resumeData;
    for (const auto& [easy, transfer] : transfers_) {
        if (transfer->task == task) {
            metrics = transfer->metrics();
            if (claimed && download && TaskAccess::wantsResumeData(*download)) {
                resumeData = transfer->takeResumeData(*keptFiles_);
            }
            detach(easy);  // deletes the partial file unless resume data keeps it
            break;
        }
    }
    if (claimed) {
        if (resumeData) TaskAccess::deliverResumeData(download, std::move(*resumeData));
        if (metrics) TaskAccess::deliverMetrics(task, std::move(*metrics));
        TaskAccess::complete(task, TaskAccess::cancellationError(*task));
    }
}

void SessionEngine::resumeBody(const std::shared_ptr<URLSessionTask>& task) {
    for (const auto& [easy, transfer] : transfers_) {
        if (transfer->task != task) continue;
        transfer->disposition = Transfer::Disposition::allowed;
        // Hands over the piece held since the response, then reads on.
        curl_easy_pause(easy, CURLPAUSE_CONT);
        return;
    }
}

void SessionEngine::readOnBody(const std::shared_ptr<URLSessionTask>& task) {
    for (const auto& [easy, transfer] : transfers_) {
        if (transfer->task != task) continue;
        // A body still waiting for the answer to its response stays paused.
        if (transfer->disposition == Transfer::Disposition::allowed) {
            // Hands over the piece refused when the transfer paused; curl
            // then asks for a run at once (its timer at zero), which drives
            // the engine round again.
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
        return;
    }
}

void SessionEngine::finishTransfer(CURL* easy, CURLcode result) {
    auto transfer = detach(easy);
    if (!transfer) return;
    const auto task = transfer->task;
    // A resumed download answered with a range of something else asks for
    // the whole file on the same handle.
    const bool refetch = transfer->refetchPending && task->state() == URLSessionTask::State::running;
    if (transfer->answerRefused) result = CURLE_WEIRD_SERVER_REPLY;
    if ((result == CURLE_OK && transfer->redirectPending && task->state() == URLSessionTask::State::running) || refetch) {
        result = refetch ? transfer->prepareRefetch() : transfer->prepareRedirect();
        if (result == CURLE_OK && curl_multi_add_handle(multi_, easy) == CURLM_OK) {
            transfers_.emplace(easy, std::move(transfer));
            std::lock_guard lock(mutex_);
            transferCount_ = transfers_.size();
            return;
        }
        if (result == CURLE_OK) result = CURLE_FAILED_INIT;
    }
    if (result == CURLE_OK && transfer->dataTask && transfer->disposition == Transfer::Disposition::pending) {
        // No body: the delegate still answers the response before the task
        // completes (or is cancelled by that answer).
        if (task->state() == URLSessionTask::State::canceling) return;  // the cancel reports
        transfer->publishResponse();
        if (!TaskAccess::isResponseAllowedInAdvance(*transfer->dataTask)) {
            TaskAccess::deliverMetrics(task, transfer->metrics());
            TaskAccess::deliverResponse(transfer->dataTask, task->response(), true);
            return;
        }
        // Announced before the completion queued below.
        transfer->disposition = Transfer::Disposition::allowed;
        TaskAccess::deliverResponse(transfer->dataTask, task->response(), true, true);
    }
    if (result != CURLE_OK && waitsForNetworkPath(task, result)) {
        transfer.reset();  // any partial file goes; the retry starts afresh
        return;
    }
    waitDeadlines_.erase(task.get());
    if (!TaskAccess::claimOutcome(*task, false)) return;  // a cancel() came first and reports
    transfer->flushBody();  // the body's last bytes come before the completion

    if (result == CURLE_OK) {
        transfer->publishResponse();
        if (transfer->dataTask) {
            TaskAccess::deliverMetrics(task, transfer->metrics());
            TaskAccess::complete(task, nullptr);
            return;
        }
        std::filesystem::path file;
        if (!transfer->holdsStatedLength()) {
            // Ended short of the length the server stated (a body without
            // a length of its own): not the file.
            transfer->refuseAnswer("The body ends short of the length the server stated");
            result = CURLE_WEIRD_SERVER_REPLY;
        } else if (transfer->takeFile(file)) {
            if (auto download = std::dynamic_pointer_cast<URLSessionDownloadTask>(task)) {
                TaskAccess::deliverFinish(download, std::move(file));
            }
            TaskAccess::deliverMetrics(task, transfer->metrics());
            TaskAccess::complete(task, nullptr);
            return;
        } else {
            result = CURLE_WRITE_ERROR;
        }
    }
    TaskAccess::deliverMetrics(task, transfer->metrics());
    if (transfer->serverTrust->wasRefused() && !transfer->callbackThrew) {
        // The delegate cancelled the server-trust challenge: the load ends
        // as a cancellation, as on the platform.
        transfer.reset();
        TaskAccess::complete(task, cancelledError(*task));
        return;
    }
    if (transfer->uploadReadFailed) {
        // The upload file could not be read to the length it had at the start.
        result = CURLE_READ_ERROR;
    }
    // curl ends a load past the deadline, the resource time-out or the idle
    // time-out with the same code.
    ErrorPtr error = transfer->failure ? transfer->failure : transfer->curlBoundFailure(result);
    const auto now = std::chrono::steady_clock::now();
    if (!error && result == CURLE_OPERATION_TIMEDOUT && pastOwnDeadline(*task, now)) error = timedOutError(*task, now);
    if (!error) {
        error = makeURLErrorForCurlCode(result, task->originalRequest().url.absoluteString(),
                                        transfer->answerRefused ? transfer->refusal.c_str() : transfer->errorBuffer);
    }
    transfer.reset();  // the partial file is gone before the failure is reported
    TaskAccess::complete(task, std::move(error));
}

bool SessionEngine::waitsForNetworkPath(const std::shared_ptr<URLSessionTask>& task, CURLcode result) {
    if (!configuration_.waitsForConnectivity || task->state() != URLSessionTask::State::running) return false;
    if (urlErrorCodeForCurlCode(result, hasNetworkPath()) != URLError::Code::notConnectedToInternet) return false;
    const auto now = std::chrono::steady_clock::now();
    // A time-out beyond a few decades (the greatest double among them) is
    // no time-out.
    const double seconds = std::clamp(configuration_.timeoutIntervalForResource, 0.0, 1e9);
    auto until = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    if (const auto own = TaskAccess::deadline(*task)) until = std::min(until, *own);
    const auto deadline = waitDeadlines_.try_emplace(task.get(), until).first;
    if (now >= deadline->second) return false;
    waiting_.push_back(task);
    nextProbe_ = now + kProbeInterval;
    return true;
}

void SessionEngine::serviceWaitingTasks() {
    if (waiting_.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextProbe_) return;
    nextProbe_ = now + kProbeInterval;
    const bool path = hasNetworkPath();
    std::vector<std::shared_ptr<URLSessionTask>> still;
    for (auto& task : waiting_) {
        if (task->state() != URLSessionTask::State::running) {
            waitDeadlines_.erase(task.get());  // cancelled: its cancel reported
        } else if (now >= waitDeadlines_[task.get()]) {
            waitDeadlines_.erase(task.get());
            if (TaskAccess::claimOutcome(*task, false)) TaskAccess::complete(task, timedOutError(*task, now));
        } else if (path) {
            startTransfer(task);
        } else {
            still.push_back(std::move(task));
        }
    }
    waiting_ = std::move(still);
}

}  // namespace nvk::detail
