/*
 * Wraps another lifecycle so that hiding and terminating wait until the window has been up for a
 * minimum time, while launching goes straight through. Requests made too early queue up in order
 * and run when the time is over. One of windowShown() or withoutWindow() has to be called, or the
 * queue never drains.
 */
#include "nvk/MinimumOnScreenLifecycle.h"

#include "nvk/MainExecutor.h"

namespace nvk {

std::shared_ptr<MinimumOnScreenLifecycle> MinimumOnScreenLifecycle::make(std::shared_ptr<InstallerLifecycle> inner,
                                                                         Duration minimum) {
    return std::make_shared<MinimumOnScreenLifecycle>(std::move(inner), minimum);
}

MinimumOnScreenLifecycle::MinimumOnScreenLifecycle(std::shared_ptr<InstallerLifecycle> inner, Duration minimum)
    : inner_(std::move(inner)), minimum_(minimum) {}

void MinimumOnScreenLifecycle::windowShown() {
    if (shown_) return;
    shown_ = true;
    // Weak, so the pending timer doesn't keep this object alive.
    std::weak_ptr<MinimumOnScreenLifecycle> weakSelf = weak_from_this();
    MainExecutor::shared().enqueueAfter(minimum_, [weakSelf] {
        if (auto self = weakSelf.lock()) self->minimumElapsed();
    });
}

void MinimumOnScreenLifecycle::withoutWindow() {
    // Also stops a later windowShown() from starting a timer.
    shown_ = true;
    if (!elapsed_) minimumElapsed();
}

void MinimumOnScreenLifecycle::launchApplication(const URL& application) { inner_->launchApplication(application); }

void MinimumOnScreenLifecycle::hide() {
    auto inner = inner_;
    runOrWait([inner] { inner->hide(); });
}

void MinimumOnScreenLifecycle::terminate() {
    auto inner = inner_;
    runOrWait([inner] { inner->terminate(); });
}

void MinimumOnScreenLifecycle::runOrWait(std::function<void()> action) {
    if (elapsed_) {
        action();
    } else {
        waiting_.push_back(std::move(action));
    }
}

void MinimumOnScreenLifecycle::minimumElapsed() {
    // Set before the actions run, so that a request made by one of them runs at once instead of
    // joining a list that has already been taken.
    elapsed_ = true;
    // An action may ask for another (terminate after hide): take the list first.
    auto actions = std::move(waiting_);
    waiting_.clear();
    for (auto& action : actions) action();
}

}  // namespace nvk
