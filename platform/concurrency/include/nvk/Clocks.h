#pragma once
// The two clocks of the runtime and their instants.
//
// - ContinuousClock reads CLOCK_BOOTTIME: it keeps counting while the
//   machine sleeps. Elapsed-time measurements use it.
// - SuspendingClock reads CLOCK_MONOTONIC: it stops while the machine
//   sleeps. Asio timers run on this clock.
//
// Instants of one clock are plain values, comparable and subtractable;
// instants of different clocks do not mix (distinct types). now() is one
// clock_gettime call (vDSO, tens of nanoseconds) and may be called from any
// thread. Sleeping until an instant is in Sleep.h.

#include "nvk/Duration.h"

#include <compare>

namespace nvk {

template <class Clock>
class ClockInstant {
public:
    constexpr ClockInstant() = default;
    // The instant `sinceEpoch` after the clock's (unspecified) epoch.
    static constexpr ClockInstant fromSinceEpoch(Duration sinceEpoch) { return ClockInstant(sinceEpoch); }
    constexpr Duration sinceEpoch() const { return sinceEpoch_; }

    constexpr ClockInstant advanced(Duration by) const { return ClockInstant(sinceEpoch_ + by); }
    constexpr Duration durationTo(ClockInstant other) const { return other.sinceEpoch_ - sinceEpoch_; }

    friend constexpr ClockInstant operator+(ClockInstant i, Duration d) { return i.advanced(d); }
    friend constexpr ClockInstant operator-(ClockInstant i, Duration d) { return i.advanced(-d); }
    friend constexpr Duration operator-(ClockInstant a, ClockInstant b) { return a.sinceEpoch_ - b.sinceEpoch_; }
    friend constexpr bool operator==(ClockInstant, ClockInstant) = default;
    friend constexpr std::strong_ordering operator<=>(ClockInstant a, ClockInstant b) {
        return a.sinceEpoch_ <=> b.sinceEpoch_;
    }

private:
    explicit constexpr ClockInstant(Duration d) : sinceEpoch_(d) {}
    Duration sinceEpoch_;
};

// Counts through system sleep (CLOCK_BOOTTIME).
struct ContinuousClock {
    using Instant = ClockInstant<ContinuousClock>;
    static Instant now() noexcept;
    static Duration minimumResolution() noexcept;
};

// Stops during system sleep (CLOCK_MONOTONIC).
struct SuspendingClock {
    using Instant = ClockInstant<SuspendingClock>;
    static Instant now() noexcept;
    static Duration minimumResolution() noexcept;
};

}  // namespace nvk
