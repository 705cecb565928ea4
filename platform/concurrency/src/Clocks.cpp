/*
 * Reads two Linux clocks as Durations: CLOCK_BOOTTIME goes on counting while the system is
 * suspended, CLOCK_MONOTONIC does not.
 */
#include "nvk/Clocks.h"

#include <time.h>

namespace nvk {

namespace {
Duration read(clockid_t clock) noexcept {
    timespec ts{};
    clock_gettime(clock, &ts);
    // One nanosecond is 10^9 attoseconds: 500,000,000 ns becomes 5 * 10^17. The largest tv_nsec
    // gives just under 10^18, which fits in 64 bits.
    return Duration::fromComponents(ts.tv_sec, static_cast<std::int64_t>(ts.tv_nsec) * 1'000'000'000);
}
Duration resolution(clockid_t clock) noexcept {
    timespec ts{};
    clock_getres(clock, &ts);
    return Duration::fromComponents(ts.tv_sec, static_cast<std::int64_t>(ts.tv_nsec) * 1'000'000'000);
}
}  // namespace

ContinuousClock::Instant ContinuousClock::now() noexcept { return Instant::fromSinceEpoch(read(CLOCK_BOOTTIME)); }
Duration ContinuousClock::minimumResolution() noexcept { return resolution(CLOCK_BOOTTIME); }
SuspendingClock::Instant SuspendingClock::now() noexcept { return Instant::fromSinceEpoch(read(CLOCK_MONOTONIC)); }
Duration SuspendingClock::minimumResolution() noexcept { return resolution(CLOCK_MONOTONIC); }

}  // namespace nvk
