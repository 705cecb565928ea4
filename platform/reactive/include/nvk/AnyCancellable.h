#pragma once
// A cancellation token that cancels when its last copy goes away.
//
// Copies share one token (like a reference); cancel() runs the action at
// most once, on the calling thread, outside any lock, whichever copy calls
// it; destroying the last copy calls it. Keep subscriptions alive by
// storing tokens in a bag (store(bag)); clearing the bag cancels them.
//
// Cost: one shared allocation per token; cancel is one atomic exchange.

#include "nvk/Cancellable.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace nvk {

class AnyCancellable final : public Cancellable {
public:
    AnyCancellable() = default;
    explicit AnyCancellable(std::function<void()> cancel);
    explicit AnyCancellable(std::shared_ptr<Cancellable> cancellable);

    void cancel() override;
    bool isCancelled() const noexcept;

    // Appends this token to `bag`; the subscription lives as long as the bag keeps it.
    void store(std::vector<AnyCancellable>& bag) const;

    friend bool operator==(const AnyCancellable& a, const AnyCancellable& b) noexcept { return a.state_ == b.state_; }
    std::size_t hashValue() const noexcept { return std::hash<const void*>{}(state_.get()); }

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace nvk

template <>
struct std::hash<nvk::AnyCancellable> {
    std::size_t operator()(const nvk::AnyCancellable& c) const noexcept { return c.hashValue(); }
};
