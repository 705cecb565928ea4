#pragma once
// Structured concurrency: a scope that runs child tasks and does not end
// before all of them have ended.
//
//   int sum = co_await withTaskGroup<int>([&](TaskGroup<int>& group) -> Async<int> {
//       for (int i = 0; i < 3; ++i) group.addTask([i]() -> Async<int> { co_return i; });
//       int total = 0;
//       while (auto v = co_await group.next()) total += *v;
//       co_return total;
//   });
//
// - Children start at once, on the shared pool unless TaskOptions names an
//   executor; they inherit the group owner's priority.
// - next() returns the results in completion order and an empty optional
//   when no child is left; a child's exception is rethrown by the next()
//   that takes it (nextResult() returns it as a Result instead).
// - Cancelling the owning task cancels every child (and children added
//   later start cancelled); cancelAll() does the same for this group only.
// - When the body returns, the children still running are awaited and
//   their results dropped. When the body throws, the children are
//   cancelled, awaited, and the exception is rethrown.
//   withThrowingTaskGroup is the same function under the original's
//   second name.
//
// The group object belongs to the body: use it only from the owning task,
// never store it beyond the body.

#include "nvk/Async.h"
#include "nvk/Cancellation.h"
#include "nvk/Result.h"
#include "nvk/Task.h"

#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace nvk {

namespace detail {

template <class T>
class TaskGroupState {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct Outcome {
        std::optional<Stored> value;
        std::exception_ptr error;
    };

    void add(const std::shared_ptr<TaskState<T>>& child, const std::shared_ptr<TaskGroupState>& self) {
        bool cancelNow = false;
        {
            std::lock_guard lock(mutex_);
            ++pending_;
            running_.emplace(child.get(), child);
            cancelNow = cancelled_;
        }
        if (cancelNow) child->cancel();
        TaskState<T>* raw = child.get();
        auto onDone = [self, raw] { self->childFinished(raw); };
        if (!child->addCallback(onDone)) onDone();
    }

    void cancelAll() {
        std::vector<std::shared_ptr<TaskState<T>>> children;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            for (auto& [_, c] : running_) children.push_back(c);
        }
        for (auto& c : children) c->cancel();
    }
    bool isCancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    bool isEmpty() const {
        std::lock_guard lock(mutex_);
        return pending_ == 0 && completed_.empty();
    }

    // Awaiter for the next outcome; empty optional when nothing is left.
    struct NextAwaiter {
        TaskGroupState* group;
        bool await_ready() const {
            std::lock_guard lock(group->mutex_);
            return !group->completed_.empty() || group->pending_ == 0;
        }
        bool await_suspend(std::coroutine_handle<> h) {
            std::lock_guard lock(group->mutex_);
            if (!group->completed_.empty() || group->pending_ == 0) return false;
            group->waiter_ = h;
            group->waiterCtx_ = currentTask();
            return true;
        }
        std::optional<Outcome> await_resume() {
            std::lock_guard lock(group->mutex_);
            if (group->completed_.empty()) return std::nullopt;
            Outcome o = std::move(group->completed_.front());
            group->completed_.pop_front();
            return o;
        }
    };

private:
    void childFinished(TaskState<T>* child) {
        Outcome outcome;
        if (child->error()) {
            outcome.error = child->error();
        } else {
            outcome.value.emplace(child->takeStored());
        }
        std::coroutine_handle<> waiter;
        TaskContext* waiterCtx = nullptr;
        std::shared_ptr<TaskState<T>> keep;
        {
            std::lock_guard lock(mutex_);
            if (auto it = running_.find(child); it != running_.end()) {
                keep = std::move(it->second);
                running_.erase(it);
            }
            completed_.push_back(std::move(outcome));
            --pending_;
            waiter = std::exchange(waiter_, {});
            waiterCtx = waiterCtx_;
        }
        if (waiter) scheduleResume(waiterCtx, waiter);
    }

    mutable std::mutex mutex_;
    std::size_t pending_ = 0;
    bool cancelled_ = false;
    std::unordered_map<TaskState<T>*, std::shared_ptr<TaskState<T>>> running_;
    std::deque<Outcome> completed_;
    std::coroutine_handle<> waiter_;
    TaskContext* waiterCtx_ = nullptr;
};

}  // namespace detail

template <class T>
class TaskGroup {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    TaskGroup()
        : state_(std::make_shared<detail::TaskGroupState<T>>()),
          parentScope_([s = state_] { s->cancelAll(); }) {}
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    template <class F>
    void addTask(F&& operation) {
        addTask(TaskOptions{}, std::forward<F>(operation));
    }
    template <class F>
    void addTask(TaskOptions options, F&& operation) {
        auto child = Task<T>::detailStart(std::move(options), std::forward<F>(operation), state_->isCancelled());
        state_->add(child.detailState(), state_);
    }
    // Adds the child only when the group is not cancelled; returns whether it did.
    template <class F>
    bool addTaskUnlessCancelled(F&& operation) {
        if (isCancelled()) return false;
        addTask(std::forward<F>(operation));
        return true;
    }

    // The next child result in completion order; rethrows a child's exception.
    Async<std::optional<Value>> next() { return nextValue(state_); }
    // The next child outcome in completion order.
    Async<std::optional<Result<T>>> nextResult() { return nextOutcome(state_); }
    // Waits for every child; rethrows the first child exception met, after all have ended.
    Async<void> waitForAll() { return waitAll(state_, true); }

    void cancelAll() { state_->cancelAll(); }
    // True after cancelAll() or when the owning task is cancelled.
    bool isCancelled() const { return state_->isCancelled() || isTaskCancelled(); }
    bool isEmpty() const { return state_->isEmpty(); }

    // Used by withTaskGroup.
    Async<void> detailDrain() { return waitAll(state_, false); }

private:
    using State = detail::TaskGroupState<T>;
    static Async<std::optional<Value>> nextValue(std::shared_ptr<State> s) {
        auto outcome = co_await typename State::NextAwaiter{s.get()};
        if (!outcome) co_return std::nullopt;
        if (outcome->error) std::rethrow_exception(outcome->error);
        co_return std::move(outcome->value);
    }
    static Async<std::optional<Result<T>>> nextOutcome(std::shared_ptr<State> s) {
        auto outcome = co_await typename State::NextAwaiter{s.get()};
        if (!outcome) co_return std::nullopt;
        if (outcome->error) co_return Result<T>::failure(toError(outcome->error));
        if constexpr (std::is_void_v<T>) {
            co_return Result<T>::success();
        } else {
            co_return Result<T>::success(std::move(*outcome->value));
        }
    }
    static Async<void> waitAll(std::shared_ptr<State> s, bool rethrow) {
        std::exception_ptr first;
        while (auto outcome = co_await typename State::NextAwaiter{s.get()}) {
            if (outcome->error && !first) first = outcome->error;
        }
        if (rethrow && first) std::rethrow_exception(first);
    }

    std::shared_ptr<State> state_;
    TaskCancellationHandlerScope parentScope_;
};

template <class ChildT, class Body>
auto withTaskGroup(Body body) -> Async<AsyncValue<std::invoke_result_t<Body&, TaskGroup<ChildT>&>>> {
    using R = AsyncValue<std::invoke_result_t<Body&, TaskGroup<ChildT>&>>;
    TaskGroup<ChildT> group;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<R>) {
        try {
            co_await body(group);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) group.cancelAll();
        co_await group.detailDrain();
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<R> result;
        try {
            result.emplace(co_await body(group));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) group.cancelAll();
        co_await group.detailDrain();
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*result);
    }
}

template <class ChildT, class Body>
auto withThrowingTaskGroup(Body body) {
    return withTaskGroup<ChildT>(std::move(body));
}

}  // namespace nvk
