#pragma once
// Times a piece of work in named steps and logs one aligned table of the
// milestones and the total when stopped:
//     Stopwatch Results:
//     Start  |   0.00
//     Loaded |   0.12
//     total  |   0.20
// The first milestone (start() or mark()) starts the stopwatch; stopping
// keeps the state, so later milestones and stops go on counting from the
// first one. Media time is the monotonic clock in seconds.
//
// Any thread may record and stop; recording is atomic under the
// stopwatch's lock, and nothing is logged while the lock is held.

#include "nvk/Log.h"
#include "nvk/OSAllocatedUnfairLock.h"

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

// CACurrentMediaTime: seconds of the host's monotonic clock.
double currentMediaTime();

class Stopwatch {
public:
    struct Milestone {
        std::string label;
        double delta = 0;  // seconds since the previous milestone
    };

    // mediaTime is replaceable for tests.
    explicit Stopwatch(Log log, std::function<double()> mediaTime = currentMediaTime);

    void start();
    void mark(std::string label);
    // Logs the report at level (nothing at debug) through the log's gates,
    // with the context's identity and attributes and the given location.
    // A stopwatch never started reports an assertion failure first and
    // logs a report with only the total, 0.00.
    void stop(LogLevel level, LogCallSite site = std::source_location::current()) const;

    // The report text, with the given decimal separator.
    static std::string report(const std::vector<Milestone>& milestones, double total,
                              std::string_view decimalSeparator);
    // Two fraction digits, no grouping, padded on the left to 6 characters.
    static std::string formatSeconds(double seconds, std::string_view decimalSeparator);
    // The decimal separator of the user's current locale.
    static std::string currentDecimalSeparator();

private:
    struct InternalState {
        std::optional<double> startTime;
        std::optional<double> lastMarkTime;
        std::vector<Milestone> milestones;
    };

    Log log_;
    std::function<double()> mediaTime_;
    OSAllocatedUnfairLock<InternalState> lock_;
};

}  // namespace nvk
