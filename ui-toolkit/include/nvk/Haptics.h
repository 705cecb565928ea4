#pragma once
// One process-wide haptic engine, kept running exactly while at least one
// view marked with usesHapticsEngine() is on screen. This desktop has no
// haptic hardware: the default back end reports no support, so the engine
// is never created or started. A back end can be installed before first use
// (tests do) to drive the same lifecycle.

#include "nvk/ui/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace nvk {

// A pattern to play; opaque to this layer.
struct HapticPattern {
    std::vector<double> eventTimes;
};

class HapticEngine {
public:
    virtual ~HapticEngine() = default;
    // Failures throw; callers swallow them.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void play(const HapticPattern& pattern, double atTime) = 0;
};

class HapticsBackend {
public:
    virtual ~HapticsBackend() = default;
    virtual bool supportsHaptics() = 0;
    // Null when the engine cannot be made; never retried.
    virtual std::unique_ptr<HapticEngine> makeEngine() = 0;
};

class Haptics {
public:
    Haptics() = delete;

    // Plays the pattern once on the shared engine, if there is one;
    // failures are swallowed.
    static void play(const HapticPattern& pattern, double atTime);

    // Views currently shown with usesHapticsEngine().
    static std::int64_t activeViewCount();

    // Installs a back end and forgets the engine and the support answer.
    static void setBackend(std::shared_ptr<HapticsBackend> backend);

    // The lifecycle step after the count changed from oldCount.
    static void updateEngine(std::int64_t oldCount);
    static void viewAppeared();
    static void viewDisappeared();
};

// Marks a view as needing the haptic engine while it is shown.
ui::View usesHapticsEngine(ui::View content);
inline auto usesHapticsEngine() {
    return ui::decorator([](ui::View c) { return usesHapticsEngine(std::move(c)); });
}

}  // namespace nvk
