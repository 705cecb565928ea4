#pragma once
// The previous launch's crash and the two interfaces of crash reporting:
// the back-end that reports (CrashReporter) and the observers told once per
// launch what the previous launch's crash was (CrashObserver).

#include "nvk/NSException.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

struct Crash {
    using Date = std::chrono::system_clock::time_point;

    Date date;
    std::optional<std::string> type;
    std::optional<std::string> value;
    std::string releaseName;

    friend bool operator==(const Crash&, const Crash&) = default;
};

// Back-ends are called from any thread, never under a lock of the facade.
class CrashReporter {
public:
    using LastCrashHandler = std::function<void(const std::optional<Crash>&)>;

    virtual ~CrashReporter() = default;
    virtual bool didCrashDuringLastLaunch() const = 0;
    // Starts the back-end; the handler is called once, with the previous
    // launch's crash or none, on whichever thread the back-end chooses.
    virtual void start(LastCrashHandler handler) = 0;
    virtual void capture(const NSException& exception) = 0;
    virtual void pauseAppHangTracking() = 0;
    virtual void resumeAppHangTracking() = 0;
};

class CrashObserver {
public:
    virtual ~CrashObserver() = default;
    virtual void handleLastCrash(const std::optional<Crash>& crash) = 0;
};

}  // namespace nvk
