#pragma once
// Work that needs a value which does not exist yet.
//
// An ActionQueue is a plain state value: `pending` (actions kept in
// submission order), `configuring` (a value is being built, actions still
// kept) or `configured` (the value exists, nothing is kept). The state only
// moves forward and the first value stored is never replaced.
//
// The queue is changed only through LockedActionQueue (LockedActionQueue.h),
// which keeps it in an OSAllocatedUnfairLock and runs every action outside
// the lock.

#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace nvk {

template <class Q>
concept ActionQueueProtocol = requires(const Q& queue) {
    typename Q::Value;
    { queue.isConfigured() } -> std::convertible_to<bool>;
};

template <class V>
class ActionQueue {
public:
    using Value = V;
    // Runs on whichever thread configures the queue or submits the work.
    using Action = std::function<void(const Value&)>;

    struct Pending {
        std::vector<Action> queue;
    };
    struct Configuring {
        std::vector<Action> queue;
    };
    struct Configured {
        Value value;
    };
    using State = std::variant<Pending, Configuring, Configured>;

    // A new queue is pending with no actions.
    ActionQueue() = default;

    const State& state() const noexcept { return state_; }

    // The stored value once configured; absent while pending or configuring.
    std::optional<Value> configuredValue() const {
        if (const auto* configured = std::get_if<Configured>(&state_)) return configured->value;
        return std::nullopt;
    }

    bool isConfigured() const noexcept { return std::holds_alternative<Configured>(state_); }

private:
    template <class>
    friend class LockedActionQueue;

    // Called under the lock. When configured, returns a pointer to the value
    // for the caller to copy; otherwise appends makeAction() and returns null.
    template <class MakeAction>
    const Value* valueOrEnqueue(MakeAction&& makeAction) {
        if (const auto* configured = std::get_if<Configured>(&state_)) return &configured->value;
        std::visit(
            [&](auto& state) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(state)>, Configured>) {
                    state.queue.emplace_back(makeAction());
                }
            },
            state_);
        return nullptr;
    }

    // Called under the lock. Stores value unless one is stored and returns
    // the actions to run with it (empty when already configured).
    std::vector<Action> storeValue(const Value& value) {
        std::vector<Action> taken;
        if (auto* pending = std::get_if<Pending>(&state_)) {
            taken = std::move(pending->queue);
        } else if (auto* configuring = std::get_if<Configuring>(&state_)) {
            taken = std::move(configuring->queue);
        } else {
            return taken;
        }
        state_.template emplace<Configured>(Configured{value});
        return taken;
    }

    // Called under the lock. Moves pending to configuring; true when this
    // caller is the one to build the value.
    bool beginConfiguring() {
        auto* pending = std::get_if<Pending>(&state_);
        if (!pending) return false;
        auto queue = std::move(pending->queue);
        state_.template emplace<Configuring>(Configuring{std::move(queue)});
        return true;
    }

    // Called under the lock when a builder failed: back to pending so that a
    // later configureIfNeeded can try again. Queued actions are kept.
    void abandonConfiguring() {
        if (auto* configuring = std::get_if<Configuring>(&state_)) {
            auto queue = std::move(configuring->queue);
            state_.template emplace<Pending>(Pending{std::move(queue)});
        }
    }

    State state_;
};

}  // namespace nvk
