/*
 * Drives the mesh clock from a play binding, speed changes and scene phases. Each toggle starts a
 * ramp at once and queues a second step that settles it into steady or frozen. Before a phase or
 * speed takes effect the clock is re-anchored, which keeps animation time continuous.
 */
#include "nvk/MeshGradientPlayback.h"

#include <chrono>

#include "nvk/MainExecutor.h"

namespace nvk {

double MeshGradientPlayback::executorNow() {
    auto& main = MainExecutor::shared();
    if (main.usesVirtualClock()) return main.virtualNow().timeInterval();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

MeshGradientPlayback::MeshGradientPlayback(ui::Binding<bool> isPlaying, double speed, std::function<double()> now)
    : isPlaying_(std::move(isPlaying)), speed_(speed), now_(std::move(now)) {
    timeState_.anchorDate = now_();
}

void MeshGradientPlayback::applyPlaybackState(bool background) {
    // Has to come before the phase changes, because it adds up the elapsed time under the old
    // phase.
    timeState_.reanchor(now_(), speed_);
    // Going to the background skips the wait for the ramp, but the settling step still goes
    // through the executor.
    const double delay = background ? 0 : timeState_.rampDuration;
    const bool playing = isPlaying_.get();
    if (playing) {
        timeState_.phase = MeshAnimationPhase::rampingUp;
    } else {
        timeState_.rampStartSpeed = speed_;
        timeState_.phase = MeshAnimationPhase::rampingDown;
    }
    const MeshAnimationPhase ramp = timeState_.phase;
    const MeshAnimationPhase settled = playing ? MeshAnimationPhase::steady : MeshAnimationPhase::frozen;
    std::weak_ptr<MeshGradientPlayback> weak = weak_from_this();
    MainExecutor::shared().enqueueAfter(Duration::seconds(delay), [weak, playing, ramp, settled] {
        auto self = weak.lock();
        // Drops a step that a later toggle has overtaken, or whose playback object is gone.
        if (!self || self->isPlaying_.get() != playing || self->timeState_.phase != ramp) return;
        self->timeState_.reanchor(self->now_(), self->speed_);
        self->timeState_.phase = settled;
        self->changed();
    });
    changed();
}

void MeshGradientPlayback::speedChanged(double oldSpeed) {
    // The time up to now ran at the old speed, so that is the one to bank.
    timeState_.reanchor(now_(), oldSpeed);
    changed();
}

void MeshGradientPlayback::scenePhaseChanged(ui::ScenePhase phase) {
    switch (phase) {
    case ui::ScenePhase::background:
        // Recorded before the binding is cleared, so returning to active resumes only what was
        // playing.
        stoppedWhenBackgrounding_ = !isPlaying_.get();
        isPlaying_.set(false);
        applyPlaybackState(true);
        break;
    case ui::ScenePhase::active:
        isPlaying_.set(!stoppedWhenBackgrounding_);
        applyPlaybackState(false);
        break;
    case ui::ScenePhase::inactive:
        break;
    }
}

}  // namespace nvk
