// Animations in a real window: frames come from the widget's frame clock
// while something moves, and stop once it has arrived.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>

#include "nvk/MainExecutor.h"
#include "nvk/NSWindow.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Modifiers.h"

using namespace nvk;
using namespace nvk::ui;

namespace nvk::ui::gtk_animation_tests {

// Either X11 or Wayland will do; a variable set to empty counts as unset.
bool displayPresent() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// Hands its state out through `out` so the test can change it from outside. The optional is filled
// only when body runs, so it must not be read before the first frame.
struct Fader {
    std::shared_ptr<std::optional<State<bool>>> out;
    View body(ViewContext& ctx) const {
        auto on = ctx.state(false);
        *out = on;
        return View(Color::rgb(1, 0, 0)) | opacity(on.get() ? 1 : 0.2) | frame(120, 80);
    }
};

TEST(GtkAnimationTests, FrameClockDrivesAnAnimationAndStopsWhenItEnds) {
    if (!displayPresent() || !initializeGtk()) GTEST_SKIP() << "no display";
    MainExecutorGLibSource::install();
    auto state = std::make_shared<std::optional<State<bool>>>();
    auto host = GtkHost::make(Fader{state}, GtkHost::Options{});
    auto window = NSWindow::make();
    window->setResizability(WindowResizability::contentSize);
    host->attach(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));
    // Idle: no frames are drawn.
    auto idle = host->framesDrawn();
    // The condition is never true, so the loop runs for the full 0.2 s.
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(host->framesDrawn(), idle);

    withAnimation(Animation::linear(0.3), [&] { (*state)->set(true); });
    // Waiting for the start first matters: the next wait would otherwise pass at once, before
    // anything moved.
    ASSERT_TRUE(runMainLoopUntil([&] { return host->graph().isAnimating(); }, 5));
    ASSERT_TRUE(runMainLoopUntil([&] { return !host->graph().isAnimating(); }, 10));
    // More than two frames shows intermediate steps were drawn, not just a jump to the end.
    EXPECT_GT(host->framesDrawn(), idle + 2);
    auto settled = host->framesDrawn();
    runMainLoopUntil([] { return false; }, 0.2);
    // One more frame is allowed, as the last may still be pending when the animation ends.
    EXPECT_LE(host->framesDrawn(), settled + 1);
    host.reset();
    MainExecutorGLibSource::uninstall();
}

}  // namespace nvk::ui::gtk_animation_tests
