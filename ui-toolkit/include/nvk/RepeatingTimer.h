#pragma once
// Tick sources that views share. A SharedRepeatingTimer owns one repeating
// timer on the main executor; every subscriber to `ticks()` receives the
// same ticks, and the timer runs only while someone listens. From idle,
// the first subscriber gets one tick on the next main turn, then one per
// interval; later subscribers wait for the timer's next firing. When the
// last subscriber leaves the timer stops, and the next first subscriber
// starts it again with a fresh immediate tick.

#include "nvk/AnyPublisher.h"
#include "nvk/Completion.h"
#include "nvk/Void.h"

namespace nvk {

class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    // Endless and never failing; subscribe on the main thread.
    virtual AnyPublisher<Void, Never> ticks() const = 0;
};

class SharedRepeatingTimer final : public RepeatingTimer {
public:
    // Builds the pipeline; nothing starts until the first subscription.
    explicit SharedRepeatingTimer(double intervalSeconds);

    AnyPublisher<Void, Never> ticks() const override { return ticks_; }

private:
    AnyPublisher<Void, Never> ticks_;
};

}  // namespace nvk
