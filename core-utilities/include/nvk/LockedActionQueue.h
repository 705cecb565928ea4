#pragma once
// An ActionQueue inside an OSAllocatedUnfairLock: the form every user holds.
//
// Copies share one queue (the lock and the state live in one heap block,
// released with the last copy). All operations are safe from any thread.
// The lock is held only for the state change; actions and builders always
// run with it released, so an action may perform or configure on this or
// any other queue.
//
// Ordering: actions submitted before configuration run in submission order
// on the configuring thread, before configure returns. The state becomes
// configured before the first of them runs, so a perform made meanwhile
// (from another thread, or nested inside a running action) runs at once on
// its own thread, possibly ahead of queued actions not yet called.
//
// Cost: perform on a configured queue is one lock acquisition plus one copy
// of Value and allocates nothing beyond what that copy allocates, so keep
// Value cheap to copy (a shared_ptr to an immutable list, not the list).
// Queuing allocates one std::function per action. A queue that is never
// configured keeps its actions (and what they capture) for its lifetime.

#include "nvk/ActionQueue.h"
#include "nvk/OSAllocatedUnfairLock.h"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace nvk {

template <class V>
class LockedActionQueue {
public:
    using Value = V;
    using Queue = ActionQueue<Value>;
    using Action = typename Queue::Action;

    LockedActionQueue() = default;
    explicit LockedActionQueue(OSAllocatedUnfairLock<Queue> lock) : lock_(std::move(lock)) {}

    // Runs action with a copy of the value now, on the calling thread, when
    // configured; otherwise queues it to run inside configure.
    template <class F>
        requires std::invocable<F&, const Value&>
    void perform(F&& action) const {
        std::optional<Value> value;
        lock_.withLock([&](Queue& queue) {
            const Value* stored = queue.valueOrEnqueue([&] { return Action(std::forward<F>(action)); });
            if (stored) value.emplace(*stored);
        });
        if (value) action(*value);
    }

    // Stores value unless one is stored already (the first value stays),
    // then runs the queued actions with it, in order, on the calling thread.
    // Actions must not throw; if one does, the rest still run and the first
    // exception is rethrown at the end.
    void configure(const Value& value) const {
        auto actions = lock_.withLock([&](Queue& queue) { return queue.storeValue(value); });
        std::exception_ptr failure;
        for (auto& action : actions) {
            try {
                action(value);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
        if (failure) std::rethrow_exception(failure);
    }

    // Only from pending: marks the queue configuring, calls builder with no
    // lock held, then configures with its result. Later or concurrent calls
    // never call their builder. If builder throws, the queue goes back to
    // pending with its actions and the exception propagates.
    template <class Builder>
        requires std::convertible_to<std::invoke_result_t<Builder&>, Value>
    void configureIfNeeded(Builder&& builder) const {
        if (!lock_.withLock([](Queue& queue) { return queue.beginConfiguring(); })) return;
        std::optional<Value> value;
        try {
            value.emplace(builder());
        } catch (...) {
            lock_.withLock([](Queue& queue) { queue.abandonConfiguring(); });
            throw;
        }
        configure(*value);
    }

    bool isConfigured() const {
        return lock_.withLock([](const Queue& queue) { return queue.isConfigured(); });
    }

    std::optional<Value> configuredValue() const {
        return lock_.withLock([](const Queue& queue) { return queue.configuredValue(); });
    }

    const OSAllocatedUnfairLock<Queue>& lock() const noexcept { return lock_; }

    friend bool operator==(const LockedActionQueue& a, const LockedActionQueue& b) {
        return a.lock_ == b.lock_;
    }

private:
    OSAllocatedUnfairLock<Queue> lock_;
};

}  // namespace nvk
