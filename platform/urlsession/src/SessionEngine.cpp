#include "SessionEngine.h"

#include "CurlErrorMapping.h"
#include "ExtraCertificateAuthorities.h"
#include "TaskAccess.h"
#include "Transfer.h"
#include "nvk/URLError.h"

#include <openssl/crypto.h>
#include <algorithm>
#include <optional>
#include <pthread.h>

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

ErrorPtr cancelledError(const URLSessionTask& task) {
    return makeURLErrorForCurlCode(CURLE_ABORTED_BY_CALLBACK, task.originalRequest().url.absoluteString(), nullptr);
}

}  // namespace

std::shared_ptr<SessionEngine> SessionEngine::start(const URLSessionConfiguration& configuration) {
    initializeCurlOnce();
    auto engine = std::make_shared<SessionEngine>(Token{}, configuration);
    // The thread keeps the engine alive until it leaves its loop.
    engine->thread_ = std::thread([self = engine] {
        pthread_setname_np(pthread_self(), "nvk.urlsession");
        self->run();
    });
    return engine;
}

SessionEngine::SessionEngine(Token, const URLSessionConfiguration& configuration)
    : configuration_(configuration),
      extraAuthorities_(ExtraCertificateAuthorities::load(configuration.extraCertificateAuthorityFile)),
      multi_(curl_multi_init()) {}

SessionEngine::~SessionEngine() {
    if (multi_) curl_multi_cleanup(multi_);
}

void SessionEngine::post(Command command) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
    }
    curl_multi_wakeup(multi_);
}

void SessionEngine::add(std::shared_ptr<URLSessionTask> task) { post({CommandKind::add, std::move(task)}); }

void SessionEngine::cancel(std::shared_ptr<URLSessionTask> task) { post({CommandKind::cancel, std::move(task)}); }

void SessionEngine::allowResponse(std::shared_ptr<URLSessionTask> task) {
    post({CommandKind::allowResponse, std::move(task)});
}

void SessionEngine::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

std::size_t SessionEngine::transferCount() {
    std::lock_guard lock(mutex_);
    return transferCount_;
}

void SessionEngine::run() {
    for (;;) {
        std::vector<Command> commands;
        bool stopping = false;
        {
            // What this pass delivers reaches the delegate queue as one job,
            // before the thread sleeps.
            DelegateJobBatch batch;
            {
                std::lock_guard lock(mutex_);
                commands.swap(commands_);
                stopping = stopping_;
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
                }
            }
            if (stopping) break;

            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg == CURLMSG_DONE) finishTransfer(message->easy_handle, message->data.result);
            }
            for (const auto& [easy, transfer] : transfers_) transfer->flushBody();
            serviceWaitingTasks();
        }
        curl_multi_poll(multi_, nullptr, 0, waiting_.empty() ? 1000 : static_cast<int>(kProbeInterval.count()), nullptr);
    }
    // A session stops only when no task of it runs; anything left is cancelled.
    while (!transfers_.empty()) {
        auto transfer = detach(transfers_.begin()->first);
        if (TaskAccess::claimOutcome(*transfer->task, true)) TaskAccess::complete(transfer->task, cancelledError(*transfer->task));
    }
    for (const auto& task : waiting_) {
        if (TaskAccess::claimOutcome(*task, true)) TaskAccess::complete(task, cancelledError(*task));
    }
}

void SessionEngine::startTransfer(const std::shared_ptr<URLSessionTask>& task) {
    if (task->state() != URLSessionTask::State::running) return;  // cancelled before it started: the cancel reports
    std::unique_ptr<Transfer> transfer;
    try {
        transfer = Transfer::make(task, configuration_, extraAuthorities_);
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
    std::optional<URLSessionTaskMetrics> metrics;
    for (const auto& [easy, transfer] : transfers_) {
        if (transfer->task == task) {
            metrics = transfer->metrics();
            detach(easy);  // deletes the partial file
            break;
        }
    }
    if (TaskAccess::claimOutcome(*task, true)) {
        if (metrics) TaskAccess::deliverMetrics(task, std::move(*metrics));
        TaskAccess::complete(task, cancelledError(*task));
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

void SessionEngine::finishTransfer(CURL* easy, CURLcode result) {
    auto transfer = detach(easy);
    if (!transfer) return;
    const auto task = transfer->task;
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
        if (transfer->takeFile(file)) {
            if (auto download = std::dynamic_pointer_cast<URLSessionDownloadTask>(task)) {
                TaskAccess::deliverFinish(download, std::move(file));
            }
            TaskAccess::deliverMetrics(task, transfer->metrics());
            TaskAccess::complete(task, nullptr);
            return;
        }
        result = CURLE_WRITE_ERROR;
    }
    TaskAccess::deliverMetrics(task, transfer->metrics());
    if (transfer->serverTrust->wasRefused()) {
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
    auto error = makeURLErrorForCurlCode(result, task->originalRequest().url.absoluteString(), transfer->errorBuffer);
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
    const auto deadline = waitDeadlines_
                              .try_emplace(task.get(), now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                 std::chrono::duration<double>(seconds)))
                              .first;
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
            if (TaskAccess::claimOutcome(*task, false)) {
                TaskAccess::complete(task, makeURLErrorForCurlCode(CURLE_OPERATION_TIMEDOUT,
                                                                   task->originalRequest().url.absoluteString(), nullptr));
            }
        } else if (path) {
            startTransfer(task);
        } else {
            still.push_back(std::move(task));
        }
    }
    waiting_ = std::move(still);
}

}  // namespace nvk::detail
