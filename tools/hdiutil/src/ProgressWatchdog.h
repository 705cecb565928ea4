#pragma once
// Ends a read that has stopped making progress: a library that loops over
// bytes it already holds (a crafted file system can make one do so) calls
// back nothing and cannot be stopped from inside.
//
// The watchdog measures the CPU time of the thread that made it (so a
// loaded machine does not count as a stall): once that thread has spent
// `limit` of CPU time without a progress() call, onStall runs on the
// watchdog's own thread. onStall must end the process (it cannot stop the
// looping thread); it runs at most once. Destroying the watchdog stops it
// and waits for its thread. progress() may be called from any thread;
// construction and destruction from the watched thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace nvk::hdiutil {

class ProgressWatchdog {
public:
    ProgressWatchdog(std::chrono::milliseconds limit, std::function<void()> onStall);
    ~ProgressWatchdog();
    ProgressWatchdog(const ProgressWatchdog&) = delete;
    ProgressWatchdog& operator=(const ProgressWatchdog&) = delete;

    void progress() noexcept { progress_.fetch_add(1, std::memory_order_relaxed); }

private:
    void watch(clockid_t clock);

    std::chrono::milliseconds limit_;
    std::function<void()> onStall_;
    std::atomic<std::uint64_t> progress_{0};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace nvk::hdiutil
