#pragma once
// Bridging callback-style code into a task.
//
//   int n = co_await withCheckedContinuation<int>([&](CheckedContinuation<int> c) {
//       startLegacyCall([c](int result) { c.resume(result); });
//   });
//
// The body runs at once, on the awaiting task's thread, with a
// continuation handle that may be copied and resumed from any thread. The
// awaiting task continues once the continuation is resumed: on its own
// executor, or straight away when the body itself resumed it before
// returning.
//
// Exactly once:
// - The first resume wins; every later resume (any copy, any thread) is a
//   programmer error, reported through reportConcurrencyMisuse and
//   otherwise ignored.
// - When the last copy of a continuation is destroyed without any resume,
//   that is reported too, and the awaiting task resumes by throwing
//   ContinuationDroppedError, so it never hangs silently.
//
// withCheckedThrowingContinuation is the same; resumeThrowing(error) makes
// the await throw that error (with its dynamic type). The non-throwing form
// accepts resumeThrowing as well, because in C++ every await may throw.
//
// Cost: one shared allocation for the state and one for the handle guard.

#include "nvk/ConcurrencyDiagnostics.h"
#include "nvk/Error.h"
#include "nvk/Result.h"
#include "nvk/detail/TaskContext.h"

#include <atomic>
#include <coroutine>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace nvk {

// Thrown by an await whose continuation was dropped without a resume.
class ContinuationDroppedError final : public Error {
public:
    explicit ContinuationDroppedError(std::string function);
    [[noreturn]] void raise() const override { throw *this; }
    ErrorPtr clone() const override { return std::make_shared<ContinuationDroppedError>(*this); }
};

namespace detail {

template <class T>
struct ContinuationState {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    static constexpr unsigned kReady = 1;
    static constexpr unsigned kBodyReturned = 2;

    std::string function;
    std::atomic<bool> claimed{false};
    std::atomic<unsigned> phase{0};
    std::optional<Stored> value;
    ErrorPtr error;
    std::coroutine_handle<> awaiting;
    TaskContext* ctx = nullptr;

    bool claim(const char* what) {
        if (claimed.exchange(true, std::memory_order_acq_rel)) {
            reportConcurrencyMisuse("Continuation misuse: " + function + " tried to resume its continuation more than once (" + what + ")");
            return false;
        }
        return true;
    }
    // After the result is stored: whoever comes second of "result ready" and
    // "body returned" resumes the awaiting coroutine.
    void publish() {
        if (phase.fetch_or(kReady, std::memory_order_acq_rel) & kBodyReturned) scheduleResume(ctx, awaiting);
    }
};

template <class T>
class ContinuationGuard {
public:
    explicit ContinuationGuard(std::shared_ptr<ContinuationState<T>> s) : state(std::move(s)) {}
    ~ContinuationGuard() {
        if (!state->claimed.exchange(true, std::memory_order_acq_rel)) {
            reportConcurrencyMisuse("Continuation misuse: " + state->function + " leaked its continuation without resuming it");
            state->error = std::make_shared<ContinuationDroppedError>(state->function);
            state->publish();
        }
    }
    ContinuationGuard(const ContinuationGuard&) = delete;
    ContinuationGuard& operator=(const ContinuationGuard&) = delete;
    std::shared_ptr<ContinuationState<T>> state;
};

}  // namespace detail

template <class T>
class CheckedContinuation {
public:
    using Value = T;

    template <class U = T>
        requires(!std::is_void_v<U>)
    void resume(U value) const {
        auto& s = *guard_->state;
        if (!s.claim("resume")) return;
        s.value.emplace(std::move(value));
        s.publish();
    }
    void resume() const
        requires std::is_void_v<T>
    {
        auto& s = *guard_->state;
        if (!s.claim("resume")) return;
        s.value.emplace();
        s.publish();
    }
    template <class U = T>
        requires(!std::is_void_v<U>)
    void resumeReturning(U value) const { resume(std::move(value)); }
    // A null error is replaced by a generic one.
    void resumeThrowing(ErrorPtr error) const {
        auto& s = *guard_->state;
        if (!s.claim("resumeThrowing")) return;
        s.error = error ? std::move(error) : std::make_shared<Error>("nvk.CheckedContinuation", 2, "Resumed with a null error");
        s.publish();
    }
    void resumeWith(Result<T> result) const {
        if (result.isFailure()) return resumeThrowing(result.error());
        if constexpr (std::is_void_v<T>) {
            resume();
        } else {
            resume(std::move(result).get());
        }
    }

private:
    template <class, class>
    friend class ContinuationAwaiter;
    explicit CheckedContinuation(std::shared_ptr<detail::ContinuationGuard<T>> g) : guard_(std::move(g)) {}
    std::shared_ptr<detail::ContinuationGuard<T>> guard_;
};

template <class T, class Body>
class [[nodiscard]] ContinuationAwaiter {
public:
    ContinuationAwaiter(Body body, std::string function) : body_(std::move(body)), function_(std::move(function)) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) {
        auto state = std::make_shared<detail::ContinuationState<T>>();
        state->function = std::move(function_);
        state->awaiting = h;
        state->ctx = detail::currentTask();
        state_ = state;
        // Once the continuation is resumed, this awaiter may be destroyed on
        // another thread: touch only locals from here on.
        {
            auto body = std::move(body_);
            body(CheckedContinuation<T>(std::make_shared<detail::ContinuationGuard<T>>(state)));
        }
        using S = detail::ContinuationState<T>;
        return !(state->phase.fetch_or(S::kBodyReturned, std::memory_order_acq_rel) & S::kReady);
    }
    T await_resume() {
        auto& s = *state_;
        if (s.error) s.error->raise();
        if constexpr (!std::is_void_v<T>) return std::move(*s.value);
    }

private:
    Body body_;
    std::string function_;
    std::shared_ptr<detail::ContinuationState<T>> state_;
};

template <class T, class Body>
ContinuationAwaiter<T, std::decay_t<Body>> withCheckedContinuation(Body&& body, std::string function = "withCheckedContinuation") {
    return {std::forward<Body>(body), std::move(function)};
}

template <class T, class Body>
ContinuationAwaiter<T, std::decay_t<Body>> withCheckedThrowingContinuation(Body&& body, std::string function = "withCheckedThrowingContinuation") {
    return {std::forward<Body>(body), std::move(function)};
}

}  // namespace nvk
