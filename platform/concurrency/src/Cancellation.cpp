/*
 * Lets code in a running task poll for cancellation or tie a handler to a scope; outside any task
 * nothing counts as cancelled.
 */
#include "nvk/Cancellation.h"

#include "nvk/Error.h"

namespace nvk {

bool isTaskCancelled() noexcept {
    auto* ctx = detail::currentTask();
    return ctx && ctx->isCancelled();
}

void checkCancellation() {
    if (isTaskCancelled()) throw CancellationError();
}

TaskCancellationHandlerScope::TaskCancellationHandlerScope(std::function<void()> onCancel) : ctx_(detail::currentTask()), id_(0) {
    if (ctx_) id_ = ctx_->addCancellationHandler(std::move(onCancel));
}

// Waits out a handler running on another thread, so what it captured may die after this scope.
TaskCancellationHandlerScope::~TaskCancellationHandlerScope() {
    if (ctx_) ctx_->removeCancellationHandler(id_);
}

}  // namespace nvk
