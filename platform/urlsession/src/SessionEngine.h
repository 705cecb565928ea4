#pragma once
// One session's loads: a libcurl multi handle driven through its socket
// interface on the shared task pool. curl's sockets sit in a level-triggered
// epoll set of the engine's own, which the pool's reactor watches; curl's
// timer is a pool timer. Whichever pool thread sees a socket or the timer
// become ready drives the engine, so a load's answer is read, handed to the
// delegate queue and its awaiting caller resumed on one thread, without
// waking another. One thread drives at a time (the others leave what they
// saw for it); add(), cancel() and allowResponse() may be called from any
// thread and never run curl in the caller.
//
// The session owns the engine; pending socket and timer waits hold it only
// weakly, so once the session lets go, the drive that stops it is the last
// owner. finish() waits for that off the pool, so a session let go of there
// (by main, say) has closed its connections and freed its TLS state before
// the call returns, and nothing of it is left running at exit.

#include "BodyChunkPool.h"
#include "nvk/URLSessionConfiguration.h"
#include "nvk/URLSessionTask.h"

#include <curl/curl.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace nvk::detail {

class EasyHandlePool;
class KeptPartialFiles;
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
    // A bytes load paused for its consumer may read on.
    void readOn(std::shared_ptr<URLSessionTask> task);
    // Cancels what is left and closes the connections, on the pool; loads
    // added afterwards fail as cancelled.
    void stop();
    // Stops the engine and lets go of it. Off the shared pool, returns once
    // the engine is destroyed. On the pool (the engine's own drive, a
    // delegate queue on the pool) it does not wait: the stop may be queued
    // behind the caller on its own thread.
    static void finish(std::shared_ptr<SessionEngine> engine);

    // The partial files this session kept for resume data.
    const std::shared_ptr<KeptPartialFiles>& keptPartialFiles() const noexcept { return keptFiles_; }

    // For tests: how many transfers the engine holds.
    std::size_t transferCount();

    struct Token {};
    SessionEngine(Token, const URLSessionConfiguration& configuration);

private:
    enum class CommandKind { add, cancel, allowResponse, readOn };
    struct Command {
        CommandKind kind;
        std::shared_ptr<URLSessionTask> task;
    };
    struct Io;
    // Fulfilled when the engine's last member is gone.
    struct DestroyedSignal {
        std::promise<void> promise;
        DestroyedSignal() = default;
        DestroyedSignal(const DestroyedSignal&) = delete;
        DestroyedSignal& operator=(const DestroyedSignal&) = delete;
        ~DestroyedSignal() { promise.set_value(); }
    };

    void post(Command command);
    // Runs the engine on this thread until nothing is left to do, unless
    // another thread already does.
    void drive();
    // Queues a drive on the pool (on this thread after its current job when
    // the caller asks to continue here).
    void scheduleDrive();
    void watchSockets();
    // One look at commands, timers and sockets; returns the body bytes it
    // handed to data tasks' delegates.
    std::size_t pass(std::vector<Command>& commands, bool timerDue, bool socketsReady, bool stopping);
    void shutDown();
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* engine, void* socketData) noexcept;
    static int onTimer(CURLM* multi, long milliseconds, void* engine) noexcept;
    // curl's next deadline (onTimer's work).
    void setCurlTimer(long milliseconds);
    // Waits for curl's next deadline unless an earlier wait is pending.
    void armTimer();
    // Drives the engine at deadline, for curl's timer or the network-path
    // probe of waiting loads.
    void waitThenDrive(bool curlTimer, std::chrono::steady_clock::time_point deadline);

    void startTransfer(const std::shared_ptr<URLSessionTask>& task);
    void cancelTransfer(const std::shared_ptr<URLSessionTask>& task);
    void resumeBody(const std::shared_ptr<URLSessionTask>& task);
    void readOnBody(const std::shared_ptr<URLSessionTask>& task);
    void finishTransfer(CURL* easy, CURLcode result);
    std::unique_ptr<Transfer> detach(CURL* easy);
    // With waitsForConnectivity: whether a failed load waits for a network
    // path instead of failing.
    bool waitsForNetworkPath(const std::shared_ptr<URLSessionTask>& task, CURLcode result);
    // Retries waiting loads once there is a path; fails those past their
    // resource time-out.
    void serviceWaitingTasks();

    // First member, so destroyed last.
    DestroyedSignal destroyed_;
    const URLSessionConfiguration configuration_;
    std::shared_ptr<const ExtraCertificateAuthorities> extraAuthorities_;
    // Body buffers shared by the session's data tasks.
    std::shared_ptr<BodyChunkPool> bodyPool_ = BodyChunkPool::make();
    std::shared_ptr<EasyHandlePool> handles_;
    std::shared_ptr<KeptPartialFiles> keptFiles_;
    std::unique_ptr<Io> io_;

    std::mutex mutex_;
    std::vector<Command> commands_;
    bool driving_ = false;     // a thread runs drive()
    bool scheduled_ = false;   // a drive is queued on the pool
    bool socketsReady_ = false;
    bool timerDue_ = false;
    bool stopping_ = false;
    bool stopped_ = false;
    bool watching_ = false;    // a wait on the epoll set is pending
    bool timerArmed_ = false;  // a wait for curl's timer is pending
    std::size_t transferCount_ = 0;

    // Driving thread only.
    CURLM* multi_ = nullptr;
    using SteadyTime = std::chrono::steady_clock::time_point;
    std::optional<SteadyTime> curlDeadline_;
    SteadyTime armedDeadline_{};
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
    // Loads waiting for a network path, and when each stops waiting (its
    // first start plus the resource time-out; kept across retries).
    std::vector<std::shared_ptr<URLSessionTask>> waiting_;
    std::unordered_map<const URLSessionTask*, SteadyTime> waitDeadlines_;
    SteadyTime nextProbe_{};
};

}  // namespace nvk::detail
