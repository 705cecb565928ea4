/*
 * Runs an action once a delay has passed without another schedule() call. Each call cancels the
 * previous task and starts a new one on the main executor.
 */
#include "nvk/Debouncer.h"

#include "nvk/Cancellation.h"
#include "nvk/Error.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sleep.h"

#include <utility>

namespace nvk {

std::shared_ptr<Debouncer> Debouncer::make(Duration delay, Action action) {
    return std::shared_ptr<Debouncer>(new Debouncer(delay, std::move(action)));
}

Debouncer::Debouncer(Duration delay, Action action) : delay_(delay), action_(std::move(action)) {}

Debouncer::~Debouncer() {
    if (task_) task_->cancel();
}

void Debouncer::schedule() {
    if (task_) task_->cancel();
    TaskOptions options;
    options.executor = MainExecutor::shared();
    // The captured pointer keeps the delay and action alive while the task runs.
    task_.emplace(std::move(options), [self = shared_from_this()] { return run(self); });
}

void Debouncer::cancel() {
    if (task_) task_->cancel();
    task_.reset();
}

Async<void> Debouncer::run(std::shared_ptr<Debouncer> self) {
    bool cancelledWhileSleeping = false;
    try {
        co_await sleep(self->delay_);
    } catch (const CancellationError&) {
        cancelledWhileSleeping = true;
    }
    // Cancellation can also arrive after the sleep has ended normally, so it is checked again
    // before the action.
    if (cancelledWhileSleeping || isTaskCancelled()) co_return;
    co_await self->action_();
}

}  // namespace nvk
