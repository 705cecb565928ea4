/*
 * Queues jobs from any thread and runs them on the main thread, one at a time. Immediate jobs sit
 * in a deque and delayed ones in a map ordered by deadline; both are guarded by one mutex, which
 * is released while a job runs. runUntilIdle() moves due timers into the deque and empties it, and
 * runUntil() alternates that with sleeping until new work, a wake-up or the next deadline. Time
 * comes from the real clock or from a virtual one that moves only through advance(), which runs
 * timers in deadline order.
 */
#include "nvk/MainExecutor.h"

#include "nvk/Clocks.h"
#include "nvk/ContainedCall.h"
#include "nvk/ConcurrencyDiagnostics.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <unistd.h>
#include <utility>

namespace nvk {

namespace {
// Set while a main job runs on this thread; isCurrent() reads it and the drain functions use it to
// refuse nesting.
thread_local bool tlsRunningMainJob = false;

class RunningMainJob {
public:
    RunningMainJob() { tlsRunningMainJob = true; }
    // Plain false is enough, as runUntilIdle() never starts a job inside another.
    ~RunningMainJob() { tlsRunningMainJob = false; }
    RunningMainJob(const RunningMainJob&) = delete;
    RunningMainJob& operator=(const RunningMainJob&) = delete;
};

// Waits are cut into slices so that huge timeouts cannot overflow the
// condition variable's clock arithmetic.
constexpr auto kLongestWait = std::chrono::hours(1);
}  // namespace

struct MainExecutor::Impl {
    using TimerKey = std::pair<Duration, std::uint64_t>;

    mutable std::mutex mutex;
    std::condition_variable workArrived;
    std::deque<Job> jobs;
    std::map<TimerKey, Job> timers;
    // Second half of the timer key. It keeps keys unique and runs equal deadlines in the order
    // they were added: of two timers due at 5 s, sequence 3 goes before 4.
    std::uint64_t nextTimerSeq = 0;
    bool virtualClock = false;
    Duration virtualNow;
    // Makes runUntil() check its predicate again though no job was queued. Being a flag under the
    // mutex, it also survives a wake-up sent before the wait begins.
    bool wakeRequested = false;
    std::shared_ptr<std::function<void()>> wakeUpHandler;

    Duration nowLocked() const { return virtualClock ? virtualNow : SuspendingClock::now().sinceEpoch(); }

    // Moves the timers that are due into the job queue, in deadline order.
    void collectDueTimersLocked() {
        const Duration now = nowLocked();
        while (!timers.empty() && timers.begin()->first.first <= now) {
            jobs.push_back(std::move(timers.begin()->second));
            timers.erase(timers.begin());
        }
    }

    // Leaves `lock` released. The handler is copied first and called without the mutex, so it may
    // call back into this executor or be replaced meanwhile.
    void notify(std::unique_lock<std::mutex>& lock) {
        auto handler = wakeUpHandler;
        lock.unlock();
        workArrived.notify_all();
        if (handler && *handler) (*handler)();
    }
};

namespace {
// Finds its job by key, so it stays harmless after the timer has fired or was cancelled. owner_
// keeps the executor, and with it impl_, alive.
class MainTimer final : public ScheduledJob {
public:
    MainTimer(std::shared_ptr<Executor> owner, MainExecutor::Impl* impl, std::pair<Duration, std::uint64_t> key)
        : owner_(std::move(owner)), impl_(impl), key_(key) {}
    void cancel() noexcept override {
        // Destroyed once the lock is released: what the job captured may
        // post to this executor from its destructor.
        Executor::Job job;
        std::lock_guard lock(impl_->mutex);
        const auto found = impl_->timers.find(key_);
        // Already cancelled or already moved to the job queue, where it can no longer be
        // withdrawn.
        if (found == impl_->timers.end()) return;
        job = std::move(found->second);
        impl_->timers.erase(found);
    }

private:
    std::shared_ptr<Executor> owner_;
    MainExecutor::Impl* impl_;
    std::pair<Duration, std::uint64_t> key_;
};
}  // namespace

MainExecutor::MainExecutor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MainExecutor::~MainExecutor() = default;

MainExecutor& MainExecutor::shared() {
    // Never destroyed, like the main thread's run loop.
    static auto* instance = new std::shared_ptr<MainExecutor>(std::make_shared<MainExecutor>(std::make_unique<Impl>()));
    return **instance;
}

bool MainExecutor::isMainThread() noexcept {
    // On Linux the main thread's id equals the process id; the answer is cached per thread to
    // spare the system calls.
    static thread_local const bool isMain = ::gettid() == ::getpid();
    return isMain;
}

void MainExecutor::enqueue(Job job) {
    std::unique_lock lock(impl_->mutex);
    impl_->jobs.push_back(std::move(job));
    impl_->notify(lock);
}

std::shared_ptr<ScheduledJob> MainExecutor::enqueueAfter(Duration delay, Job job) {
    std::unique_lock lock(impl_->mutex);
    // A negative delay counts as zero. Even then the job waits in the map until the next
    // collection, behind the jobs already queued.
    Impl::TimerKey key{impl_->nowLocked() + std::max(delay, Duration::zero()), impl_->nextTimerSeq++};
    impl_->timers.emplace(key, std::move(job));
    // A waiting runUntil() looks again: its predicate may watch the timers,
    // and on the real clock its wait may now end too late.
    impl_->wakeRequested = true;
    impl_->notify(lock);
    return std::make_shared<MainTimer>(shared_from_this(), impl_.get(), key);
}

bool MainExecutor::isCurrent() const noexcept { return tlsRunningMainJob && isMainThread(); }

std::size_t MainExecutor::runUntilIdle() {
    if (!isMainThread() || tlsRunningMainJob) {
        reportConcurrencyMisuse("MainExecutor drained off the main thread or from inside a main-executor job");
        return 0;
    }
    std::size_t count = 0;
    for (;;) {
        Job job;
        {
            std::lock_guard lock(impl_->mutex);
            // Repeated before each job, so timers that come due during a long drain, and jobs
            // added by other jobs, run before this returns.
            impl_->collectDueTimersLocked();
            if (impl_->jobs.empty()) break;
            job = std::move(impl_->jobs.front());
            impl_->jobs.pop_front();
        }
        // Declared after `job`, so the flag is cleared before the job's captures are destroyed.
        RunningMainJob running;
        // The main loop runs the queue (from GLib's dispatch): a job that
        // throws is reported and the next one runs.
        callContained(job);
        ++count;
    }
    return count;
}

// Returns whether done() held, and checks it at least once even when the timeout is zero. On
// misuse it neither drains nor waits.
bool MainExecutor::runUntil(const std::function<bool()>& done, Duration timeout) {
    if (!isMainThread() || tlsRunningMainJob) {
        reportConcurrencyMisuse("MainExecutor drained off the main thread or from inside a main-executor job");
        return done();
    }
    // The timeout runs on the real clock even when timers use the virtual one.
    const auto deadline = SuspendingClock::now() + timeout;
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        std::unique_lock lock(impl_->mutex);
        // Work or a wake-up may have arrived between done() and taking the lock; sleeping now
        // would miss it.
        if (impl_->wakeRequested || !impl_->jobs.empty()) {
            impl_->wakeRequested = false;
            continue;
        }
        const auto now = SuspendingClock::now();
        if (now >= deadline) {
            // done() may ask the executor (pending timers, jobs): never under its lock.
            lock.unlock();
            return done();
        }
        Duration wait = deadline - now;
        // With 10 s left and a timer due in 3 s, the wait is 3 s. Virtual timers are left out
        // because sleeping never makes them due.
        if (!impl_->virtualClock && !impl_->timers.empty()) {
            wait = std::min(wait, impl_->timers.begin()->first.first - now.sinceEpoch());
        }
        // An overdue timer gives a negative wait, which becomes zero.
        auto slice = std::min<std::chrono::nanoseconds>(std::max(wait.toChrono(), std::chrono::nanoseconds::zero()), kLongestWait);
        impl_->workArrived.wait_for(lock, slice, [&] { return impl_->wakeRequested || !impl_->jobs.empty(); });
        // Safe to clear here, since the loop evaluates done() again before it can sleep.
        impl_->wakeRequested = false;
    }
}

// Only rouses runUntil(); unlike enqueue(), it does not call the wake-up handler.
void MainExecutor::wakeUp() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->wakeRequested = true;
    }
    impl_->workArrived.notify_all();
}

void MainExecutor::setWakeUpHandler(std::function<void()> handler) {
    auto next = handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
    std::lock_guard lock(impl_->mutex);
    // The previous handler goes in `next`, destroyed after the lock.
    impl_->wakeUpHandler.swap(next);
}

std::optional<Duration> MainExecutor::timeUntilNextTimer() const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->timers.empty()) return std::nullopt;
    // An overdue timer reports zero, and no timer at all gives nullopt.
    return std::max(impl_->timers.begin()->first.first - impl_->nowLocked(), Duration::zero());
}

std::size_t MainExecutor::pendingJobCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->jobs.size();
}

std::size_t MainExecutor::pendingTimerCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->timers.size();
}

void MainExecutor::useVirtualClock() {
    std::lock_guard lock(impl_->mutex);
    impl_->virtualClock = true;
    // Each call restarts virtual time at zero; deadlines already in the map stay as they are.
    impl_->virtualNow = Duration::zero();
}

void MainExecutor::useRealClock() {
    std::lock_guard lock(impl_->mutex);
    impl_->virtualClock = false;
}

bool MainExecutor::usesVirtualClock() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->virtualClock;
}

// Call on the main thread, outside any main job, as runUntilIdle() requires. Time moves from
// deadline to deadline instead of jumping: advancing 5 s with timers at 1 s and 3 s runs the first
// at 1 s, and if it adds a timer for 1 s later, that one runs at 2 s, before the one at 3 s.
void MainExecutor::advance(Duration by) {
    if (!usesVirtualClock()) {
        reportConcurrencyMisuse("MainExecutor::advance needs the virtual clock");
        return;
    }
    Duration target;
    {
        std::lock_guard lock(impl_->mutex);
        target = impl_->virtualNow + std::max(by, Duration::zero());
    }
    for (;;) {
        runUntilIdle();
        std::lock_guard lock(impl_->mutex);
        if (impl_->timers.empty() || impl_->timers.begin()->first.first > target) break;
        // max() keeps time from going backwards when a deadline is already past.
        impl_->virtualNow = std::max(impl_->virtualNow, impl_->timers.begin()->first.first);
    }
    {
        std::lock_guard lock(impl_->mutex);
        // Covers the stretch after the last due timer: in the example above, from 3 s to 5 s.
        impl_->virtualNow = std::max(impl_->virtualNow, target);
    }
    runUntilIdle();
}

Duration MainExecutor::virtualNow() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->virtualNow;
}

}  // namespace nvk
