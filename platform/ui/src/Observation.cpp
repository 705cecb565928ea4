/*
 * Links code that reads observed state to a tracker that hears of the next change. A scope makes a
 * tracker current for its thread, access() enrols the current tracker with a registrar, and
 * notify() fires those enrolled, each tracker at most once.
 */
#include "nvk/ui/Observation.h"

#include <algorithm>

namespace nvk::ui {

namespace {
thread_local std::shared_ptr<ObservationTracker> tCurrent;
}

void ObservationTracker::fire() {
    if (fired_) return;
    fired_ = true;
    if (onChange_) {
        // Moved out before the call, so whatever the callback captured is released once it has
        // run.
        auto f = std::move(onChange_);
        f();
    }
}

ObservationScope::ObservationScope(std::shared_ptr<ObservationTracker> tracker)
    : previous_(std::exchange(tCurrent, std::move(tracker))) {}

ObservationScope::~ObservationScope() { tCurrent = std::move(previous_); }

std::shared_ptr<ObservationTracker> ObservationScope::current() { return tCurrent; }

void ObservationRegistrar::access() const {
    const auto& tracker = tCurrent;
    if (!tracker || tracker->hasFired()) return;
    for (const auto& w : trackers_) {
        // Comparing owners finds the same tracker without locking, so repeated reads enrol it
        // once.
        if (!w.owner_before(tracker) && !tracker.owner_before(w)) return;
    }
    std::erase_if(trackers_, [](const auto& w) { return w.expired(); });
    trackers_.push_back(tracker);
}

void ObservationRegistrar::notify() {
    // Trackers may register again while firing (a synchronous re-evaluation),
    // so fire a detached list.
    auto fired = std::exchange(trackers_, {});
    for (auto& w : fired) {
        if (auto t = w.lock()) t->fire();
    }
}

std::size_t ObservationRegistrar::observerCount() const {
    return static_cast<std::size_t>(
        std::count_if(trackers_.begin(), trackers_.end(), [](const auto& w) { return !w.expired(); }));
}

}  // namespace nvk::ui
