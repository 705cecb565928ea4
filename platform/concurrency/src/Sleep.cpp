#include "nvk/Sleep.h"

#include "nvk/Error.h"
#include "nvk/GlobalConcurrentExecutor.h"

#include <atomic>
#include <memory>

namespace nvk {

namespace {

// Shared by the sleeping frame, its timer job and its cancellation
// handler. The timer and the handler race for `claimed`; the winner
// resumes the frame, but only once await_suspend has finished its set-up
// (the later of "fired" and "set up" resumes).
struct SleepState {
    static constexpr unsigned kFired = 1;
    static constexpr unsigned kSetUp = 2;

    std::atomic<bool> claimed{false};
    std::atomic<unsigned> phase{0};
    bool cancelled = false;
    std::coroutine_handle<> handle;
    detail::TaskContext* ctx = nullptr;
    std::shared_ptr<ScheduledJob> timer;
};

class SleepAwaiter {
public:
    explicit SleepAwaiter(Duration delay) : delay_(delay) {}

    bool await_ready() {
        ctx_ = detail::currentTask();
        alreadyCancelled_ = ctx_ && ctx_->isCancelled();
        return alreadyCancelled_;
    }

    bool await_suspend(std::coroutine_handle<> h) {
        auto state = std::make_shared<SleepState>();
        state->handle = h;
        state->ctx = ctx_;
        state_ = state;
        Executor& executor = ctx_ ? *ctx_->executor() : static_cast<Executor&>(GlobalConcurrentExecutor::shared());

        state->timer = executor.enqueueAfter(delay_, [state] {
            if (state->claimed.exchange(true)) return;
            if (state->phase.fetch_or(SleepState::kFired) & SleepState::kSetUp) {
                // This job runs on the task's executor: resume in place.
                if (state->ctx) {
                    state->ctx->resumeHere(state->handle);
                } else {
                    state->handle.resume();
                }
            }
        });
        if (ctx_) {
            handlerId_ = ctx_->addCancellationHandler([state] {
                if (state->claimed.exchange(true)) return;
                state->cancelled = true;
                state->timer->cancel();
                if (state->phase.fetch_or(SleepState::kFired) & SleepState::kSetUp) {
                    detail::scheduleResume(state->ctx, state->handle);
                }
            });
        }
        // From here on the frame may be resumed on another thread.
        return !(state->phase.fetch_or(SleepState::kSetUp) & SleepState::kFired);
    }

    void await_resume() {
        if (alreadyCancelled_) throw CancellationError();
        if (ctx_) ctx_->removeCancellationHandler(handlerId_);
        if (state_->cancelled) throw CancellationError();
    }

private:
    Duration delay_;
    detail::TaskContext* ctx_ = nullptr;
    bool alreadyCancelled_ = false;
    detail::TaskContext::HandlerId handlerId_ = 0;
    std::shared_ptr<SleepState> state_;
};

struct YieldAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { detail::scheduleResume(detail::currentTask(), h); }
    void await_resume() const noexcept {}
};

}  // namespace

Async<void> sleep(Duration duration) { co_await SleepAwaiter(duration); }

Async<void> sleepUntil(ContinuousClock::Instant deadline) {
    co_await SleepAwaiter(deadline - ContinuousClock::now());
}

Async<void> sleepUntil(SuspendingClock::Instant deadline) {
    co_await SleepAwaiter(deadline - SuspendingClock::now());
}

Async<void> yieldNow() { co_await YieldAwaiter{}; }

}  // namespace nvk
