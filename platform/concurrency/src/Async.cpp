#include "nvk/Async.h"

namespace nvk::detail {

std::coroutine_handle<> AsyncPromiseBase::returnToCaller() noexcept {
    if (!continuation) return std::noop_coroutine();
    if (ctx && callerExecutor && ctx->executor() != callerExecutor) {
        // The body hopped away: return to the caller's executor, as a call
        // into an actor returns to the calling actor. The caller's executor
        // is alive: the task retains every executor it has run on.
        ctx->setExecutor(callerExecutor->shared_from_this());
        ctx->schedule(continuation);
        return std::noop_coroutine();
    }
    return continuation;
}

}  // namespace nvk::detail
