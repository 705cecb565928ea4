#pragma once
// When pointer events happened, on the input clock gestures read. Events
// carry the window system's own time (milliseconds, 32 bits, on a clock of
// its own) and may be handled late or in one batch when the main loop
// stalls; their handling time would turn a flick into a slow release and a
// pause into a flick. Each press anchors the event clock to the input
// clock; later events keep their distance from the anchor, never ahead of
// the clock's reading when they are handled (an event cannot be handled
// before it happened: the anchor was late, and moves) and never before an
// earlier event. Timers keep reading the input clock itself. Main thread
// only; plain value.

#include <cstdint>
#include <optional>

namespace nvk::ui {

class PointerEventClock {
public:
    // The input-clock time of an event stamped `eventTime` (0 when the
    // event has none: its handling time), handled at `now`; `press` anchors
    // the mapping anew.
    double time(std::uint32_t eventTime, double now, bool press = false);
    // The input clock: the steady clock, in seconds.
    static double steadyNow();

private:
    struct Anchor {
        std::uint32_t eventTime;
        double time;
    };
    std::optional<Anchor> anchor_;
    std::optional<double> last_;
};

}  // namespace nvk::ui
