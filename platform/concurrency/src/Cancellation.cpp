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

namespace detail {

CancellationHandlerScope::CancellationHandlerScope(std::function<void()> onCancel) : ctx_(currentTask()), id_(0) {
    if (ctx_) id_ = ctx_->addCancellationHandler(std::move(onCancel));
}

CancellationHandlerScope::~CancellationHandlerScope() {
    if (ctx_) ctx_->removeCancellationHandler(id_);
}

}  // namespace detail
}  // namespace nvk
