#include "nvk/SerialDispatchQueue.h"

#include "nvk/SerialExecutor.h"

#include <deque>
#include <future>
#include <mutex>
#include <utility>

namespace nvk {

// Jobs wait in the queue's own list; the executor gets one drain job per
// burst, so a burst of events costs one thread wake-up, not one each.
struct SerialDispatchQueue::State : std::enable_shared_from_this<State> {
    std::shared_ptr<SerialExecutor> executor;
    std::mutex listMutex;
    std::deque<std::function<void()>> jobs;
    bool draining = false;
    // Held by whichever job (or synchronous body) runs.
    std::mutex running;

    void drain() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(listMutex);
                if (jobs.empty()) {
                    draining = false;
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            std::lock_guard lock(running);
            job();
        }
    }
};

SerialDispatchQueue::SerialDispatchQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    state_->executor = SerialExecutor::make(label_);
}

void SerialDispatchQueue::async(std::function<void()> job) {
    bool schedule = false;
    {
        std::lock_guard lock(state_->listMutex);
        state_->jobs.push_back(std::move(job));
        schedule = !std::exchange(state_->draining, true);
    }
    if (schedule) state_->executor->enqueue([state = state_] { state->drain(); });
}

void SerialDispatchQueue::sync(const std::function<void()>& body) {
    {
        std::unique_lock running(state_->running);
        std::unique_lock list(state_->listMutex);
        if (!state_->draining) {
            list.unlock();
            body();
            return;
        }
    }
    std::promise<void> done;
    async([&] {
        body();
        done.set_value();
    });
    done.get_future().wait();
}

}  // namespace nvk
