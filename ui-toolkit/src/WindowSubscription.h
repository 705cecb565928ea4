#pragma once
// The publisher subscription of a window event modifier, made again when
// the modifier's window changes. The window is held weakly: a raw address
// would let a new window made where a released one was keep the released
// window's subscription.

#include "nvk/AnyCancellable.h"

#include <memory>

namespace nvk::detail {

class WindowSubscription {
public:
    // Whether the subscription is for another window than `now` (none: the
    // window-less one), a released window included.
    bool isStale(const std::shared_ptr<const void>& now) const {
        if (!subscribed_) return true;
        if (!forWindow_) return now != nullptr;
        return !now || window_.lock() != now;
    }
    void replace(const std::shared_ptr<const void>& now, AnyCancellable next) {
        cancellable_ = AnyCancellable();  // the old subscription ends before the new one starts
        cancellable_ = std::move(next);
        subscribed_ = true;
        forWindow_ = now != nullptr;
        window_ = now;
    }

private:
    AnyCancellable cancellable_;
    bool subscribed_ = false;
    bool forWindow_ = false;
    std::weak_ptr<const void> window_;
};

}  // namespace nvk::detail
