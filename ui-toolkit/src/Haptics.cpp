/*
 * Shares one haptic engine between the views that use it and runs it while at least one is on
 * screen, if the hardware supports haptics. Appearing and disappearing views move a count;
 * updateEngine starts the engine on the step from 0 to 1 and stops it when the count reaches 0.
 * Engine and support answer are fetched on first request, under a mutex, and kept until setBackend
 * drops them.
 */
#include "nvk/Haptics.h"

#include "nvk/ui/Lifecycle.h"

#include <mutex>
#include <optional>

namespace nvk {
namespace {

class UnsupportedHaptics final : public HapticsBackend {
public:
    bool supportsHaptics() override { return false; }
    std::unique_ptr<HapticEngine> makeEngine() override { return nullptr; }
};

struct HapticsState {
    std::mutex mutex;
    std::shared_ptr<HapticsBackend> backend = std::make_shared<UnsupportedHaptics>();
    // Kept apart from engine so that a null result also counts as made and the backend is not
    // asked again.
    bool engineMade = false;
    std::shared_ptr<HapticEngine> engine;
    std::optional<bool> supported;
    // Changed only from appearance callbacks on the main thread.
    std::int64_t activeViews = 0;
};

HapticsState& hapticsState() {
    static HapticsState state;
    return state;
}

std::shared_ptr<HapticEngine> sharedEngine() {
    auto& s = hapticsState();
    std::lock_guard lock(s.mutex);
    if (!s.engineMade) {
        s.engineMade = true;
        // Runs with the mutex held, so a backend's makeEngine must not call back into
        // Haptics::play or setBackend.
        s.engine = s.backend->makeEngine();
    }
    return s.engine;
}

bool hardwareSupportsHaptics() {
    auto& s = hapticsState();
    std::lock_guard lock(s.mutex);
    if (!s.supported) s.supported = s.backend->supportsHaptics();
    return *s.supported;
}

}  // namespace

void Haptics::setBackend(std::shared_ptr<HapticsBackend> backend) {
    auto& s = hapticsState();
    std::lock_guard lock(s.mutex);
    // A null backend becomes the unsupported one, so the other functions can call s.backend
    // without a null check.
    s.backend = backend ? std::move(backend) : std::make_shared<UnsupportedHaptics>();
    s.engineMade = false;
    s.engine.reset();
    s.supported.reset();
    s.activeViews = 0;
}

void Haptics::play(const HapticPattern& pattern, double atTime) {
    auto engine = sharedEngine();
    if (!engine) return;
    try {
        engine->play(pattern, atTime);
    } catch (...) {
        // The caller has nothing to do about a pattern that did not play.
    }
}

std::int64_t Haptics::activeViewCount() { return hapticsState().activeViews; }

void Haptics::updateEngine(std::int64_t oldCount) {
    if (!hardwareSupportsHaptics()) return;
    const std::int64_t newCount = hapticsState().activeViews;
    // Example: a second view moves the count from 1 to 2 and matches neither branch; when it
    // leaves, 2 to 1 matches neither again and the engine keeps running.
    if (oldCount == 0 && newCount == 1) {
        if (auto engine = sharedEngine()) {
            try {
                engine->start();
            } catch (...) {
                // A silent engine is no reason to disturb the view.
            }
        }
    } else if (newCount == 0) {
        if (auto engine = sharedEngine()) {
            try {
                engine->stop();
            } catch (...) {
            }
        }
    }
}

void Haptics::viewAppeared() {
    // The post-increment yields the count before the change; updateEngine reads the new one
    // itself.
    const std::int64_t old = hapticsState().activeViews++;
    updateEngine(old);
}

void Haptics::viewDisappeared() {
    const std::int64_t old = hapticsState().activeViews--;
    updateEngine(old);
}

ui::View usesHapticsEngine(ui::View content) {
    return std::move(content) | ui::onAppear([] { Haptics::viewAppeared(); }) |
           ui::onDisappear([] { Haptics::viewDisappeared(); });
}

}  // namespace nvk
