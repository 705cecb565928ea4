// A program's start as the programs make it (startDesktop(), nothing set up
// by hand), checked in a real window under a window manager: each host the
// start installs is in place and does its work.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "nvk/DesktopStart.h"
#include "nvk/NSAlert.h"
#include "nvk/NSApplication.h"
#include "nvk/NSEvent.h"
#include "nvk/NSScreen.h"
#include "nvk/NSWindow.h"
#include "nvk/QLPreviewPanel.h"
#include "nvk/ScreenNames.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/GtkAlertPresenter.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/GtkPreviewWindow.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk::desktop_start_tests {

using ui::runMainLoopUntil;

// startDesktop() does its work once and repeats the first answer, so every test can call this in
// any order. It is false without a display or on one that is not X11, and the tests then skip.
bool started() { return nvk::startDesktop() && test::onX11Display(); }

// Accepts a null host, so callers can poll before one exists. Being mapped is not enough: at least
// one frame must have been drawn too.
bool shows(const std::shared_ptr<ui::GtkHost>& host) {
    return host && host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea());
}

// A window with a model, shown as a program shows its window.
struct ShownWindow {
    std::shared_ptr<ui::GtkHost> host;
    std::shared_ptr<NSWindow> window = NSWindow::make();

    // The window is attached to its host before it is ordered front, so that the order to show
    // reaches a host that can carry it out.
    ShownWindow() {
        ui::GtkHost::Options options;
        options.title = "Start";
        host = ui::GtkHost::make(ui::Text("A program's window") | ui::padding(60), options);
        host->attach(window);
        window->makeKeyAndOrderFront();
    }
    // Runs the main loop after the close until GTK no longer shows the window, so that what
    // follows does not start with it still on the display.
    ~ShownWindow() {
        window->close();
        runMainLoopUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(host->window())); }, 5);
    }
};

TEST(DesktopStartTests, TheScreensAreTheDisplays) {
    if (!started()) GTEST_SKIP() << "no X display";
    GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
    const auto screens = NSScreen::screens();
    ASSERT_EQ(screens.size(), g_list_model_get_n_items(monitors));
    // g_list_model_get_item returns a reference the caller owns, so the geometry and scale are
    // read first and the monitor is released after.
    auto* first = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(first, &geometry);
    const int scale = gdk_monitor_get_scale_factor(first);
    g_object_unref(first);
    // GDK gives the geometry in application pixels, already divided by the scale, so it is
    // compared with the frame as it is.
    EXPECT_EQ(NSScreen::mainScreen()->frame(), (Rect{0, 0, double(geometry.width), double(geometry.height)}));
    EXPECT_EQ(NSScreen::mainScreen()->backingScaleFactor(), scale);
    // Nothing changed: the same screen objects, so no window sees a change.
    EXPECT_EQ(NSScreen::screens().front(), screens.front());

    // Declared before the window, so it is destroyed after it and still manages the window while
    // that closes.
    test::ScopedWindowManager wm;
    ShownWindow shown;
    ASSERT_TRUE(runMainLoopUntil([&] { return shows(shown.host) && shown.window->screen() != nullptr; }, 20))
        << "the window has no screen";
    EXPECT_EQ(shown.window->screen(), NSScreen::mainScreen());
    EXPECT_EQ(shown.window->backingScaleFactor(), scale);
}

TEST(DesktopStartTests, AnAlertShowsAWindowAndReturnsThePressedButton) {
    if (!started() || !test::xdotoolAvailable()) GTEST_SKIP() << "no X display or xdotool";
    test::ScopedWindowManager wm;
    auto presenter = std::dynamic_pointer_cast<ui::GtkAlertPresenter>(NSAlert::presenter());
    ASSERT_NE(presenter, nullptr) << "no alert presenter installed";

    auto alert = NSAlert::make();
    alert->setMessageText("Replace the file?");
    alert->addButtonWithTitle("Replace");
    alert->addButtonWithTitle("Keep Both");
    // Pressed from the nested loop the alert runs, once its window shows.
    struct Press {
        std::weak_ptr<ui::GtkAlertPresenter> presenter;
        bool clicked = false;
        bool mapped = false;
    } press{presenter};
    // runModal() does not return until the alert is answered, so the click has to come from a
    // source its loop serves. This one looks every 100 ms and keeps going until the window shows
    // and the button is laid out.
    const guint presser = g_timeout_add(
        100,
        +[](gpointer data) -> gboolean {
            auto* p = static_cast<Press*>(data);
            auto shown = p->presenter.lock();
            auto host = shown ? shown->host() : nullptr;
            if (!shows(host)) return G_SOURCE_CONTINUE;
            p->mapped = true;
            // Buttons are numbered from 0 here, so 1 is "Keep Both", the second one added, which
            // answers with NSAlertSecondButtonReturn.
            auto button = host->graph().element("alert.button.1");
            if (!button) return G_SOURCE_CONTINUE;
            p->clicked = test::pointAt(host->drawingArea(), button->frame.center(), {"click", "1"});
            return G_SOURCE_REMOVE;
        },
        &press);
    const NSModalResponse response = alert->runModal();
    if (!press.clicked) g_source_remove(presser);
    EXPECT_TRUE(press.mapped) << "the alert showed no window";
    EXPECT_EQ(response, NSAlertSecondButtonReturn);
}

struct FileItem final : QLPreviewItem {
    explicit FileItem(std::string file) : path(std::move(file)) {}
    std::optional<URL> previewItemURL() const override { return URL::fileURL(path); }
    std::string path;
};

// The count is 1 and the index is ignored, so item must be set before the panel asks for it.
struct OneItem final : QLPreviewPanelDataSource {
    std::shared_ptr<QLPreviewItem> item;
    long numberOfPreviewItemsInPreviewPanel(QLPreviewPanel&) override { return 1; }
    std::shared_ptr<QLPreviewItem> previewItemAtIndex(QLPreviewPanel&, long) override { return item; }
};

TEST(DesktopStartTests, ThePreviewPanelMapsAWindow) {
    if (!started()) GTEST_SKIP() << "no X display";
    test::ScopedWindowManager wm;
    // The process id in the name keeps test processes that run side by side from sharing a file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("desktop-start-" + std::to_string(getpid()) + ".txt")).string();
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before the panel can read it.
    std::ofstream(path) << "Notes\n";
    auto source = std::make_shared<OneItem>();
    source->item = std::make_shared<FileItem>(path);
    auto panel = QLPreviewPanel::sharedPreviewPanel();
    panel->setDataSource(source);
    panel->makeKeyAndOrderFront();
    auto window = std::dynamic_pointer_cast<ui::GtkPreviewWindow>(panel->backend());
    ASSERT_NE(window, nullptr) << "the panel has no window";
    EXPECT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->window())); }, 20));
    // Waited for separately from the mapping, since a mapped window does not yet prove that the
    // file was read and recognised as text.
    EXPECT_TRUE(runMainLoopUntil([&] { return window->content() == ui::GtkPreviewWindow::Content::text; }, 20));
    panel->close();
    // Checked without running the main loop in between: closing the panel must take effect at
    // once.
    EXPECT_FALSE(window->isShowing());
    std::filesystem::remove(path);
}

TEST(DesktopStartTests, TheApplicationIsActiveWhileItsWindowHasTheFocusAndThePointerIsFollowed) {
    if (!started() || !test::xdotoolAvailable()) GTEST_SKIP() << "no X display or xdotool";
    test::ScopedWindowManager wm;
    if (!test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    const auto& app = NSApplication::shared();
    // The observers write into this by reference, so it is declared before their observations and
    // outlives them.
    std::vector<std::string> posted;
    std::vector<NotificationObservation> observations;
    for (auto name : {NSApplication::didBecomeActiveNotification, NSApplication::willResignActiveNotification}) {
        observations.push_back(app->notificationCenter().addObserver(
            std::string(name), nullptr, [&posted](const Notification& n) { posted.push_back(n.name); }));
    }
    {
        // The inner scope ends this window's life before the checks that the application resigns
        // and that modifiers are read without a window.
        ShownWindow shown;
        ASSERT_TRUE(runMainLoopUntil([&] { return shows(shown.host) && app->isActive(); }, 20))
            << "the application did not become active with its window";
        EXPECT_EQ(posted, std::vector<std::string>{std::string(NSApplication::didBecomeActiveNotification)});

        // The pointer over the window, as the X server places it.
        GtkWidget* area = shown.host->drawingArea();
        ASSERT_TRUE(test::pointAt(area, {30, 20}));
        auto rect = test::screenRectOf(area);
        ASSERT_TRUE(rect);
        const double screenHeight = NSScreen::mainScreen()->frame().height();
        // The rectangle counts down from the top of the screen, mouseLocation() up from the
        // bottom. On a screen 768 high with the area's top at 100, a point 20 below that top is at
        // 768 - (100 + 20) = 648.
        const Point expected{rect->minX() + 30, screenHeight - (rect->minY() + 20)};
        EXPECT_TRUE(runMainLoopUntil(
            [&] {
                const Point at = NSEvent::mouseLocation();
                return std::abs(at.x - expected.x) <= 1 && std::abs(at.y - expected.y) <= 1;
            },
            20))
            << "the pointer is at " << NSEvent::mouseLocation().x << ", " << NSEvent::mouseLocation().y << ", not "
            << expected.x << ", " << expected.y;
        // The modifier flags follow a modifier key's own press and release,
        // with no other event after it.
        const bool focused = runMainLoopUntil([&] { return gtk_window_is_active(shown.host->window()); }, 20);
        // Being active is not enough here: the keys sent below go to the window with the keyboard
        // focus.
        ASSERT_TRUE(focused) << "the window does not have the keyboard";
        std::optional<std::uint64_t> pressed, released;
        // The signal handlers are plain functions without captures, so they reach the two results
        // through this struct. It must live until the controller is removed.
        struct KeyWatch {
            std::optional<std::uint64_t>* pressed;
            std::optional<std::uint64_t>* released;
        } watch{&pressed, &released};
        // Read by a key handler of the content, which the window's own
        // handlers (the host's report among them) see the key before.
        GtkEventController* keys = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
        g_signal_connect(keys, "key-pressed",
                         G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) -> gboolean {
                             // Reads the flags inside the handler, at the moment of the event. The
                             // state an X key event carries is the one from just before it, so
                             // Shift's own press would not show there.
                             if (keyval == GDK_KEY_Shift_L)
                                 *static_cast<KeyWatch*>(data)->pressed = NSEvent::currentModifierFlags().rawValue;
                             // FALSE lets the key go on to the other handlers; this one only
                             // watches.
                             return FALSE;
                         }),
                         &watch);
        g_signal_connect(keys, "key-released",
                         G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) {
                             if (keyval == GDK_KEY_Shift_L)
                                 *static_cast<KeyWatch*>(data)->released = NSEvent::currentModifierFlags().rawValue;
                         }),
                         &watch);
        // The widget takes ownership of the controller, so there is no unref here; the removal
        // below ends that ownership.
        gtk_widget_add_controller(area, keys);
        ASSERT_TRUE(test::xdotool({"keydown", "shift"}));
        ASSERT_TRUE(runMainLoopUntil([&] { return pressed.has_value(); }, 20)) << "the key press never came";
        // Two readings are checked: the one taken during the key event, then a fresh one after it.
        EXPECT_TRUE(NSEventModifierFlags{*pressed}.contains(NSEventModifierFlags::shift));
        EXPECT_TRUE(NSEvent::currentModifierFlags().contains(NSEventModifierFlags::shift));
        ASSERT_TRUE(test::xdotool({"keyup", "shift"}));
        ASSERT_TRUE(runMainLoopUntil([&] { return released.has_value(); }, 20)) << "the key release never came";
        EXPECT_FALSE(NSEventModifierFlags{*released}.contains(NSEventModifierFlags::shift));
        EXPECT_FALSE(NSEvent::currentModifierFlags().contains(NSEventModifierFlags::shift));
        gtk_widget_remove_controller(area, keys);

        // Outside the window, where no event of the application reports it,
        // the pointer is where it is when read, and so is its screen.
        const Rect screen = NSScreen::mainScreen()->frame();
        const int scale = static_cast<int>(NSScreen::mainScreen()->backingScaleFactor());
        // A corner of the screen the window does not cover.
        std::optional<Point> outside;
        // The corners count from the top left, starting with the bottom right one. insetBy with
        // negative values grows the rectangle by 10 on each side, and the first corner outside it
        // is kept.
        for (const Point corner : {Point{screen.width() - 20, screen.height() - 20}, Point{20, screen.height() - 20},
                                   Point{screen.width() - 20, 20}, Point{20, 20}}) {
            if (!outside && !rect->insetBy(-10, -10).contains(corner)) outside = corner;
        }
        ASSERT_TRUE(outside) << "the window covers the screen";
        // xdotool counts device pixels and the corner is in points, hence the factor.
        ASSERT_TRUE(test::xdotool({"mousemove", std::to_string(int(outside->x) * scale), std::to_string(int(outside->y) * scale)}));
        const Point there = NSEvent::mouseLocation();
        // Read straight after the move, without waiting for an event, and expected exactly. On a
        // screen of 1024 by 768 the first corner is (1004, 748) from the top, which reads as
        // (1004, 20).
        EXPECT_EQ(there, (Point{outside->x, screen.height() - outside->y}))
            << "the pointer is read at " << there.x << ", " << there.y;
        EXPECT_EQ(screenWithMouse(), NSScreen::mainScreen());
    }
    // Its only window gone, the application has no focus.
    EXPECT_TRUE(runMainLoopUntil([&] { return !app->isActive(); }, 20));
    // The whole list is compared, so a second activation or an extra resignation in between would
    // fail as well.
    EXPECT_EQ(posted, (std::vector<std::string>{std::string(NSApplication::didBecomeActiveNotification),
                                                 std::string(NSApplication::willResignActiveNotification)}));
    // Without a window, no key event reaches the application; the modifier
    // keys are still the keyboard's as they are when read.
    const auto shiftHeld = [] { return NSEvent::currentModifierFlags().contains(NSEventModifierFlags::shift); };
    ASSERT_TRUE(test::xdotool({"keydown", "shift"}));
    EXPECT_TRUE(runMainLoopUntil(shiftHeld, 5));
    ASSERT_TRUE(test::xdotool({"keyup", "shift"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return !shiftHeld(); }, 5));
}

}  // namespace nvk::desktop_start_tests
