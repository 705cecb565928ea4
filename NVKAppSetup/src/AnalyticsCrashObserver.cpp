/*
 * Reports a crash of the previous launch as one analytics event that carries the crash's type and
 * value; when there was no crash, the handler returns at once and tracks nothing.
 */
#include "nvk/AnalyticsCrashObserver.h"

#include "nvk/Analytics.h"
#include "nvk/AppEvent.h"

namespace nvk {

void AnalyticsCrashObserver::handleLastCrash(const std::optional<Crash>& crash) {
    if (!crash) return;
    // Absent texts stay absent values rather than missing keys.
    Analytics::track(AppEvent::crashed,
                     AnalyticsTrackOptions{.properties = EventProperties{{"type", EventPropertyValue(crash->type)},
                                                                         {"value", EventPropertyValue(crash->value)}}},
                     SourceLocation("NVKAppSetup/Analytics+Setup", 78, "handleLastCrash(_:)"));
}

}  // namespace nvk
