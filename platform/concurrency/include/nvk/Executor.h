#pragma once
// Where task code runs. An executor accepts jobs from any thread and runs
// each exactly once, unless it is shut down first (then queued jobs are
// dropped without running). Three kinds exist:
//
// - GlobalConcurrentExecutor: the shared pool; jobs run concurrently.
// - SerialExecutor: one per actor; jobs run one at a time in FIFO order of
//   enqueue (per enqueuing thread), on pool threads or on a thread of its own.
// - MainExecutor: one serial FIFO on the process's main thread.
//
// Executors are always owned by std::shared_ptr (they are made by factory
// functions), so that a task can keep the executor it runs on alive.
//
// A task switches executors with `co_await executor.hop()`; an Async<T>
// that hopped returns to its caller on the caller's executor (as a call
// into an actor returns to the calling actor).
//
// Locks: no executor, task, stream or publisher of the runtime calls or
// destroys a job, callback or captured value while it holds one of its own
// locks. What is taken out (a cancelled timer's job, a removed handler, a
// replaced callback, dropped values) is moved out under the lock and
// destroyed after it is released, so that a destructor may enqueue, cancel
// or subscribe on the same object without a deadlock. New code keeps to it.
// A serial dispatch queue's turn, held while its job or sync() body runs,
// is the queue itself rather than a lock over its state: a job may async()
// onto its own queue, never sync() onto it.
//
// Cost: enqueue is one allocation and one queue push (plus a thread wake-up
// when the consumer side sleeps).

#include "nvk/Duration.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>

namespace nvk {

class Executor;

// A delayed job that has not run yet can be cancelled; cancelling after it
// ran (or twice) does nothing. Thread-safe.
class ScheduledJob {
public:
    virtual ~ScheduledJob();
    virtual void cancel() noexcept = 0;
};

class HopAwaiter {
public:
    explicit HopAwaiter(std::shared_ptr<Executor> target) : target_(std::move(target)) {}
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> awaiting);
    void await_resume() const noexcept {}

private:
    std::shared_ptr<Executor> target_;
};

class Executor : public std::enable_shared_from_this<Executor> {
public:
    using Job = std::function<void()>;

    virtual ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Runs job later on this executor; never runs it inside enqueue.
    virtual void enqueue(Job job) = 0;
    // Runs job on this executor once `delay` has passed on this executor's
    // clock (the real monotonic clock, or the main executor's virtual
    // clock in tests). A delay <= 0 behaves like enqueue.
    virtual std::shared_ptr<ScheduledJob> enqueueAfter(Duration delay, Job job) = 0;
    // True while the calling thread is running a job of this executor.
    virtual bool isCurrent() const noexcept = 0;
    // For diagnostics.
    virtual std::string_view label() const noexcept = 0;

    // `co_await executor.hop()` moves the current task onto this executor.
    // Does not suspend when the task already runs here.
    HopAwaiter hop() { return HopAwaiter(shared_from_this()); }

protected:
    Executor() = default;
};

// A non-null executor handle accepted wherever an executor is chosen:
// converts from any executor reference or shared_ptr.
class ExecutorRef {
public:
    ExecutorRef() = default;
    ExecutorRef(Executor& executor) : ptr_(executor.shared_from_this()) {}  // NOLINT(implicit)
    template <class E>
        requires std::is_base_of_v<Executor, E>
    ExecutorRef(std::shared_ptr<E> executor) : ptr_(std::move(executor)) {}  // NOLINT(implicit)

    explicit operator bool() const noexcept { return ptr_ != nullptr; }
    const std::shared_ptr<Executor>& get() const noexcept { return ptr_; }
    Executor* operator->() const noexcept { return ptr_.get(); }

private:
    std::shared_ptr<Executor> ptr_;
};

}  // namespace nvk
