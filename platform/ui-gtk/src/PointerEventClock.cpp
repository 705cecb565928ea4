/*
 * Turns 32-bit millisecond event times into seconds on the caller's clock by their distance from
 * an anchor, which a press sets anew, and keeps results from running backwards.
 */
#include "nvk/ui/PointerEventClock.h"

#include <algorithm>
#include <chrono>

namespace nvk::ui {

double PointerEventClock::steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double PointerEventClock::time(std::uint32_t eventTime, double now, bool press) {
    double t = now;
    if (eventTime != 0) {
        if (press || !anchor_) {
            anchor_ = Anchor{eventTime, now};
        } else {
            // The signed distance survives the server clock wrapping round.
            const auto ms = static_cast<std::int32_t>(eventTime - anchor_->eventTime);
            // Event 1500 against an anchor of 1000 at 20.0 s gives 20.5 s.
            t = anchor_->time + ms / 1000.0;
            if (t > now) {
                anchor_ = Anchor{eventTime, now};
                t = now;
            }
        }
    }
    if (last_) t = std::max(t, *last_);
    last_ = t;
    return t;
}

}  // namespace nvk::ui
