#pragma once
// The crash-reporting facade: the one place the system reaches the
// installed crash reporter through. Work that needs the reporter before
// configure() waits in its action queue and runs, in order, right after.
//
// Thread safety: the registry is a locked action queue (reporter methods
// run outside its lock). The app-hang pause counter is an atomic, so pause
// and resume may come from any thread; the pause and the resume that reach
// the reporter are the outermost ones.

#include "nvk/AnyCancellable.h"
#include "nvk/CrashReporter.h"

#include <memory>
#include <vector>
#include <vector>

namespace nvk {

class CrashReporting {
public:
    CrashReporting() = delete;

    // Starts the reporter with a handler that tells every observer, in
    // order, then installs it (the first reporter is kept).
    static void configure(std::shared_ptr<CrashReporter> reporter,
                          std::vector<std::shared_ptr<CrashObserver>> observers);
    static void capture(const NSException& exception);
    // False, after an assertion report, when no reporter is installed.
    static bool didCrashDuringLastLaunch();
    static void pauseAppHangTracking();
    static void resumeAppHangTracking();
    // The installed reporter, or none after an assertion report.
    static std::shared_ptr<CrashReporter> reporterOrAssert();
    // Pauses app-hang tracking while any menu is open.
    static void observeMenuTracking(std::vector<AnyCancellable>& cancellables);

    // The notifications observeMenuTracking counts.
    static constexpr const char* kMenuDidBeginTrackingNotification = "NSMenuDidBeginTrackingNotification";
    static constexpr const char* kMenuDidEndTrackingNotification = "NSMenuDidEndTrackingNotification";
};

}  // namespace nvk
