/*
 * Reports whether VoiceOver is on, as a single query and as a publisher that starts with the
 * current state and follows its changes.
 */
#include "nvk/PlatformAgnosticAccessibility.h"

#include "nvk/Concatenate.h"
#include "nvk/Deferred.h"
#include "nvk/Map.h"
#include "nvk/NSWorkspace.h"
#include "nvk/NotificationCenterPublisher.h"

namespace nvk::PlatformAgnosticAccessibility {

bool isVoiceOverRunning() { return NSWorkspace::shared().isVoiceOverEnabled(); }

AnyPublisher<bool, Never> voiceOverStatusPublisher() {
    // Deferred builds the chain for each subscriber, so the first value is the state at
    // subscription, not at creation. A notification that leaves the state as it was is dropped by
    // removeDuplicates.
    auto current = Deferred([] {
        auto changes = map(notificationPublisher(NotificationCenter::defaultCenter(),
                                                 ScreenReaderSetting::kDidChangeNotification),
                           [](const Notification&) { return isVoiceOverRunning(); });
        return prepend(std::move(changes), isVoiceOverRunning());
    });
    return AnyPublisher<bool, Never>(removeDuplicates(std::move(current)));
}

}  // namespace nvk::PlatformAgnosticAccessibility
