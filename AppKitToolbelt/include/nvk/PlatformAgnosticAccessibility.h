#pragma once
// Whether the screen reader is running, as a value and as a stream of
// changes. Nothing is cached: every read asks the shared workspace.

#include "nvk/AnyPublisher.h"
#include "nvk/Never.h"

namespace nvk::PlatformAgnosticAccessibility {

bool isVoiceOverRunning();
// Each subscriber first receives the current value, then the value after
// every change notification, consecutive equal values removed. Values
// arrive on the thread that posts the change (the main thread).
AnyPublisher<bool, Never> voiceOverStatusPublisher();

}  // namespace nvk::PlatformAgnosticAccessibility
