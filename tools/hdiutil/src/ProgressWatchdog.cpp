/*
 * Watches one thread from another: watch() wakes at intervals and compares the progress counter
 * with the CPU time the constructing thread has used. Each change of the counter restarts the
 * measurement.
 */
#include "ProgressWatchdog.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <stdexcept>

namespace nvk::hdiutil {

namespace {

std::chrono::nanoseconds cpuTime(clockid_t clock) {
    timespec now{};
    if (::clock_gettime(clock, &now) != 0) return {};
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

ProgressWatchdog::ProgressWatchdog(std::chrono::milliseconds limit, std::function<void()> onStall)
    : limit_(limit), onStall_(std::move(onStall)) {
    clockid_t clock{};
    // The clock is fetched here because pthread_self() inside watch() would name the watchdog's
    // own thread.
    if (::pthread_getcpuclockid(::pthread_self(), &clock) != 0) throw std::runtime_error("no CPU clock for this thread");
    thread_ = std::thread([this, clock] { watch(clock); });
}

ProgressWatchdog::~ProgressWatchdog() {
    {
        // Setting the flag under the mutex keeps the change from falling between the waiter's test
        // and its sleep, where the notification would be lost.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
}

void ProgressWatchdog::watch(clockid_t clock) {
    // A tenth of the limit between looks: a stall is noticed within 1.1
    // limits of CPU time.
    const auto interval = std::max(limit_ / 10, std::chrono::milliseconds(1));
    std::uint64_t seen = progress_.load(std::memory_order_relaxed);
    auto since = cpuTime(clock);
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, interval, [this] { return stopping_; })) {
        const std::uint64_t now = progress_.load(std::memory_order_relaxed);
        const auto spent = cpuTime(clock);
        if (now != seen) {
            seen = now;
            // Counted from the look that noticed the change, not from the progress() call itself.
            since = spent;
        } else if (spent - since >= limit_) {
            lock.unlock();
            onStall_();
            return;
        }
    }
}

}  // namespace nvk::hdiutil
