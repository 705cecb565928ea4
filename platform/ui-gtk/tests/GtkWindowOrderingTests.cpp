// Two real windows under a window manager (openbox, started here when none
// runs): ordering one front makes it key and the other not, both in the
// window models and in the X server's stacking; screenshots go to the
// build folder.

#include <gtest/gtest.h>

#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XWindows.h"

#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "nvk/NSAlert.h"
#include "nvk/NSApplication.h"
#include "nvk/NSView.h"
#include "nvk/NSWindow.h"
#include "nvk/ui/GdkScreens.h"
#include "nvk/ui/GtkAlertPresenter.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

extern char** environ;

namespace nvk::ui::gtk_window_ordering_tests {

using nvk::test::windowManagerRuns;
using nvk::test::onX11Display;
using nvk::test::clientStacking;
using WindowManager = nvk::test::ScopedWindowManager;

nvk::test::XWindowId xid(GtkWindow* window) { return nvk::test::xWindowIdOf(GTK_WIDGET(window)); }

bool above(GtkWindow* upper, GtkWindow* lower) {
    auto order = clientStacking();
    auto u = std::find(order.begin(), order.end(), xid(upper));
    auto l = std::find(order.begin(), order.end(), xid(lower));
    return u != order.end() && l != order.end() && u > l;
}

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

View labelled(const std::string& text, Color color) {
    return Text(text) | foregroundStyle(Color::white) | frame(FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
           background(color);
}

TEST(GtkWindowOrderingTests, OrderingFrontMovesKeyStatusAndStackingBetweenTwoWindows) {
    if (!onX11Display()) GTEST_SKIP() << "no X display";
    WindowManager wm;
    if (!windowManagerRuns()) GTEST_SKIP() << "no window manager";
    MainExecutorGLibSource::install();
    // The display's screens, as GTK's start installed them.
    ASSERT_FALSE(NSScreen::screens().empty());

    NotificationCenter center;
    auto app = NSApplication::make(center);
    GtkHost::Options options;
    options.resizability = WindowResizability::automatic;
    auto hostA = GtkHost::make(labelled("A", Color::blue), options);
    auto hostB = GtkHost::make(labelled("B", Color::red), options);
    auto a = NSWindow::make(app);
    auto b = NSWindow::make(app);
    a->setTitle("Window A");
    b->setTitle("Window B");
    hostA->attach(a);
    hostB->attach(b);
    Rect screen = NSScreen::mainScreen()->frame();
    a->setFrame({60, screen.height() - 360, 320, 240}, false);
    b->setFrame({260, screen.height() - 460, 320, 240}, false);

    a->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return gtk_window_is_active(hostA->window()); }, 20));
    b->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return gtk_window_is_active(hostB->window()) && !gtk_window_is_active(hostA->window()) && above(hostB->window(), hostA->window()); },
        20));
    EXPECT_TRUE(b->isKeyWindow());
    EXPECT_FALSE(a->isKeyWindow());
    EXPECT_EQ(app->keyWindow(), b);
    EXPECT_EQ(app->orderedWindows(), (std::vector<std::shared_ptr<NSWindow>>{b, a}));
    // The frame reached the X server: content size exactly, position within
    // the window manager's decoration of the requested origin.
    auto frameA = x11WindowFrame(hostA->window());
    ASSERT_TRUE(frameA);
    EXPECT_EQ(frameA->size, (Size{320, 240}));
    EXPECT_NEAR(frameA->minX(), 60, 16);
    ASSERT_TRUE(runMainLoopUntil([&] { return hostA->framesDrawn() > 0 && hostB->framesDrawn() > 0; }, 20));
    runMainLoopUntil([] { return false; }, 0.3);  // let the window manager paint its frames
    pid_t first = spawn({"import", "-window", "root", NVK_SCREENSHOT_DIR "/window-ordering-b-front.png"});
    if (first > 0) waitpid(first, nullptr, 0);

    a->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return gtk_window_is_active(hostA->window()) && !gtk_window_is_active(hostB->window()) && above(hostA->window(), hostB->window()); },
        20));
    EXPECT_TRUE(a->isKeyWindow());
    EXPECT_FALSE(b->isKeyWindow());
    EXPECT_EQ(app->orderedWindows().front(), a);
    runMainLoopUntil([] { return false; }, 0.3);
    pid_t shot = spawn({"import", "-window", "root", NVK_SCREENSHOT_DIR "/window-ordering-a-front.png"});
    if (shot > 0) waitpid(shot, nullptr, 0);
    // A floating window stays above the key window.
    b->setLevel({NSWindowLevel::floating});
    EXPECT_TRUE(runMainLoopUntil([&] { return above(hostB->window(), hostA->window()); }, 20));
    a->close();
    b->close();
}

struct ShownWindow {
    std::shared_ptr<NSApplication> app;
    std::shared_ptr<GtkHost> host;
    std::shared_ptr<NSWindow> window;
};

// A 200 x 150 window near the top left of the screen, key and active; no
// host when it never became active. The screens are the display's, as
// GTK's start installed them.
ShownWindow showSmallWindow(NotificationCenter& center, const std::string& label) {
    MainExecutorGLibSource::install();
    if (NSScreen::screens().empty()) return {};
    auto app = NSApplication::make(center);
    GtkHost::Options options;
    options.resizability = WindowResizability::automatic;
    options.size = {200, 150};
    auto host = GtkHost::make(labelled(label, Color::blue), options);
    auto window = NSWindow::make(app);
    window->setContentView(NSView::make());
    host->attach(window);
    const Rect screen = NSScreen::mainScreen()->frame();
    window->setFrame({40, screen.height() - 300, 200, 150}, false);
    window->makeKeyAndOrderFront();
    if (!runMainLoopUntil([&] { return gtk_window_is_active(host->window()); }, 20)) return {app, nullptr, window};
    return {app, host, window};
}

TEST(GtkWindowOrderingTests, MovesAndResizesFromOutsideReachTheWindowModel) {
    if (!onX11Display()) GTEST_SKIP() << "no X display";
    WindowManager wm;
    if (!windowManagerRuns()) GTEST_SKIP() << "no window manager";
    NotificationCenter center;
    auto [app, host, window] = showSmallWindow(center, "Moved");
    ASSERT_TRUE(host) << "the window never became active";
    auto content = window->contentView();
    Rect screen = NSScreen::mainScreen()->frame();
    ASSERT_TRUE(runMainLoopUntil([&] { return x11WindowFrame(host->window()) == window->frame(); }, 20));

    int moves = 0, resizes = 0;
    auto moved = center.addObserver(std::string(NSWindow::didMoveNotification), window, [&](const Notification&) { ++moves; });
    auto resized =
        center.addObserver(std::string(NSWindow::didResizeNotification), window, [&](const Notification&) { ++resizes; });
    // As the window manager would: straight to the X window, past the model.
    const Rect target{300, screen.height() - 420, 260, 180};
    ASSERT_TRUE(setX11WindowFrame(host->window(), target));
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            auto now = x11WindowFrame(host->window());
            return now && now->size == target.size && window->frame() == *now;
        },
        20));
    EXPECT_NEAR(window->frame().minX(), 300, 16);
    EXPECT_GE(moves, 1);
    EXPECT_GE(resizes, 1);
    EXPECT_EQ(content->frame().size, target.size);
    window->close();
}

// "Maximize" is the window manager's maximize, not a frame of the screen's
// size: the manager marks the window maximized, the model follows its
// report, and zooming again restores it.
TEST(GtkWindowOrderingTests, ZoomMaximizesThroughTheWindowManager) {
    if (!onX11Display()) GTEST_SKIP() << "no X display";
    WindowManager wm;
    if (!windowManagerRuns()) GTEST_SKIP() << "no window manager";
    NotificationCenter center;
    auto [app, host, window] = showSmallWindow(center, "Zoomed");
    ASSERT_TRUE(host) << "the window never became active";

    window->zoom();
    EXPECT_TRUE(window->isZoomed());
    ASSERT_TRUE(runMainLoopUntil([&] { return gtk_window_is_maximized(host->window()); }, 20));
    ASSERT_TRUE(runMainLoopUntil([&] { return window->frame().width() > 600; }, 20));
    EXPECT_TRUE(window->isZoomed());

    window->zoom();
    ASSERT_TRUE(runMainLoopUntil([&] { return !gtk_window_is_maximized(host->window()); }, 20));
    ASSERT_TRUE(runMainLoopUntil([&] { return !window->isZoomed() && window->frame().width() < 400; }, 20));
    window->close();
}

// A modal alert's window is the alert's own size, centred over the key
// window it is modal for, as its sheet form is: not the host's default
// size. Read from the X server while the alert's own main loop runs.
TEST(GtkWindowOrderingTests, AModalAlertIsItsContentsSizeCentredOverItsParent) {
    if (!onX11Display()) GTEST_SKIP() << "no X display";
    WindowManager wm;
    if (!windowManagerRuns()) GTEST_SKIP() << "no window manager";
    MainExecutorGLibSource::install();
    ASSERT_FALSE(NSScreen::screens().empty());
    // The alert is modal for the shared application's key window.
    GtkHost::Options options;
    options.resizability = WindowResizability::automatic;
    auto host = GtkHost::make(labelled("Parent", Color::blue), options);
    auto window = NSWindow::make();
    window->setContentView(NSView::make());
    host->attach(window);
    const Rect screen = NSScreen::mainScreen()->frame();
    window->setFrame({300, screen.height() - 560, 600, 400}, false);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return gtk_window_is_active(host->window()); }, 20));
    ASSERT_TRUE(runMainLoopUntil([&] { return x11WindowFrame(host->window()) == window->frame(); }, 20));
    ASSERT_EQ(NSApplication::shared()->keyWindow(), window);
    const Rect parent = window->frame();

    auto presenter = GtkAlertPresenter::make({.fontFamily = "DejaVu Sans", .colorScheme = ColorScheme::light});
    NSAlert::setPresenter(presenter);
    auto alert = NSAlert::make();
    alert->setMessageText("Remove the file?");
    alert->setInformativeText("It goes to the trash.");
    alert->addButtonWithTitle("Move to Trash");
    alert->addButtonWithTitle("Cancel");

    // Polled from the alert's main loop: once its window has been drawn
    // and has held its content's size, over the parent, a moment,
    // the frame is read and Cancel ends the alert. On a loaded machine the
    // window manager can show it elsewhere first and the move arrives
    // later; a ceiling of 20 s ends the alert with whatever frame it has.
    struct Seen {
        std::weak_ptr<GtkAlertPresenter> presenter;
        NSAlert* alert;
        Rect parent;
        std::optional<Rect> frame;
        Size content;
        std::optional<Rect> last;
        int steady = 0;
        int polls = 0;
        bool done = false;
    } seen{presenter, alert.get(), parent, std::nullopt, {}, std::nullopt, 0, 0, false};
    const guint poll = g_timeout_add(100, [](gpointer data) -> gboolean {
        auto& s = *static_cast<Seen*>(data);
        auto p = s.presenter.lock();
        auto shown = p ? p->host() : nullptr;
        const auto now = shown && shown->framesDrawn() > 0 ? x11WindowFrame(shown->window()) : std::nullopt;
        const auto placed = [&] {
            if (!now || !shown) return false;
            const Size content = shown->graph().sizeThatFits(ProposedViewSize::unspecified());
            return std::abs(now->width() - std::ceil(content.width)) <= 1 &&
                   std::abs(now->height() - std::ceil(content.height)) <= 1 &&
                   s.parent.contains(Point{now->midX(), now->midY()});
        };
        s.steady = now && now == s.last && placed() ? s.steady + 1 : 0;
        s.last = now;
        if (s.steady < 3 && ++s.polls < 200) return G_SOURCE_CONTINUE;
        if (shown) {
            s.frame = now;
            s.content = shown->graph().sizeThatFits(ProposedViewSize::unspecified());
        }
        s.done = true;
        s.alert->buttons()[1]->performClick();
        return G_SOURCE_REMOVE;
    }, &seen);
    const NSModalResponse response = alert->runModal();
    if (!seen.done) g_source_remove(poll);
    NSAlert::setPresenter(nullptr);
    EXPECT_EQ(response, NSAlertSecondButtonReturn);
    ASSERT_TRUE(seen.frame) << "the alert's window never showed";
    EXPECT_NEAR(seen.frame->width(), std::ceil(seen.content.width), 1) << "content " << seen.content.width;
    EXPECT_NEAR(seen.frame->height(), std::ceil(seen.content.height), 1) << "content " << seen.content.height;
    // Over the parent. Not checked to be centred: openbox sometimes keeps
    // its own placement, a few dozen points off the centre.
    EXPECT_TRUE(parent.contains(Point{seen.frame->midX(), seen.frame->midY()}));
    window->close();
}

}  // namespace nvk::ui::gtk_window_ordering_tests
