#pragma once
// The animated mesh gradient's playback: ramps up and down on the closed-form
// clock, completions scheduled on the main executor (never cancelled: a stale
// one acts only if its conditions still hold), and the scene-phase rule.
// Dates are seconds on the main executor's clock. Main thread only; every
// delayed completion holds the playback weakly, so a view that has gone is
// never touched.

#include <functional>
#include <memory>

#include "nvk/MeshGradientClock.h"
#include "nvk/ui/State.h"
#include "nvk/ui/WindowState.h"

namespace nvk {

class MeshGradientPlayback : public std::enable_shared_from_this<MeshGradientPlayback> {
public:
    // The main executor's clock in seconds (virtual in tests).
    static double executorNow();

    explicit MeshGradientPlayback(ui::Binding<bool> isPlaying, double speed,
                                  std::function<double()> now = &MeshGradientPlayback::executorNow);

    const MeshTimeState& timeState() const { return timeState_; }
    bool playbackWasStoppedWhenBackgrounding() const { return stoppedWhenBackgrounding_; }
    double now() const { return now_(); }
    double animationTime(double date) const { return timeState_.animationTime(date, speed_); }

    // The latest binding and configured speed, from each evaluation of the view.
    void update(ui::Binding<bool> isPlaying, double speed) {
        isPlaying_ = std::move(isPlaying);
        speed_ = speed;
    }
    // Runs after each change of the clock state (the view draws again).
    std::function<void()> onChange;

    void applyPlaybackState(bool background);
    // The speed changed from `oldSpeed`: the time reached carries over.
    void speedChanged(double oldSpeed);
    void scenePhaseChanged(ui::ScenePhase phase);

private:
    void changed() {
        if (onChange) onChange();
    }
    ui::Binding<bool> isPlaying_;
    double speed_;
    std::function<double()> now_;
    MeshTimeState timeState_;
    bool stoppedWhenBackgrounding_ = false;
};

}  // namespace nvk
