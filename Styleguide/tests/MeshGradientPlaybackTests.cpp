// The mesh gradient's playback on the main executor's virtual clock: ramps,
// stale completions, the scene-phase rule, limited playback, and a frozen
// gradient asking for no frames.

#include <gtest/gtest.h>

#include "StyleguideViewTest.h"
#include "nvk/MeshGradientPlayback.h"
#include "nvk/MeshGradientViews.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"

namespace nvk::mesh_playback_tests {

using Phase = MeshAnimationPhase;

// Gives each test its own playback over a plain shared flag. A test writes the flag, calls
// applyPlaybackState to act on it, and moves the virtual clock by hand.
class MeshPlayback : public test_support::StyleguideViewTest {
protected:
    // Declared before the binding and the playback because their initialisers use it. The
    // binding's closures hold their own shared pointer, so the flag lives as long as any copy of
    // the binding does.
    std::shared_ptr<bool> playing = std::make_shared<bool>(false);
    ui::Binding<bool> binding{[p = playing] { return *p; }, [p = playing](bool v) { *p = v; }};
    std::shared_ptr<MeshGradientPlayback> playback = std::make_shared<MeshGradientPlayback>(binding, 1.5);
    void advance(double seconds) { main.advance(Duration::seconds(seconds)); }
};

TEST_F(MeshPlayback, RampUpThenSteadyAndRampDownThenFrozen) {
    *playing = true;
    playback->applyPlaybackState(false);
    EXPECT_EQ(playback->timeState().phase, Phase::rampingUp);
    advance(1);
    // During the three-second ramp the time grows as speed x t x t / 6, so after 1 s it is 1.5 / 6
    // = 0.25.
    EXPECT_NEAR(playback->animationTime(playback->now()), 1.5 / 6, 1e-9);
    advance(2);
    EXPECT_EQ(playback->timeState().phase, Phase::steady);
    // The ramp's formula gives 1.5 x 9 / 6 = 2.25 at 3 s, and the steady phase must carry on from
    // that value. One second later it stands at 3.75.
    EXPECT_NEAR(playback->animationTime(playback->now()), 1.5 * 1.5, 1e-9) << "no jump at the switch";
    advance(1);
    EXPECT_NEAR(playback->animationTime(playback->now()), 1.5 * 2.5, 1e-9);

    // Off: drifts to rest adding speed x 1.5, then freezes.
    *playing = false;
    const double before = playback->animationTime(playback->now());
    playback->applyPlaybackState(false);
    advance(3);
    EXPECT_EQ(playback->timeState().phase, Phase::frozen);
    // From 3.75 the drift adds 2.25 and ends at 6. Asking for a moment 10 s ahead shows that a
    // frozen time no longer depends on the date.
    EXPECT_NEAR(playback->animationTime(playback->now() + 10), before + 1.5 * 1.5, 1e-9);
}

// The ramp up begun at 0 s would complete at 3 s, but the stop at 1 s starts a ramp down that ends
// at 4 s. If the first completion acted on whatever phase it found, the gradient would freeze a
// second early.
TEST_F(MeshPlayback, AStaleCompletionDoesNothing) {
    *playing = true;
    playback->applyPlaybackState(false);
    advance(1);
    *playing = false;
    playback->applyPlaybackState(false);
    advance(2);  // the ramp-up completion finds the ramp down
    EXPECT_EQ(playback->timeState().phase, Phase::rampingDown);
    advance(0.9);
    EXPECT_EQ(playback->timeState().phase, Phase::rampingDown);
    advance(0.1);
    EXPECT_EQ(playback->timeState().phase, Phase::frozen) << "three seconds after the stop";
}

TEST_F(MeshPlayback, ScenePhaseRule) {
    *playing = true;
    playback->applyPlaybackState(false);
    // Four seconds take it past the three-second ramp, so the background event meets a steady
    // gradient.
    advance(4);
    playback->scenePhaseChanged(ui::ScenePhase::background);
    EXPECT_FALSE(*playing);
    // The binding turns false at once, but the freeze comes from queued work. No time is advanced,
    // so there is no three-second drift in this case.
    main.runUntilIdle();
    EXPECT_EQ(playback->timeState().phase, Phase::frozen) << "on the next turn of the main queue";
    playback->scenePhaseChanged(ui::ScenePhase::inactive);
    EXPECT_FALSE(*playing);
    // Only the active phase resumes playback; the inactive step before it leaves the flag false.
    // Resuming begins with a ramp up, not at full speed.
    playback->scenePhaseChanged(ui::ScenePhase::active);
    EXPECT_TRUE(*playing);
    EXPECT_EQ(playback->timeState().phase, Phase::rampingUp);

    // Backgrounded while stopped: stays stopped when active again.
    *playing = false;
    playback->applyPlaybackState(false);
    playback->scenePhaseChanged(ui::ScenePhase::background);
    playback->scenePhaseChanged(ui::ScenePhase::active);
    EXPECT_FALSE(*playing);

    // A completion after the playback has gone touches nothing.
    *playing = true;
    playback->applyPlaybackState(false);
    // Drops the fixture's reference while the ramp's completion is still pending, and the 5 s that
    // follow run past its due time. There is no expectation: the test passes if the late callback
    // does not reach the destroyed object.
    playback.reset();
    advance(5);
}

// The adaptive gradient with its playing state, in a host.
struct Adaptive {
    std::shared_ptr<std::optional<ui::State<bool>>> out;
    AdaptiveMeshGradientViewPerformanceConfiguration performance;
    ui::View body(ui::ViewContext& ctx) const {
        // Starts stopped. The gradient receives a binding to this state, so it can write the value
        // back itself, which is how limited playback becomes visible to the test.
        auto on = ctx.state(false);
        *out = on;
        return AdaptiveMeshGradientView{on.binding(), AdaptiveMeshGradientViewPalette::standard(),
                                        MeshAnimationConfiguration::moderate(), performance, std::nullopt, false,
                                        std::nullopt};
    }
};

ui::HeadlessHost::Options hostOptions() {
    ui::HeadlessHost::Options o;
    o.size = {120, 80};
    o.scale = 1;
    return o;
}

// Starts fall at 0, 2 and 6 s, and stopping in between does not cancel a deadline. The start at 0
// s ends play at 5 s, and the one at 2 s ends it at 7 s, only one second after the third start.
TEST_F(MeshPlayback, LimitedPlaybackStopsFiveSecondsAfterEachStart) {
    auto state = std::make_shared<std::optional<ui::State<bool>>>();
    ui::HeadlessHost host(Adaptive{state, {true, true, true}}, hostOptions());
    auto set = [&](bool v) {
        (*state)->set(v);
        host.update();
    };
    set(true);
    advance(1);
    set(false);
    advance(1);
    set(true);
    advance(2.875);  // binary fractions: the virtual clock lands exactly on 5 s
    EXPECT_TRUE((*state)->get());
    advance(0.125);
    host.update();
    EXPECT_FALSE((*state)->get()) << "the first stop at 5 s";
    advance(1);
    set(true);
    advance(0.875);
    EXPECT_TRUE((*state)->get());
    advance(0.125);
    host.update();
    EXPECT_FALSE((*state)->get()) << "the second at 7 s";
}

TEST_F(MeshPlayback, AFrozenGradientAsksForNoFrames) {
    auto state = std::make_shared<std::optional<ui::State<bool>>>();
    ui::HeadlessHost host(Adaptive{state, {true, true, false}}, hostOptions());
    host.render();
    // Appearing stopped: a three-second drift to rest, then frozen.
    EXPECT_TRUE(host.advanceTime(1.0 / 60));
    // The drift runs on the main executor's clock, not on the animation clock. The update and the
    // extra frame after it let the view take up the frozen phase before counting begins.
    advance(3);
    host.update();
    host.advanceTime(1.0 / 60);
    const auto evaluations = host.graph().bodyEvaluationCount();
    // Each call must report that no further frame is wanted; one true among the thirty would mean
    // a stopped gradient keeps the display busy.
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(host.advanceTime(1.0 / 60));
    EXPECT_EQ(host.graph().bodyEvaluationCount(), evaluations);
    auto frame = host.render();
    EXPECT_GT(frame->pixelAt({60, 40}).alpha, 0.99) << "the mesh is drawn";

    (*state)->set(true);
    host.update();
    EXPECT_TRUE(host.advanceTime(1.0 / 60)) << "playing again: frames";
}

TEST_F(MeshPlayback, DeviceConditionsSwitchTheRendering) {
    auto manual = std::make_shared<ManualDeviceConditions>();
    // Installed before the host exists, so the gradient reads the manual conditions from the
    // start. The setting is shared by the process, and the last line clears it for the tests that
    // follow.
    DeviceConditions::setShared(manual);
    auto state = std::make_shared<std::optional<ui::State<bool>>>();
    ui::HeadlessHost host(Adaptive{state, {true, false, false}}, hostOptions());
    const auto surface = Assets::Color::OneOff::mainSurfacePrimary().resolve(ui::ColorScheme::light);
    // Renders afresh on each call. The probe is the centre of the 120 by 80 host, and a match with
    // the plain surface colour means that no gradient was drawn there.
    auto probe = [&] { return host.render()->pixelAt({60, 40}); };
    EXPECT_NE(probe(), surface) << "animated";
    manual->setLowPowerModeEnabled(true);
    host.update();
    EXPECT_EQ(probe(), surface) << "low power: neither gradient";
    manual->setLowPowerModeEnabled(false);
    manual->setThermalState(ThermalState::critical);
    host.update();
    EXPECT_EQ(probe(), surface) << "too hot, and no still gradient allowed";
    manual->setThermalState(ThermalState::fair);
    host.update();
    EXPECT_NE(probe(), surface);
    DeviceConditions::setShared(nullptr);
}

}  // namespace nvk::mesh_playback_tests
