// Window hooks in real windows under a window manager (openbox, started
// here when none runs): two windows trading key status each fire their
// became-key hook once, a drag from a window-interaction region moves its
// window, shifted keys typed with xdotool keep their key codes, and a
// window minimised and restored through the window manager reports hidden
// and then visible once each. Screenshots go to the build folder.

#include <gtest/gtest.h>

#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"

#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "nvk/EventMonitor.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/WindowEventModifiers.h"
#include "nvk/WindowInteractionView.h"
#include "nvk/ui/GdkScreens.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

extern char** environ;

namespace window_hooks_window_tests {

namespace ui = nvk::ui;

using nvk::test::windowManagerRuns;
using nvk::test::onX11Display;
using WindowManager = nvk::test::ScopedWindowManager;

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

bool run(std::vector<std::string> args) {
    pid_t pid = spawn(std::move(args));
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool which(const char* program) {
    char* path = g_find_program_in_path(program);
    g_free(path);
    return path != nullptr;
}

void screenshot(const std::string& name) {
    ui::runMainLoopUntil([] { return false; }, 0.3);  // the window manager paints its frames
    run({"import", "-window", "root", std::string(NVK_SCREENSHOT_DIR) + "/" + name});
}

ui::View panel(const std::string& text, ui::Color color) {
    return ui::Text(text) | ui::foregroundStyle(ui::Color::white) |
           ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) | ui::background(color);
}

class WindowHooksWindowTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onX11Display()) GTEST_SKIP() << "no X display";
        wm = std::make_unique<WindowManager>();
        if (!windowManagerRuns()) GTEST_SKIP() << "no window manager";
        ui::MainExecutorGLibSource::install();
        // The display's screens, as GTK's start installed them.
        ASSERT_FALSE(nvk::NSScreen::screens().empty());
        screen = nvk::NSScreen::mainScreen()->frame();
        options.resizability = nvk::WindowResizability::automatic;
        options.colorScheme = ui::ColorScheme::light;
    }
    std::unique_ptr<WindowManager> wm;
    nvk::Rect screen;
    ui::GtkHost::Options options;
};

TEST_F(WindowHooksWindowTests, TwoWindowsTradingKeyStatusFireTheirBecameKeyHookOnceEach) {
    int keyA = 0, keyB = 0;
    auto hostA = ui::GtkHost::make(panel("A", ui::Color::blue) | nvk::onWindowBecameKey(false, [&] { ++keyA; }), options);
    auto hostB = ui::GtkHost::make(panel("B", ui::Color::red) | nvk::onWindowBecameKey(false, [&] { ++keyB; }), options);
    auto a = nvk::NSWindow::make();
    auto b = nvk::NSWindow::make();
    a->setTitle("Became key A");
    b->setTitle("Became key B");
    hostA->attach(a);
    hostB->attach(b);
    a->setFrame({60, screen.height() - 360, 320, 240}, false);
    b->setFrame({420, screen.height() - 360, 320, 240}, false);
    // The hooks find their windows and subscribe on the next update.
    ui::runMainLoopUntil([] { return false; }, 0.2);

    // Each change is shown (a frame drawn with it) before the next one, as
    // a user's clicks are.
    a->makeKeyAndOrderFront();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return gtk_window_is_active(hostA->window()) && keyA > 0; }, 20));
    b->makeKeyAndOrderFront();
    ASSERT_TRUE(ui::runMainLoopUntil(
        [&] { return gtk_window_is_active(hostB->window()) && !gtk_window_is_active(hostA->window()); }, 20));
    // Whatever the window manager reports late arrives before this.
    ui::runMainLoopUntil([] { return false; }, 0.5);
    EXPECT_EQ(keyA, 1);
    EXPECT_EQ(keyB, 1);
    EXPECT_EQ(hostA->windowEvents().controlActiveState(), ui::ControlActiveState::active);
    EXPECT_EQ(hostB->windowEvents().controlActiveState(), ui::ControlActiveState::key);
    screenshot("window-hooks-b-key.png");
    a->close();
    b->close();
}

TEST_F(WindowHooksWindowTests, DraggingAWindowInteractionRegionMovesTheWindow) {
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    auto content = ui::ZStack({panel("Drag me", ui::Color::rgb(0.2, 0.5, 0.3)), nvk::windowInteractionRegion({})}) |
                   ui::frame(320, 200);
    auto host = ui::GtkHost::make(content, options);
    auto window = nvk::NSWindow::make();
    window->setTitle("Window interaction");
    host->attach(window);
    window->setFrame({100, screen.height() - 340, 320, 200}, false);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return gtk_window_is_active(host->window()) && host->framesDrawn() > 0; }, 20));
    ui::runMainLoopUntil([] { return false; }, 0.3);
    auto before = ui::x11WindowFrame(host->window());
    ASSERT_TRUE(before);
    screenshot("window-interaction-before.png");

    // Press in the middle of the content and move the pointer by (150, 100).
    const std::string xid = nvk::test::xWindowOf(GTK_WIDGET(host->window()));
    ASSERT_TRUE(run({"xdotool", "mousemove", "--window", xid, "160", "100"}));
    ui::runMainLoopUntil([] { return false; }, 0.2);
    ASSERT_TRUE(run({"xdotool", "mousedown", "1"}));
    ui::runMainLoopUntil([] { return false; }, 0.3);
    for (int step = 1; step <= 5; ++step) {
        ASSERT_TRUE(run({"xdotool", "mousemove_relative", "--", "30", "20"}));
        ui::runMainLoopUntil([] { return false; }, 0.1);
    }
    ASSERT_TRUE(run({"xdotool", "mouseup", "1"}));
    ASSERT_TRUE(ui::runMainLoopUntil(
        [&] {
            auto now = ui::x11WindowFrame(host->window());
            return now && now->minX() > before->minX() + 100;
        },
        10));
    auto after = ui::x11WindowFrame(host->window());
    EXPECT_NEAR(after->minX() - before->minX(), 150, 20);
    // y upward: moving the pointer down moves the window's origin down.
    EXPECT_NEAR(before->minY() - after->minY(), 100, 20);
    screenshot("window-interaction-after.png");
    window->close();
}

// The X window of a host, for xdotool.
std::string xidOf(ui::GtkHost& host) {
    return nvk::test::xWindowOf(GTK_WIDGET(host.window()));
}

TEST_F(WindowHooksWindowTests, ShiftedKeysKeepTheirKeyCodesAndReachTheirHooks) {
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    using Flags = nvk::NSEventModifierFlags;
    struct Seen {
        std::uint16_t code;
        bool shift;
        std::string characters;
    };
    std::vector<Seen> seen;
    int reverseTabs = 0;
    auto content = panel("Keys", ui::Color::rgb(0.3, 0.3, 0.6)) |
                   nvk::onEvent(nvk::NSEventMask::keyDown,
                                [&](const nvk::NSEvent& e) {
                                    // The Shift key's own press is no key of interest here.
                                    if (e.keyCode() == nvk::KeyCode::shift || e.keyCode() == nvk::KeyCode::rightShift)
                                        return false;
                                    seen.push_back({e.keyCode(), (e.modifierFlags().rawValue & Flags::shift) != 0,
                                                    e.characters()});
                                    return false;
                                }) |
                   nvk::onKeyDown(nvk::KeyboardKey::tab, Flags{Flags::shift}, false, [&] {
                       ++reverseTabs;
                       return false;  // passed on, so the recording monitor sees it too
                   });
    auto host = ui::GtkHost::make(content, options);
    auto window = nvk::NSWindow::make();
    window->setTitle("Shifted keys");
    host->attach(window);
    window->setFrame({100, screen.height() - 340, 320, 200}, false);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return gtk_window_is_active(host->window()) && host->framesDrawn() > 0; }, 20));
    ui::runMainLoopUntil([] { return false; }, 0.3);

    ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "shift+Tab"}));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return reverseTabs > 0; }, 10)) << "Shift-Tab never reached its hook";
    ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "Tab"}));
    ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "shift+1"}));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return seen.size() >= 3; }, 10));
    ui::runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(reverseTabs, 1) << "a plain Tab is no reverse Tab";
    // Every key-down, in order: Shift-Tab as Tab with Shift, then Tab, then
    // Shift+1 as the 1 key with Shift, typing "!".
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].code, nvk::KeyCode::tab);
    EXPECT_TRUE(seen[0].shift);
    EXPECT_EQ(seen[1].code, nvk::KeyCode::tab);
    EXPECT_FALSE(seen[1].shift);
    EXPECT_EQ(seen[2].code, 0x12);  // the 1 key
    EXPECT_TRUE(seen[2].shift);
    EXPECT_EQ(seen[2].characters, "!");
    window->close();
}

TEST_F(WindowHooksWindowTests, MinimisingAndRestoringReportHiddenThenVisibleOnceEach) {
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    std::vector<bool> reported;
    auto host = ui::GtkHost::make(panel("Minimise me", ui::Color::rgb(0.5, 0.3, 0.2)) |
                                      nvk::onWindowVisibilityChanged(false, [&](bool visible) { reported.push_back(visible); }),
                                  options);
    auto window = nvk::NSWindow::make();
    window->setTitle("Visibility");
    host->attach(window);
    window->setFrame({100, screen.height() - 340, 320, 200}, false);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return gtk_window_is_active(host->window()) && host->framesDrawn() > 0; }, 20));
    ui::runMainLoopUntil([] { return false; }, 0.3);
    // Found before it was shown: hidden, then visible.
    ASSERT_EQ(reported, (std::vector<bool>{false, true}));
    reported.clear();

    const std::string xid = xidOf(*host);
    ASSERT_TRUE(run({"xdotool", "windowminimize", xid}));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return window->isMiniaturized(); }, 10)) << "the window manager did not minimise";
    ui::runMainLoopUntil([] { return false; }, 0.5);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(reported, std::vector<bool>{false});

    ASSERT_TRUE(run({"xdotool", "windowactivate", xid}));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return !window->isMiniaturized(); }, 10)) << "the window manager did not restore";
    ui::runMainLoopUntil([] { return false; }, 0.5);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(reported, (std::vector<bool>{false, true}));
    screenshot("window-visibility-restored.png");
    window->close();
}

}  // namespace window_hooks_window_tests
