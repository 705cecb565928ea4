#pragma once
// A non-recursive lock allocated together with the state it protects.
// Copies of the box share one heap block (lock word and state); the block
// goes away with the last copy. withLock() is the only way to the state:
// it locks, runs the body on the state, unlocks. The body must be short and
// synchronous and must not take the same lock again.
//
// Cost: one uncontended std::mutex lock/unlock plus the body.
//
// The convenience operations below each take the lock exactly once:
// value() copies the state out, exchange() swaps a new state in,
// runOnce() flips a Boolean and runs its action outside the lock, and
// initializeIfNeeded() fills an empty optional-like state under the lock.
// Two calls are two critical sections: nothing is atomic across them.

#include "nvk/OptionalLike.h"

#include <concepts>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace nvk {

template <class State>
class OSAllocatedUnfairLock {
public:
    OSAllocatedUnfairLock() requires std::is_default_constructible_v<State>
        : box_(std::make_shared<Box>()) {}
    explicit OSAllocatedUnfairLock(State initialState)
        : box_(std::make_shared<Box>(std::move(initialState))) {}

    template <class Body>
    decltype(auto) withLock(Body&& body) const {
        std::lock_guard guard(box_->mutex);
        return std::forward<Body>(body)(box_->state);
    }

    // A copy of the state; later changes to the box do not show in it.
    State value() const requires std::is_copy_constructible_v<State> {
        return withLock([](const State& state) { return state; });
    }

    // Stores a copy of newState and returns the state it replaced.
    State exchange(const State& newState) const requires std::is_copy_assignable_v<State> {
        return withLock([&](State& state) {
            State previous = std::move(state);
            state = newState;
            return previous;
        });
    }

    // On a Boolean box: sets the flag and, if it was false, runs action on
    // the calling thread with the lock released. The flag is set before the
    // action runs, so a concurrent caller returns false at once without
    // waiting for it. Returns whether this call ran the action.
    template <class Action>
    bool runOnce(Action&& action) const requires std::same_as<State, bool> {
        const bool wasSet = withLock([](bool& flag) { return std::exchange(flag, true); });
        if (wasSet) return false;
        std::forward<Action>(action)();
        return true;
    }

    template <class Wrapped>
    struct InitializeResult {
        Wrapped state;
        bool initialized;
    };

    // On an optional-like box: returns the wrapped value, creating it with
    // factory first when the box is empty. The factory runs with the lock
    // held: it must be short and must not touch this box.
    template <class Factory>
    auto initializeIfNeeded(Factory&& factory) const requires OptionalLike<State> {
        using Wrapped = typename State::value_type;
        return withLock([&](State& state) -> InitializeResult<Wrapped> {
            if (state.has_value()) return {Wrapped(*state), false};
            state = State(Wrapped(std::forward<Factory>(factory)()));
            return {Wrapped(*state), true};
        });
    }

    // Two handles are the same lock when they share the block.
    friend bool operator==(const OSAllocatedUnfairLock& a, const OSAllocatedUnfairLock& b) {
        return a.box_ == b.box_;
    }

private:
    struct Box {
        Box() = default;
        explicit Box(State s) : state(std::move(s)) {}
        std::mutex mutex;
        State state{};
    };
    std::shared_ptr<Box> box_;
};

}  // namespace nvk
