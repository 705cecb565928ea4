#pragma once
// The thread of one session: a libcurl multi handle driven by
// curl_multi_poll, woken by curl_multi_wakeup when a task is added or
// cancelled. Transfers and the multi handle are touched only on that
// thread; add() and cancel() may be called from any thread.

#include "BodyChunkPool.h"
#include "nvk/URLSessionConfiguration.h"
#include "nvk/URLSessionTask.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace nvk::detail {

class ExtraCertificateAuthorities;
struct Transfer;

class SessionEngine : public std::enable_shared_from_this<SessionEngine> {
public:
    static std::shared_ptr<SessionEngine> start(const URLSessionConfiguration& configuration);
    ~SessionEngine();

    void add(std::shared_ptr<URLSessionTask> task);
    void cancel(std::shared_ptr<URLSessionTask> task);
    // A data task's response was allowed: its body may flow.
    void allowResponse(std::shared_ptr<URLSessionTask> task);
    // Ends the thread: joins it, or detaches it when called on it.
    void stop();

    // For tests: how many transfers the thread holds.
    std::size_t transferCount();

    struct Token {};
    SessionEngine(Token, const URLSessionConfiguration& configuration);

private:
    enum class CommandKind { add, cancel, allowResponse };
    struct Command {
        CommandKind kind;
        std::shared_ptr<URLSessionTask> task;
    };

    void post(Command command);
    void run();
    void startTransfer(const std::shared_ptr<URLSessionTask>& task);
    void cancelTransfer(const std::shared_ptr<URLSessionTask>& task);
    void resumeBody(const std::shared_ptr<URLSessionTask>& task);
    void finishTransfer(CURL* easy, CURLcode result);
    std::unique_ptr<Transfer> detach(CURL* easy);
    // With waitsForConnectivity: whether a failed load waits for a network
    // path instead of failing.
    bool waitsForNetworkPath(const std::shared_ptr<URLSessionTask>& task, CURLcode result);
    // Retries waiting loads once there is a path; fails those past their
    // resource time-out.
    void serviceWaitingTasks();

    const URLSessionConfiguration configuration_;
    std::shared_ptr<const ExtraCertificateAuthorities> extraAuthorities_;
    // Body buffers shared by the session's data tasks.
    std::shared_ptr<BodyChunkPool> bodyPool_ = BodyChunkPool::make();
    CURLM* multi_ = nullptr;
    std::thread thread_;

    std::mutex mutex_;
    std::vector<Command> commands_;
    bool stopping_ = false;
    std::size_t transferCount_ = 0;

    // Engine thread only.
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
    // Loads waiting for a network path, and when each stops waiting (its
    // first start plus the resource time-out; kept across retries).
    using SteadyTime = std::chrono::steady_clock::time_point;
    std::vector<std::shared_ptr<URLSessionTask>> waiting_;
    std::unordered_map<const URLSessionTask*, SteadyTime> waitDeadlines_;
    SteadyTime nextProbe_{};
};

}  // namespace nvk::detail
