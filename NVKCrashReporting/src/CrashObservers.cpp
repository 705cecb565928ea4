/*
 * Reacts to the previous launch's crash in two ways, both of which do nothing when there was none.
 * One observer queues a log entry on the main executor; the other sets a current-value subject to
 * true, from which its publisher derives a one-shot signal.
 */
#include "nvk/CrashObservers.h"

#include "nvk/AnyAttributeValue.h"
#include "nvk/First.h"
#include "nvk/Log.h"
#include "nvk/MainExecutor.h"
#include "nvk/Map.h"

namespace nvk {

void LogCrashObserver::handleLastCrash(const std::optional<Crash>& crash) {
    if (!crash) return;
    // Captures a copy, since the caller's reference may be gone when the main executor runs this.
    MainExecutor::shared().enqueue([crash = *crash] {
        LogAttributes attributes{{"type", LogAttributeValue(crash.type)},
                                 {"value", LogAttributeValue(crash.value)},
                                 {"date", LogAttributeValue(AnyAttributeValue(crash.date))}};
        crashReportLog().critical("App crashed", LogEntryOptions{.attributes = std::move(attributes)},
                                  LogCallSite("NVKCrashReporting/LogCrashObserver", 18, "handleLastCrash(_:)"));
    });
}

void CrashSignalObserver::handleLastCrash(const std::optional<Crash>& crash) {
    if (crash) crashed_.send(true);
}

// Late subscribers are served too, because the subject holds its current value; the initial false
// is filtered out.
AnyPublisher<Void, Never> CrashSignalObserver::didCrashPublisher() const {
    return eraseToAnyPublisher(
        first(map(filter(removeDuplicates(crashed_), [](bool crashed) { return crashed; }), [](bool) { return Void{}; })));
}

Factory<std::shared_ptr<CrashSignalObserver>> crashSignalObserver(const Container& container) {
    return Factory<std::shared_ptr<CrashSignalObserver>>(container, "crashSignalObserver",
                                                         [] { return std::make_shared<CrashSignalObserver>(); })
        .singleton();
}

}  // namespace nvk
