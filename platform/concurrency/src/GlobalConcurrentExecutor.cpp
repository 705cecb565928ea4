/*
 * Runs jobs on one process-wide asio thread pool and provides delayed jobs for it and for other
 * executors. An immediate job goes straight to the pool. A delayed one waits in a timer on that
 * pool and is enqueued on its target executor when due, so the target decides where it runs. A
 * thread-local flag, set by a scope object, makes jobs enqueued from a pool thread stay with that
 * thread's own queue.
 */
#include "nvk/GlobalConcurrentExecutor.h"

#include "AsioPool.h"
#include "AsioTimers.h"
#include "nvk/ContinueOnThisThread.h"
#include "nvk/detail/SharedAsioPool.h"

#include <asio/defer.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace nvk {

namespace {

// Longer delays are clamped so the timer's time point cannot overflow.
constexpr auto kLongestTimerDelay = std::chrono::hours(24 * 365 * 100);

// Must be owned by a shared_ptr before start() or cancel(), since both call shared_from_this().
// The pending wait holds a reference, so the timer fires even if the caller drops its handle.
class PoolTimer final : public ScheduledJob, public std::enable_shared_from_this<PoolTimer> {
public:
    explicit PoolTimer(asio::thread_pool& pool) : strand_(asio::make_strand(pool)), timer_(strand_) {}

    void start(Duration delay, std::shared_ptr<Executor> target, Executor::Job job) {
        // A negative delay becomes zero and a huge one 100 years, about 3.2 * 10^18 ns, which
        // still fits in 64 bits.
        auto wait = std::clamp<std::chrono::nanoseconds>(delay.toChrono(), std::chrono::nanoseconds::zero(), kLongestTimerDelay);
        timer_.expires_after(wait);
        timer_.async_wait([self = shared_from_this(), target = std::move(target), job = std::move(job)](const std::error_code& ec) mutable {
            // The wait may have expired, with no error, just before cancel() ran; the flag catches
            // that case. Once the job is on the target, cancelling no longer stops it.
            if (ec || self->cancelled_.load(std::memory_order_acquire)) return;
            target->enqueue(std::move(job));
        });
    }

    void cancel() noexcept override {
        // Only the first call goes on; the flag takes effect at once, before the posted cancel
        // reaches the strand.
        if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
        // The timer object is only touched on its strand.
        asio::post(strand_, [self = shared_from_this()] { self->timer_.cancel(); });
    }

private:
    // Declared before timer_, which is constructed from it.
    asio::strand<asio::thread_pool::executor_type> strand_;
    asio::steady_timer timer_;
    std::atomic<bool> cancelled_{false};
};

thread_local bool continuesOnThisThread = false;

}  // namespace

// Saves the previous value so that nested scopes restore the outer state; must end on the thread
// that created it.
ContinueOnThisThreadScope::ContinueOnThisThreadScope() noexcept : previous_(continuesOnThisThread) {
    continuesOnThisThread = true;
}

ContinueOnThisThreadScope::~ContinueOnThisThreadScope() { continuesOnThisThread = previous_; }

bool ContinueOnThisThreadScope::isActive() noexcept { return continuesOnThisThread; }

GlobalConcurrentExecutor::GlobalConcurrentExecutor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlobalConcurrentExecutor::~GlobalConcurrentExecutor() = default;

// hardware_concurrency() may return 0, so the pool gets at least two threads.
GlobalConcurrentExecutor& GlobalConcurrentExecutor::shared() {
    // Never destroyed: tasks may still run while static objects are torn
    // down at exit, and every task may reach the pool.
    static auto* instance = new std::shared_ptr<GlobalConcurrentExecutor>(std::make_shared<GlobalConcurrentExecutor>(
        std::make_unique<Impl>(std::max(2u, std::thread::hardware_concurrency()))));
    return **instance;
}

void GlobalConcurrentExecutor::enqueue(Job job) {
    // defer keeps the job in this worker's own queue (no wake-up); post
    // hands it to whichever thread is idle.
    if (continuesOnThisThread && isCurrent()) {
        asio::defer(impl_->pool, std::move(job));
    } else {
        asio::post(impl_->pool, std::move(job));
    }
}

std::shared_ptr<ScheduledJob> GlobalConcurrentExecutor::enqueueAfter(Duration delay, Job job) {
    if (delay <= Duration::zero()) {
        enqueue(std::move(job));
        // The job is already queued, so the null target asks for a handle whose cancel() does
        // nothing.
        return detail::enqueueAfterOnPoolTimer(Duration::zero(), nullptr, nullptr);
    }
    return detail::enqueueAfterOnPoolTimer(delay, shared_from_this(), std::move(job));
}

// True on any thread of the pool, whatever job it is running.
bool GlobalConcurrentExecutor::isCurrent() const noexcept {
    return impl_->pool.get_executor().running_in_this_thread();
}

std::size_t GlobalConcurrentExecutor::threadCount() const noexcept { return impl_->threadCount; }

namespace detail {

asio::thread_pool& sharedAsioPool() { return GlobalConcurrentExecutor::shared().impl().pool; }

namespace {
// Lets callers call cancel() without a null check when there is no timer behind the handle.
struct NoJob final : ScheduledJob {
    void cancel() noexcept override {}
};
}  // namespace

std::shared_ptr<ScheduledJob> enqueueAfterOnPoolTimer(Duration delay, std::shared_ptr<Executor> target, Executor::Job job) {
    if (!target) return std::make_shared<NoJob>();
    auto timer = std::make_shared<PoolTimer>(GlobalConcurrentExecutor::shared().impl().pool);
    timer->start(delay, std::move(target), std::move(job));
    return timer;
}

}  // namespace detail
}  // namespace nvk
