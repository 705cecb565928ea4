// A data task loaded by a URL-protocol handler in place of the network.

#include "BodyLimits.h"
#include "TaskAccess.h"
#include "nvk/URLError.h"
#include "nvk/URLProtocol.h"
#include "nvk/detail/SharedAsioPool.h"

#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

namespace nvk::detail {

namespace {

// Feeds the task from its handler, as the engine feeds it from curl, and
// holds an awaitable load to its options as the engine does. The first end
// (finished or failed) decides, unless a cancel came first.
class ProtocolLoadClient final : public URLProtocolClient {
public:
    // The options are copied once, so the limits stay fixed for the whole load. Without options no
    // limit on the body applies.
    explicit ProtocolLoadClient(const std::shared_ptr<URLSessionDataTask>& task)
        : task_(task), options_(TaskAccess::dataOptions(*task)) {}

    void didReceiveResponse(URLProtocol&, std::shared_ptr<const URLResponse> response, URLCacheStoragePolicy) override {
        auto task = running();
        if (!task || !response) return;
        const auto declared = response->expectedContentLength();
        // The test for a positive length comes before the cast, since a negative one would turn
        // into a huge unsigned number.
        if (options_ && !options_->discardBody && declared > 0 &&
            static_cast<std::uint64_t>(declared) > options_->maxBodyBytes) {
            TaskAccess::fail(task, declaredBodyTooLargeError(static_cast<std::uint64_t>(declared), options_->maxBodyBytes,
                                                             task->originalRequest().url.absoluteString()));
            return;
        }
        // Recorded on the task because didFinishLoading() later checks that a response exists.
        TaskAccess::setResponse(*task, response);
        TaskAccess::deliverResponse(task, std::move(response), false, true);
    }

    void didLoadData(URLProtocol&, std::vector<std::uint8_t> data) override {
        auto task = running();
        if (!task || data.empty()) return;
        if (options_ && options_->discardBody) {
            // Discarded bytes are counted on the task but neither delivered nor held to the size
            // limit.
            TaskAccess::noteDiscarded(*task, data.size());
            return;
        }
        if (options_) {
            std::lock_guard lock(mutex_);
            // Subtracting cannot wrap, as kept_ never exceeds the limit, whereas adding the two
            // sizes could. With a limit of 100 and 60 kept, 40 more bytes pass and 41 fail. Check
            // and update share one lock, so two chunks cannot both claim the same room.
            if (data.size() > options_->maxBodyBytes - kept_) {
                TaskAccess::fail(task, bodyTooLargeError(options_->maxBodyBytes, task->originalRequest().url.absoluteString()));
                return;
            }
            kept_ += data.size();
        }
        TaskAccess::deliverData(task, BodyChunk(std::move(data)));
    }

    // Fails the load at the task's deadline. The wait ends with the client,
    // which the task lets go of when it completes.
    void failAt(std::chrono::steady_clock::time_point deadline) {
        // Needs options with a deadline, which are read without a check below; startProtocolLoad()
        // calls this only when the task has one.
        timer_.emplace(sharedAsioPool(), deadline);
        // The handler holds the task weakly and its own copy of the deadline, not the client, so
        // it may still run after the client is gone. Destroying the timer ends the wait with an
        // error, which is ignored.
        timer_->async_wait([task = task_, after = *options_->deadline](const asio::error_code& error) {
            auto loading = task.lock();
            if (error || !loading) return;
            TaskAccess::fail(loading, deadlineError(after, loading->originalRequest().url.absoluteString()));
        });
    }

    std::optional<URLProtocolLoadOptions> loadOptions() const override {
        if (!options_) return std::nullopt;
        return URLProtocolLoadOptions{
            .maxBodyBytes = options_->maxBodyBytes, .discardBody = options_->discardBody, .deadline = options_->deadline};
    }

    void didFailWithError(URLProtocol&, ErrorPtr error) override {
        // A null error means success to end(), so a handler that fails without giving one is
        // reported as unknown.
        end(error ? std::move(error) : std::make_shared<URLError>(URLError::Code::unknown));
    }

    void didFinishLoading(URLProtocol&) override {
        auto task = task_.lock();
        // Finishing without ever having reported a response counts as a failure.
        end(task && task->response() ? nullptr
                                     : std::make_shared<URLError>(URLError::Code::badServerResponse, "bad server response"));
    }

private:
    // The task while its load goes on; none once it stopped.
    std::shared_ptr<URLSessionDataTask> running() const {
        // Returns a strong reference, which keeps the task alive while the caller uses it.
        auto task = task_.lock();
        return task && task->state() == URLSessionTask::State::running ? task : nullptr;
    }

    void end(ErrorPtr error) {
        auto task = task_.lock();
        // Only the call that wins the claim completes the task; later ends do nothing.
        if (task && TaskAccess::claimOutcome(*task, false)) TaskAccess::complete(task, std::move(error));
    }

    // Weak because the task holds the client in protocolClient_; a strong pointer back would keep
    // both alive for good.
    std::weak_ptr<URLSessionDataTask> task_;
    const std::optional<URLSession::DataOptions> options_;
    std::mutex mutex_;
    // Body bytes let through so far, guarded by mutex_.
    std::size_t kept_ = 0;
    std::optional<asio::steady_timer> timer_;
};

}  // namespace

// Returns true when the load has been dealt with here, even if the task was stopped before it
// began, and false when no handler takes it. The first class that accepts the request decides;
// later ones are not asked, even if it then makes no handler.
bool TaskAccess::startProtocolLoad(const std::shared_ptr<URLSessionTask>& task, URLSession& session) {
    const auto& classes = session.configuration().protocolClasses;
    if (classes.empty()) return false;
    auto dataTask = std::dynamic_pointer_cast<URLSessionDataTask>(task);
    if (!dataTask || std::dynamic_pointer_cast<URLSessionUploadTask>(task)) return false;
    for (const auto& protocolClass : classes) {
        if (!protocolClass || !protocolClass->canInit(task->originalRequest())) continue;
        auto client = std::make_shared<ProtocolLoadClient>(dataTask);
        auto protocol = protocolClass->make(protocolClass->canonicalRequest(task->originalRequest()), client);
        if (!protocol) return false;
        {
            // A task stopped since resume() has been ended by its stop; its
            // handler never starts.
            std::lock_guard lock(task->mutex_);
            // Checked under the same lock that publishes the handler, so a stop is either seen
            // here or finds protocol_ already set.
            if (task->state_ != URLSessionTask::State::running || task->done_) return true;
            task->protocol_ = protocol;
            task->protocolClient_ = client;
            task->protocolStarting_ = true;
        }
        if (const auto due = deadline(*task)) {
            // A deadline already past fails the task at once, without a timer.
            if (*due <= std::chrono::steady_clock::now()) {
                fail(task, deadlineError(*dataOptions(*dataTask)->deadline, task->originalRequest().url.absoluteString()));
            } else {
                client->failAt(*due);
            }
        }
        bool start = false;
        {
            std::lock_guard lock(task->mutex_);
            // Read again because the task may have ended since the first check, for instance
            // through the deadline above.
            start = task->state_ == URLSessionTask::State::running;
        }
        // Called without the lock, since a handler may report to its client from inside
        // startLoading() and so reach the task again.
        if (start) protocol->startLoading();
        bool stopNow = false;
        {
            std::lock_guard lock(task->mutex_);
            task->protocolStarting_ = false;
            // A stop noted while the handler was starting is carried out only now, after
            // startLoading() has returned. If the handler was never started, the note is cleared
            // and stopLoading() is not called.
            stopNow = std::exchange(task->protocolStopPending_, false) && start;
        }
        if (stopNow) protocol->stopLoading();
        return true;
    }
    return false;
}

}  // namespace nvk::detail
