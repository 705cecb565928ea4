#pragma once
// Internal: the shared state of an unstructured task (its context, its
// completion and its result), owned jointly by the Task handles and the
// running root frame.

#include "nvk/Async.h"
#include "nvk/Error.h"
#include "nvk/Result.h"

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace nvk::detail {

class TaskStateBase : public TaskContext {
public:
    using TaskContext::TaskContext;

    bool isDone() const noexcept { return done_.load(std::memory_order_acquire); }
    // Registers a coroutine to resume (via its task) at completion; false
    // when the task has already completed (nothing registered).
    bool addWaiter(std::coroutine_handle<> h, TaskContext* waiterCtx);
    // Registers a callback run on the completing thread; false when the
    // task has already completed (nothing registered, callback not run).
    bool addCallback(std::function<void()> callback);
    // Publishes completion and wakes every waiter. Called once.
    void complete();

    std::exception_ptr error() const noexcept { return error_; }
    void setError(std::exception_ptr e) noexcept { error_ = e; }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        TaskContext* ctx = nullptr;
        std::function<void()> callback;
    };
    std::atomic<bool> done_{false};
    std::mutex waitersMutex_;
    std::vector<Waiter> waiters_;
    std::exception_ptr error_;
};

template <class T>
class TaskState : public TaskStateBase {
public:
    using TaskStateBase::TaskStateBase;
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    void setValue(Stored v) { value_.emplace(std::move(v)); }
    // Valid once isDone().
    T get() const {
        if (error()) std::rethrow_exception(error());
        if constexpr (!std::is_void_v<T>) return *value_;
    }
    Result<T> result() const {
        if (error()) return Result<T>::failure(toError(error()));
        if constexpr (std::is_void_v<T>) {
            return Result<T>::success();
        } else {
            return Result<T>::success(*value_);
        }
    }

    // Moves the value out; valid once isDone() without error, once.
    Stored takeStored() { return std::move(*value_); }

private:
    std::optional<Stored> value_;
};

// The operation's type is known only here: the root frame below, the
// handle and the shared pointer are compiled once per value type, not once
// per callable (a coroutine and a control block for every lambda given to a
// Task was a large share of the code every includer generated).
template <class T>
class TaskStateWithErasedOperation : public TaskState<T> {
public:
    using TaskState<T>::TaskState;
    // Invokes the operation; called once, on the task's executor.
    virtual Async<T> startOperation() = 0;
    // Destroys the operation and its captures; called once, after it ended.
    virtual void releaseOperation() noexcept = 0;
};

template <class T, class F>
class TaskStateWithOperation final : public TaskStateWithErasedOperation<T> {
public:
    TaskStateWithOperation(std::string name, TaskPriority priority, std::shared_ptr<Executor> executor, F op)
        : TaskStateWithErasedOperation<T>(std::move(name), priority, std::move(executor)), operation(std::move(op)) {}
    Async<T> startOperation() override { return std::invoke(*operation); }
    void releaseOperation() noexcept override { operation.reset(); }
    std::optional<F> operation;
};

// The root frame of a task: starts suspended, destroys itself at the end.
struct RootFrame {
    struct promise_type {
        RootFrame get_return_object() noexcept {
            return RootFrame{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

template <class T>
RootFrame runTask(std::shared_ptr<TaskStateWithErasedOperation<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await state->startOperation();
            state->setValue(std::monostate{});
        } else {
            state->setValue(co_await state->startOperation());
        }
    } catch (...) {
        state->setError(std::current_exception());
    }
    // The operation's captures go before waiters see completion, as the
    // original releases a finished task's closure.
    state->releaseOperation();
    state->complete();
}

// Options resolved against the creating task: inherited priority, the
// shared pool as default executor.
TaskPriority inheritedPriority() noexcept;
std::shared_ptr<Executor> defaultExecutor();

}  // namespace nvk::detail
