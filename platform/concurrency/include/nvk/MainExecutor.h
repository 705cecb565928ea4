#pragma once
// The main actor: one serial FIFO whose jobs run on the process's main
// thread, one job per turn, in enqueue order.
//
// Nothing runs by itself: the owner of the main thread drains it.
// - In the application, the main loop integration installs a wake-up
//   handler (called from any thread whenever a job or timer is added, so
//   it can wake the GLib main context), then calls runUntilIdle() on the
//   main thread and asks timeUntilNextTimer() for its next timeout.
// - In tests, the test thread (the main thread) calls runUntilIdle(),
//   runUntil(predicate) or, with the virtual clock, advance(by).
//
// Timers (enqueueAfter, and therefore sleeps of tasks on the main
// executor) run on the real monotonic clock, or on a virtual clock that
// only moves when advance() is called. Switch clocks only while no timer
// is pending.
//
// The draining calls must be made on the main thread and not from inside
// a main-executor job; otherwise they report misuse and return at once.

#include "nvk/Executor.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

namespace nvk {

class MainExecutor final : public Executor {
public:
    static MainExecutor& shared();
    // The thread that ran static initialisation (the process's main thread).
    static bool isMainThread() noexcept;

    void enqueue(Job job) override;
    std::shared_ptr<ScheduledJob> enqueueAfter(Duration delay, Job job) override;
    // True on the main thread while it runs a main-executor job.
    bool isCurrent() const noexcept override;
    std::string_view label() const noexcept override { return "nvk.main"; }

    // Runs queued jobs, and timers that are due, until none is left;
    // returns how many ran.
    std::size_t runUntilIdle();
    // Runs jobs (waiting for new ones and for real-clock timers) until
    // done() is true or `timeout` has passed on the real clock; returns
    // done(). done() is evaluated on the main thread between jobs.
    bool runUntil(const std::function<bool()>& done, Duration timeout = Duration::seconds(60));
    // Wakes a runUntil() that is waiting, so it re-evaluates its predicate.
    void wakeUp();

    // Called, on the enqueuing thread, after each enqueue and timer change.
    void setWakeUpHandler(std::function<void()> handler);
    // Time until the earliest pending timer falls due (zero if overdue).
    std::optional<Duration> timeUntilNextTimer() const;
    std::size_t pendingJobCount() const;
    std::size_t pendingTimerCount() const;

    // The virtual clock starts at zero when switched on.
    void useVirtualClock();
    void useRealClock();
    bool usesVirtualClock() const;
    // Virtual clock only: moves time forward by `by`, running every job
    // and, in deadline order, every timer that falls due on the way
    // (timers added by those jobs included).
    void advance(Duration by);
    Duration virtualNow() const;

    struct Impl;
    explicit MainExecutor(std::unique_ptr<Impl> impl);
    ~MainExecutor() override;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace nvk
