#pragma once
// A non-recursive lock allocated together with the state it protects.
// Copies of the box share one heap block (lock word and state); the block
// goes away with the last copy. withLock() is the only way to the state:
// it locks, runs the body on the state, unlocks. The body must be short and
// synchronous and must not take the same lock again.
//
// Cost: one uncontended std::mutex lock/unlock plus the body.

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
