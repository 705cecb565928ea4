#pragma once
// Async<T>: the return type of every asynchronous function (a C++20
// coroutine). It is lazy: nothing runs until the result is awaited with
// `co_await`, and then the body runs inside the awaiting task (same
// cancellation flag, name, priority, current executor). A body that hops to
// another executor returns to its caller on the caller's executor.
//
// An Async is move-only and awaited at most once. It can only be awaited
// from a coroutine that runs in a task (an Async body, a Task, a task group
// child); to start one from plain code use Task (Task.h) or, in tests and
// at the process edge, blockingWait (BlockingWait.h). Destroying an Async
// that was never awaited destroys its frame without running it.
//
// Exceptions thrown by the body propagate to the awaiter unchanged.
//
// Cost: one frame allocation per call and a thread-local marker. Awaiting
// runs the body at once, inside the await: a body that ends without
// suspending lets its caller go on as after a plain call, so a loop of
// awaits that complete at once keeps the stack flat whatever the compiler
// makes of coroutine transfers (GCC makes a real call of them below -O2).
// A body that suspended resumes its caller when it ends, directly, or
// through the caller's executor when the body changed executor.

#include "nvk/detail/TaskContext.h"

#include <coroutine>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace nvk {

template <class T = void>
class Async;

namespace detail {

struct AsyncPromiseBase {
    std::coroutine_handle<> continuation;
    TaskContext* ctx = nullptr;
    Executor* callerExecutor = nullptr;

    std::suspend_always initial_suspend() const noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) const noexcept {
            return self.promise().returnToCaller();
        }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() const noexcept { return {}; }

    // At the body's end, what to resume: the continuation; or nothing (a
    // no-op handle) when the body ended inside start(), whose await then
    // goes on by itself, or when the body hopped away (the continuation is
    // then scheduled on the caller's executor).
    std::coroutine_handle<> returnToCaller() noexcept;

    // Runs the body (this promise's coroutine) from its start until it
    // first suspends or ends; true when it ended. The body may be resumed
    // elsewhere, and the caller with it, as soon as it has suspended, so
    // nothing here touches the promise once the body runs.
    bool start(std::coroutine_handle<> body) noexcept;
};

template <class T>
struct AsyncPromise : AsyncPromiseBase {
    std::variant<std::monostate, T, std::exception_ptr> result;

    Async<T> get_return_object() noexcept;
    template <class U>
        requires std::is_convertible_v<U&&, T>
    void return_value(U&& value) {
        result.template emplace<1>(std::forward<U>(value));
    }
    void unhandled_exception() noexcept { result.template emplace<2>(std::current_exception()); }
    T take() {
        if (result.index() == 2) std::rethrow_exception(std::get<2>(result));
        return std::move(std::get<1>(result));
    }
};

template <>
struct AsyncPromise<void> : AsyncPromiseBase {
    std::exception_ptr error;

    Async<void> get_return_object() noexcept;
    void return_void() const noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }
    void take() {
        if (error) std::rethrow_exception(error);
    }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Async {
public:
    using value_type = T;
    using promise_type = detail::AsyncPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Async(Async&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Async& operator=(Async&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Async(const Async&) = delete;
    Async& operator=(const Async&) = delete;
    ~Async() { reset(); }

    struct Awaiter {
        Handle handle;
        bool await_ready() const noexcept { return false; }
        // Suspends the caller only when the body suspended (a body that
        // ended at once is not a hand-over: no stack grows).
        bool await_suspend(std::coroutine_handle<> awaiting) noexcept {
            auto& p = handle.promise();
            p.continuation = awaiting;
            p.ctx = detail::currentTask();
            p.callerExecutor = p.ctx ? p.ctx->executor() : nullptr;
            return !p.start(handle);
        }
        T await_resume() { return handle.promise().take(); }
    };
    Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }
    Awaiter operator co_await() & noexcept { return Awaiter{handle_}; }

private:
    friend promise_type;
    explicit Async(Handle h) noexcept : handle_(h) {}
    void reset() noexcept {
        if (handle_) std::exchange(handle_, {}).destroy();
    }
    Handle handle_;
};

namespace detail {
template <class T>
Async<T> AsyncPromise<T>::get_return_object() noexcept {
    return Async<T>(std::coroutine_handle<AsyncPromise<T>>::from_promise(*this));
}
inline Async<void> AsyncPromise<void>::get_return_object() noexcept {
    return Async<void>(std::coroutine_handle<AsyncPromise<void>>::from_promise(*this));
}
}  // namespace detail

// The T of an Async<T>.
template <class A>
struct AsyncValueOf;
template <class T>
struct AsyncValueOf<Async<T>> {
    using type = T;
};
template <class A>
using AsyncValue = typename AsyncValueOf<std::remove_cvref_t<A>>::type;

}  // namespace nvk
