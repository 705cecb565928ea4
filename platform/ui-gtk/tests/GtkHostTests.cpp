// A real GTK window under the display (Xvfb in CI): the click travels the
// host's GtkGestureClick handlers, the action runs on the main executor
// driven by the GLib loop, and GTK's own renderer produces the screenshot.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>

#include "nvk/MainExecutor.h"
#include "nvk/NSWindow.h"
#include "nvk/ui/Bitmap.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

using namespace nvk;
using namespace nvk::ui;

namespace gtk_host_tests {

struct CapsuleStyle final : ButtonStyle {
    View makeBody(ViewContext&, const ButtonStyleConfiguration& c) const override {
        return c.label | foregroundStyle(Color::white) | frame(FlexibleFrame{.minWidth = 100}) | frame({.height = 32}) |
               background(Capsule(RoundedCornerStyle::continuous).fill(Color::accentColor)) |
               scaleEffect(c.isPressed ? 0.95 : 1);
    }
};

struct Clicker {
    std::shared_ptr<int> clicks;
    View body(ViewContext& ctx) const {
        auto count = ctx.state(0);
        auto out = clicks;
        return VStack({.spacing = 12}, {Text("Clicked " + std::to_string(count.get())) | accessibilityIdentifier("label"),
                                        Button("Click me",
                                               [count, out] {
                                                   count.set(count.get() + 1);
                                                   ++*out;
                                               }) |
                                            buttonStyle(CapsuleStyle{}) | accessibilityIdentifier("button")}) |
               padding(24) | frame({.width = 300});
    }
};

bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}


TEST(GtkHostTests, ClickThroughTheGestureRunsTheActionAndRedraws) {
    if (!hasDisplay() || !initializeGtk()) GTEST_SKIP() << "no display";
    MainExecutorGLibSource::install();

    auto clicks = std::make_shared<int>(0);
    GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    options.colorScheme = ColorScheme::light;
    auto host = GtkHost::make(Clicker{clicks}, options);
    auto window = NSWindow::make();
    window->setTitle("Host test");
    window->setResizability(WindowResizability::contentSize);
    host->attach(window);
    window->makeKeyAndOrderFront();

    ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));
    EXPECT_EQ(gtk_widget_get_width(host->drawingArea()), 300);
    EXPECT_STREQ(gtk_window_get_title(host->window()), "Host test");

    auto button = host->graph().element("button");
    ASSERT_TRUE(button.has_value());
    Point c = button->frame.center();
    auto frames = host->framesDrawn();
    g_signal_emit_by_name(host->clickGesture(), "pressed", 1, c.x, c.y);
    g_signal_emit_by_name(host->clickGesture(), "released", 1, c.x, c.y);
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return *clicks == 1 && host->graph().element("label")->label == "Clicked 1" && host->framesDrawn() > frames; },
        20));

    // Pressing outside the button and releasing there runs nothing.
    g_signal_emit_by_name(host->clickGesture(), "pressed", 1, 2.0, 2.0);
    g_signal_emit_by_name(host->clickGesture(), "released", 1, 2.0, 2.0);
    runMainLoopUntil([] { return MainExecutor::shared().pendingJobCount() == 0; }, 5);
    EXPECT_EQ(*clicks, 1);

    host->saveScreenshot("gtk-host-screenshot.png");
    auto shot = Bitmap::readPNG("gtk-host-screenshot.png");
    RGBA body = shot->pixelAt({button->frame.minX() + 12, button->frame.midY() - 8});
    RGBA accent = Color::accentColor.resolve(ColorScheme::light);
    EXPECT_NEAR(body.red, accent.red, 3.0 / 255);
    EXPECT_NEAR(body.green, accent.green, 3.0 / 255);
    EXPECT_NEAR(body.blue, accent.blue, 3.0 / 255);

    window->close();
    host.reset();
    MainExecutorGLibSource::uninstall();
}

}  // namespace gtk_host_tests
