/*
 * Checks a spring's single integration step against hand-worked numbers, and checks when the
 * shared haptics engine is made, started, stopped and played. The haptics tests install a fake
 * backend whose engines write each call into the backend's log, so the order of calls can be
 * compared as a list of strings. Views marked as haptic, or direct calls to the appear and
 * disappear hooks, drive the engine. The fixture must remove the backend after each test, because
 * it is installed through static functions and would otherwise reach the next test.
 */
#include <gtest/gtest.h>

#include "nvk/Haptics.h"
#include "nvk/Spring.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Text.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace nvk {
namespace spring_and_haptics_tests {

struct SpringCase {
    double mass, stiffness, zeta, x, t, v, dt;
    double wantX, wantV;
};

TEST(SpringTests, UpdateIsOneSemiImplicitEulerStep) {
    // The velocity is updated first and the new velocity moves the position. In the first case v =
    // 0 - 100 * 0.01 = -1, then x = 1 - 1 * 0.01 = 0.99; moving by the old velocity would leave x
    // at 1.
    const SpringCase cases[] = {
        {1, 100, 1, 1, 0, 0, 0.01, 0.99, -1},  // fs -100, c -20, a -100
        {1, 100, 1, 0.5, 0.5, 0, 0.3, 0.5, 0},  // at rest on the target
        {1, 100, 1, 2, 0, 3, 0, 2, 3},          // no time passes
        // mass 2, stiffness 50: c = -40; a = (-50 - 40) / 2 = -45
        {2, 50, 1, 1, 0, 1, 0.1, 1 + 0.1 * (1 - 4.5), 1 - 4.5},
    };
    for (const auto& c : cases) {
        const Spring spring(c.zeta, c.stiffness, c.mass);
        const auto [x, v] = spring.update(c.x, c.t, c.v, c.dt);
        EXPECT_NEAR(x, c.wantX, 1e-12) << "mass " << c.mass << " x " << c.x;
        EXPECT_NEAR(v, c.wantV, 1e-12) << "mass " << c.mass << " x " << c.x;
    }
    EXPECT_NEAR(Spring(1, 50, 2).period(), 2 * std::numbers::pi / 10, 1e-12);
    // Written as "not greater than zero" so that NaN passes as well as zero or a negative period:
    // every ordered comparison with NaN is false.
    EXPECT_FALSE(Spring(1, -50, 2).period() > 0);
    EXPECT_FALSE(Spring(1, INFINITY, 2).period() > 0);
}

// Holds a plain pointer into the backend's log, so the backend must outlive its engines.
struct RecordingEngine final : HapticEngine {
    std::vector<std::string>* log;
    explicit RecordingEngine(std::vector<std::string>* l) : log(l) {}
    void start() override { log->push_back("start"); }
    void stop() override { log->push_back("stop"); }
    // Logs before throwing, so the log proves the call arrived even though it failed.
    void play(const HapticPattern&, double) override {
        log->push_back("play");
        throw std::runtime_error("player failed");
    }
};

struct RecordingBackend final : HapticsBackend {
    bool supported = true;
    bool engineFails = false;
    int enginesMade = 0;
    std::vector<std::string> log;
    bool supportsHaptics() override { return supported; }
    std::unique_ptr<HapticEngine> makeEngine() override {
        ++enginesMade;
        if (engineFails) return nullptr;
        return std::make_unique<RecordingEngine>(&log);
    }
};

class HapticsTests : public ::testing::Test {
protected:
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    void SetUp() override { Haptics::setBackend(backend); }
    void TearDown() override { Haptics::setBackend(nullptr); }
};

struct MarkedViews {
    std::shared_ptr<std::optional<ui::State<int>>> count;
    ui::View body(ui::ViewContext& ctx) const {
        // Starts with two marked views; the state handle is passed out so that the test can change
        // the number later.
        auto n = ctx.state(2);
        *count = n;
        std::vector<ui::View> views;
        for (int i = 0; i < n.get(); ++i) views.push_back(ui::Text("v" + std::to_string(i)) | usesHapticsEngine());
        return ui::VStack({}, std::move(views));
    }
};

TEST_F(HapticsTests, TheEngineRunsExactlyWhileAMarkedViewIsShown) {
    auto shown = std::make_shared<std::optional<ui::State<int>>>();
    ui::HeadlessHost host(MarkedViews{shown});
    host.update();
    EXPECT_EQ(Haptics::activeViewCount(), 2);
    EXPECT_EQ(backend->log, (std::vector<std::string>{"start"}));
    (*shown)->set(1);
    host.update();
    EXPECT_EQ(backend->log, (std::vector<std::string>{"start"}));
    (*shown)->set(0);
    host.update();
    EXPECT_EQ(backend->log, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(Haptics::activeViewCount(), 0);

    // No marked view is left and the engine has stopped, yet the call still reaches it.
    Haptics::play({}, 0);  // the player's failure stays inside
    EXPECT_EQ(backend->log.back(), "play");
}

TEST_F(HapticsTests, NoSupportOrNoEngineLeavesTheEngineAlone) {
    backend->supported = false;
    Haptics::viewAppeared();
    Haptics::viewDisappeared();
    EXPECT_EQ(backend->enginesMade, 0);

    auto failing = std::make_shared<RecordingBackend>();
    failing->engineFails = true;
    Haptics::setBackend(failing);
    // Appearing makes the one attempt to create an engine; the play that follows must cope with
    // having none.
    Haptics::viewAppeared();
    Haptics::play({}, 0);
    Haptics::viewDisappeared();
    EXPECT_EQ(failing->enginesMade, 1) << "a failed creation is not retried";
    EXPECT_TRUE(failing->log.empty());
}

}  // namespace spring_and_haptics_tests
}  // namespace nvk
