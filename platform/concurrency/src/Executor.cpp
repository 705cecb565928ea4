#include "nvk/Executor.h"

#include "nvk/detail/TaskContext.h"

namespace nvk {

ScheduledJob::~ScheduledJob() = default;
Executor::~Executor() = default;

bool HopAwaiter::await_ready() const noexcept {
    auto* ctx = detail::currentTask();
    return ctx && ctx->executor() == target_.get();
}

void HopAwaiter::await_suspend(std::coroutine_handle<> awaiting) {
    auto* ctx = detail::currentTask();
    if (!ctx) {
        target_->enqueue([awaiting] { awaiting.resume(); });
        return;
    }
    ctx->setExecutor(target_);
    // From here the task may resume on another thread: no member access.
    ctx->schedule(awaiting);
}

}  // namespace nvk
