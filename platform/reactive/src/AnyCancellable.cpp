/*
 * Runs a cancel action at most once, on an explicit cancel() or when the last owner of the shared
 * State goes away.
 */
#include "nvk/AnyCancellable.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace nvk {

struct AnyCancellable::State {
    explicit State(std::function<void()> a) : action(std::move(a)) {}
    ~State() { run(); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void run() {
        // The first caller wins the exchange; a later or re-entrant one returns at once without
        // waiting, so isCancelled() can be true while the action still runs.
        if (cancelled.exchange(true, std::memory_order_acq_rel)) return;
        std::function<void()> toRun;
        {
            std::lock_guard lock(mutex);
            toRun = std::move(action);
            action = nullptr;
        }
        // Run without the mutex; the captures are released when toRun goes out of scope.
        if (toRun) toRun();
    }

    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::function<void()> action;
};

AnyCancellable::AnyCancellable(std::function<void()> cancel) : state_(std::make_shared<State>(std::move(cancel))) {}

AnyCancellable::AnyCancellable(std::shared_ptr<Cancellable> cancellable)
    : AnyCancellable([c = std::move(cancellable)] {
          if (c) c->cancel();
      }) {}

void AnyCancellable::cancel() {
    if (state_) state_->run();
}

bool AnyCancellable::isCancelled() const noexcept {
    return !state_ || state_->cancelled.load(std::memory_order_acquire);
}

void AnyCancellable::store(std::vector<AnyCancellable>& bag) const { bag.push_back(*this); }

}  // namespace nvk
