/*
 * Blocks the calling thread until a completion callback fires, draining the main queue meanwhile
 * when called on the main thread outside a main-executor job, and otherwise sleeping on a
 * condition variable.
 */
#include "nvk/BlockingWait.h"

#include "nvk/MainExecutor.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace nvk::detail {

void blockUntilDone(const std::function<bool(std::function<void()>)>& registerCallback) {
    struct Signal {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared with the callback, which may still be notifying after this function has returned.
    auto signal = std::make_shared<Signal>();
    auto wake = [signal] {
        {
            std::lock_guard lock(signal->mutex);
            signal->done = true;
        }
        signal->cv.notify_all();
        MainExecutor::shared().wakeUp();
    };
    if (!registerCallback(wake)) return;

    auto isDone = [&] {
        std::lock_guard lock(signal->mutex);
        return signal->done;
    };
    // The awaited work may need jobs queued for this very thread, so sleeping here could deadlock.
    if (MainExecutor::isMainThread() && !MainExecutor::shared().isCurrent()) {
        while (!MainExecutor::shared().runUntil(isDone, Duration::seconds(3600))) {
        }
        return;
    }
    std::unique_lock lock(signal->mutex);
    signal->cv.wait(lock, [&] { return signal->done; });
}

}  // namespace nvk::detail
