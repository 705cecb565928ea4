// Pointer events on the input clock: a batch handled late keeps the
// spacing the events had, whatever the handling delays, the unknown times,
// the server clock's order and its wrap round.

#include <gtest/gtest.h>

#include <cstdint>

#include "nvk/ui/PointerEventClock.h"

namespace nvk::ui::pointer_event_clock_tests {

TEST(PointerEventClockTests, EventsKeepTheirOwnSpacingOnTheInputClock) {
    struct Step {
        const char* what;
        std::uint32_t eventTime;
        double now;
        bool press;
        double expected;
    };
    const Step steps[] = {
        {"a press is its handling time", 5000, 10.0, true, 10.0},
        {"a motion handled at once", 5100, 10.1, false, 10.1},
        {"a motion handled 0.5 s late", 5150, 10.65, false, 10.15},
        {"the release in the same late batch", 5160, 10.66, false, 10.16},
        {"an event time going back: not before the last", 5155, 10.67, false, 10.16},
        {"no event time: its handling time", 0, 10.7, false, 10.7},
        {"after one without a time: not before it", 5170, 10.71, false, 10.7},
        {"a press handled late", 9000, 20.5, true, 20.5},
        {"then handled sooner than its distance: its handling time", 9100, 20.52, false, 20.52},
        {"the anchor moved with it", 9150, 20.6, false, 20.57},
        {"a press just before the server clock wraps", 0xFFFFFF00u, 30.0, true, 30.0},
        {"a motion after it wrapped", 0x10u, 30.4, false, 30.272},
        {"a motion far out of order", 0x80000000u, 30.5, false, 30.272},
    };
    PointerEventClock clock;
    for (const auto& s : steps) EXPECT_NEAR(clock.time(s.eventTime, s.now, s.press), s.expected, 1e-9) << s.what;
}

}  // namespace nvk::ui::pointer_event_clock_tests
