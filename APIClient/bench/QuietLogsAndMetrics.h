#pragma once
// Logs and metrics configured with no sinks, so that entries the measured
// paths make are dropped at once rather than queued for a configuration
// that never comes. Process-wide and lasting: the event-stream benchmarks
// call it first, and their files run after the others of the binary.

#include "nvk/Log.h"
#include "nvk/Statsc.h"

namespace nvk::bench {

inline void quietLogsAndMetrics() {
    static const bool configured = [] {
        Log::configure({}, {}, {});
        Statsc::configure({}, {});
        return true;
    }();
    (void)configured;
}

}  // namespace nvk::bench
