#pragma once
// Suspending the current task for a while. Every sleep throws
// CancellationError when the task is cancelled before or during it (the
// wake-up is immediate); otherwise it returns once the deadline has passed.
// The timer belongs to the executor the task runs on: a task on the main
// executor sleeps on the main executor's clock, which is virtual in tests.
// Deadlines are converted to a delay from now on the deadline's clock when
// the sleep starts, and timers count on the monotonic clock: a sleep until
// a ContinuousClock deadline that spans a system suspend wakes late by the
// time the machine slept.

#include "nvk/Async.h"
#include "nvk/Clocks.h"
#include "nvk/Duration.h"

namespace nvk {

// The original's Task.sleep(for:).
Async<void> sleep(Duration duration);
Async<void> sleepUntil(ContinuousClock::Instant deadline);
Async<void> sleepUntil(SuspendingClock::Instant deadline);
// Gives other jobs of the executor a turn: re-enqueues the current task.
Async<void> yieldNow();

}  // namespace nvk
