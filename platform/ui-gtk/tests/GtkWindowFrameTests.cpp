// A window's frame under a window manager that decorates it (openbox,
// started here when none runs): the frame a program sets is where the
// window's content lands and what it reads back, at any display scale (the
// suite runs once more with GDK_SCALE=2).

#include <gtest/gtest.h>

#include "nvk/test/TestWindowManager.h"

#include <gtk/gtk.h>

#include <optional>
#include <sstream>
#include <string>

#include "nvk/NSScreen.h"
#include "nvk/NSView.h"
#include "nvk/NSWindow.h"
#include "nvk/ui/GdkScreens.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Shapes.h"

namespace nvk::ui::gtk_window_frame_tests {

std::string text(const std::optional<Rect>& r) {
    if (!r) return "none";
    std::ostringstream out;
    out << "{" << r->minX() << ", " << r->minY() << ", " << r->width() << ", " << r->height() << "}";
    return out.str();
}

// Until the X window and the model both hold `frame` (the window manager
// may answer in several steps).
::testing::AssertionResult settlesAt(const std::shared_ptr<GtkHost>& host, const std::shared_ptr<NSWindow>& window,
                                     Rect frame) {
    const bool settled = runMainLoopUntil(
        [&] { return x11WindowFrame(host->window()) == frame && window->frame() == frame; }, 20);
    if (settled) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "asked for " << text(frame) << ", the X window is at "
                                         << text(x11WindowFrame(host->window())) << ", the model at "
                                         << text(window->frame());
}

TEST(GtkWindowFrameTests, AFrameSetReadsBackAsSetAndResizingKeepsTheOrigin) {
    if (!test::onX11Display()) GTEST_SKIP() << "no X display";
    test::ScopedWindowManager wm;
    if (!test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    GtkHost::Options options;
    options.title = "Framed";
    options.resizability = WindowResizability::automatic;
    options.size = {200, 150};
    auto host = GtkHost::make(Rectangle().fill(Color::blue), options);
    auto window = NSWindow::make();
    window->setContentView(NSView::make());
    host->attach(window);
    const Rect screen = NSScreen::mainScreen()->frame();
    // Set before the window shows, then kept as the manager frames it.
    const Rect first{60, screen.height() - 320, 220, 160};
    window->setFrame(first, false);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20));
    EXPECT_TRUE(settlesAt(host, window, first));

    // Three widenings from one origin: the window stays where it is.
    for (int step = 1; step <= 3; ++step) {
        const Rect wider{first.origin, {first.width() + 30.0 * step, first.height() + 10.0 * step}};
        window->setFrame(wider, false);
        EXPECT_TRUE(settlesAt(host, window, wider)) << "widening " << step;
    }
    // Moved as well, its top a little under the screen's top edge.
    const Rect shrunk{first.origin, {200, 150}};
    window->setFrame(shrunk, false);
    EXPECT_TRUE(settlesAt(host, window, shrunk)) << "shrink";
    const Rect high{120, screen.height() - 40 - 180, 240, 180};
    window->setFrame(high, false);
    EXPECT_TRUE(settlesAt(host, window, high));
    window->close();
}

}  // namespace nvk::ui::gtk_window_frame_tests
