#pragma once
// Tracks "iOS: App: Crashed" with the crash's type and value when the
// previous launch crashed.

#include "nvk/CrashReporter.h"

namespace nvk {

class AnalyticsCrashObserver final : public CrashObserver {
public:
    void handleLastCrash(const std::optional<Crash>& crash) override;
};

}  // namespace nvk
