/*
 * Routes crash-reporting calls to one process-wide reporter held in a locked action queue.
 * Captures go through the queue and may precede configuration, whereas the crash question and the
 * app-hang calls look the reporter up at once and report an assertion if there is none. Nested
 * pauses collapse in a shared counter, which menu tracking also feeds, so a menu opened during
 * another pause causes no second call to the reporter.
 */
#include "nvk/CrashReporting.h"

#include "nvk/CrashObservers.h"
#include "nvk/LockedActionQueue.h"
#include "nvk/Log.h"
#include "nvk/Map.h"
#include "nvk/Merge.h"
#include "nvk/NotificationCenterPublisher.h"
#include "nvk/Sink.h"

#include <atomic>

namespace nvk {

namespace {

using ReporterQueue = LockedActionQueue<std::shared_ptr<CrashReporter>>;

// Allocated once and never deleted, so it stays usable during static destruction.
const ReporterQueue& registry() {
    static const auto* queue = new ReporterQueue();
    return *queue;
}

std::atomic<std::int64_t>& pauseCounter() {
    static std::atomic<std::int64_t> counter{0};
    return counter;
}

}  // namespace

const Log& crashReportLog() {
    static const Log* log = new Log("crash-report");
    return *log;
}

void CrashReporting::configure(std::shared_ptr<CrashReporter> reporter,
                               std::vector<std::shared_ptr<CrashObserver>> observers) {
    // Starting comes before installing, so queued captures reach a reporter that is already
    // running. If it calls the handler within start, the observers also hear of the crash before
    // those captures run.
    reporter->start([observers = std::move(observers)](const std::optional<Crash>& crash) {
        for (const auto& observer : observers) observer->handleLastCrash(crash);
    });
    registry().configure(std::move(reporter));
}

void CrashReporting::capture(const NSException& exception) {
    registry().perform([exception](const std::shared_ptr<CrashReporter>& reporter) { reporter->capture(exception); });
}

std::shared_ptr<CrashReporter> CrashReporting::reporterOrAssert() {
    auto reporter = registry().configuredValue();
    if (!reporter) {
        crashReportLog().reportMissingValue(
            "Crash reporter was not initialized before checking if app crashed during last launch", nullptr, {},
            LogCallSite("NVKCrashReporting/CrashReporting", 123, "reporterOrAssert"));
        return nullptr;
    }
    return *reporter;
}

bool CrashReporting::didCrashDuringLastLaunch() {
    auto reporter = reporterOrAssert();
    return reporter && reporter->didCrashDuringLastLaunch();
}

void CrashReporting::pauseAppHangTracking() {
    // fetch_add returns the old value: going from 0 to 1 continues, going from 1 to 2 stops here.
    if (pauseCounter().fetch_add(1) != 0) return;
    if (auto reporter = reporterOrAssert()) reporter->pauseAppHangTracking();
}

void CrashReporting::resumeAppHangTracking() {
    auto& counter = pauseCounter();
    std::int64_t current = counter.load();
    // A failed exchange reloads current, so the check below is repeated on the fresh value and the
    // counter never drops below zero. After success current holds the old value: 2 means a pause
    // is still open, 1 means this was the last.
    do {
        if (current < 1) {
            crashReportLog().assertionFailure(
                "resumeAppHangTracking called without a matching pause.", {},
                LogCallSite("NVKCrashReporting/CrashReporting", 107, "resumeAppHangTracking()"));
            return;
        }
    } while (!counter.compare_exchange_weak(current, current - 1));
    if (current != 1) return;
    if (auto reporter = reporterOrAssert()) reporter->resumeAppHangTracking();
}

void CrashReporting::observeMenuTracking(std::vector<AnyCancellable>& cancellables) {
    auto& center = NotificationCenter::defaultCenter();
    auto began = map(notificationPublisher(center, kMenuDidBeginTrackingNotification),
                     [](const Notification&) { return std::int64_t{1}; });
    auto ended = map(notificationPublisher(center, kMenuDidEndTrackingNotification),
                     [](const Notification&) { return std::int64_t{-1}; });
    // Begin, begin, end, end gives sums 1, 2, 1, 0, hence true, true, true, false, which shrinks
    // to one true and one false.
    auto open = removeDuplicates(map(scan(merge(began, ended), std::int64_t{0},
                                          [](std::int64_t sum, std::int64_t step) { return sum + step; }),
                                     [](std::int64_t sum) { return sum > 0; }));
    sink(open, [](bool isOpen) {
        if (isOpen) {
            pauseAppHangTracking();
        } else {
            resumeAppHangTracking();
        }
    }).store(cancellables);
}

}  // namespace nvk
