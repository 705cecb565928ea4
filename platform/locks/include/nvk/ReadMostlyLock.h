#pragma once
// A value behind a lock made for values that are read on every call from
// many threads and written rarely (frozen flag values, evaluated flag
// snapshots). Readers take one of several mutexes, chosen by thread, so
// readers on different threads touch different cache lines and never
// wait for each other; a writer takes all of them, in order.
//
// withReadLock gives const access; withWriteLock gives mutable access.
// Neither may be nested on the same lock. Copies share the value.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

namespace nvk {

namespace detail {
// The calling thread's reader slot, assigned round-robin on first use.
inline std::size_t readerSlot() noexcept {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t slot = next.fetch_add(1, std::memory_order_relaxed);
    return slot;
}
}  // namespace detail

template <class State>
class ReadMostlyLock {
public:
    static constexpr std::size_t kSlots = 16;

    ReadMostlyLock() : box_(std::make_shared<Box>()) {}
    explicit ReadMostlyLock(State initialState) : box_(std::make_shared<Box>(std::move(initialState))) {}

    template <class Body>
    decltype(auto) withReadLock(Body&& body) const {
        std::lock_guard guard(box_->slots[detail::readerSlot() % kSlots].mutex);
        return std::forward<Body>(body)(std::as_const(box_->state));
    }

    template <class Body>
    decltype(auto) withWriteLock(Body&& body) const {
        WriteGuard guard(*box_);
        return std::forward<Body>(body)(box_->state);
    }

private:
    struct alignas(64) Slot {
        std::mutex mutex;
    };
    struct Box {
        Box() = default;
        explicit Box(State s) : state(std::move(s)) {}
        std::array<Slot, kSlots> slots;
        State state{};
    };
    struct WriteGuard {
        explicit WriteGuard(Box& b) : box(b) {
            for (auto& slot : box.slots) slot.mutex.lock();
        }
        ~WriteGuard() {
            for (auto it = box.slots.rbegin(); it != box.slots.rend(); ++it) it->mutex.unlock();
        }
        Box& box;
    };
    std::shared_ptr<Box> box_;
};

}  // namespace nvk
