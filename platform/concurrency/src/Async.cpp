#include "nvk/Async.h"

#include <utility>

namespace nvk::detail {

namespace {

// The body this thread is starting inside its caller's await, and whether
// it has ended.
struct Starting {
    const AsyncPromiseBase* promise;
    bool ended;
};
thread_local Starting* tlsStarting = nullptr;

}  // namespace

bool AsyncPromiseBase::start(std::coroutine_handle<> body) noexcept {
    Starting starting{this, false};
    Starting* outer = std::exchange(tlsStarting, &starting);
    body.resume();
    tlsStarting = outer;
    return starting.ended;
}

std::coroutine_handle<> AsyncPromiseBase::returnToCaller() noexcept {
    if (tlsStarting && tlsStarting->promise == this) {
        // Ended before its start returned: the caller's await goes on from
        // there, on the thread that runs the caller's executor.
        tlsStarting->ended = true;
        if (ctx && callerExecutor && ctx->executor() != callerExecutor) {
            ctx->setExecutor(callerExecutor->shared_from_this());
        }
        return std::noop_coroutine();
    }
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
