// The split view in a real window under the display (Xvfb in CI): xdotool
// moves onto the divider's handle and drags it; the window shows the
// resize cursor meanwhile; Control-comma then opens settings. Right to
// left the divider follows the pointer too. The screenshots go to the
// build folder.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "nvk/MainExecutor.h"
#include "nvk/NSWindow.h"
#include "nvk/MaskOffsetShortcutModifiers.h"
#include "nvk/SplitView.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Modifiers.h"

namespace split_view_window_tests {

namespace ui = nvk::ui;

struct Page {
    std::shared_ptr<double> mirror;
    std::shared_ptr<int> settingsOpened;
    ui::View body(ui::ViewContext& ctx) const {
        auto size = ctx.state(150.0);
        *mirror = *size;
        auto opened = settingsOpened;
        // The settings button sits behind the panes: only its shortcut reaches it.
        return ui::ZStack({ui::Button("Settings", [opened] { ++*opened; }) | nvk::settingsKeyboardShortcut(),
                           nvk::SplitView{ui::Edge::leading, nvk::SplitViewSizingBehavior::exact(size.binding()), std::nullopt,
                                          nvk::SplitViewVisibility::all, 80, ui::Color::red, ui::Color::blue}}) |
               ui::frame(400, 200);
    }
};

bool which(const char* program) {
    char* path = g_find_program_in_path(program);
    bool found = path != nullptr;
    g_free(path);
    return found;
}

bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = 0;
    GError* error = nullptr;
    bool ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                           &error);
    if (error) g_error_free(error);
    return ok && g_spawn_check_wait_status(status, nullptr);
}

bool moveTo(GtkWidget* area, double x, double y) { return nvk::test::pointAt(area, {x, y}); }

std::string shownCursor(GtkWidget* area) {
    GdkCursor* c = gtk_widget_get_cursor(area);
    const char* name = c ? gdk_cursor_get_name(c) : nullptr;
    return name ? name : "";
}

TEST(SplitViewWindowTests, XdotoolDragsTheDividerUnderTheResizeCursorAndTypesTheSettingsShortcut) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    ui::MainExecutorGLibSource::install();
    auto mirror = std::make_shared<double>(0);
    auto settingsOpened = std::make_shared<int>(0);
    ui::GtkHost::Options options;
    options.colorScheme = ui::ColorScheme::light;
    auto host = ui::GtkHost::make(Page{mirror, settingsOpened}, options);
    auto window = nvk::NSWindow::make();
    window->setTitle("Split view");
    host->attach(window);
    window->makeKeyAndOrderFront();
    GtkWidget* area = host->drawingArea();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(area); }, 20));

    // The divider is at 150...151 of the content, centred in the window.
    double left = (gtk_widget_get_width(area) - 400) / 2.0, top = (gtk_widget_get_height(area) - 200) / 2.0;
    ASSERT_TRUE(moveTo(area, left + 150, top + 100));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->cursorName() == "ew-resize"; }, 10));
    EXPECT_EQ(shownCursor(area), "ew-resize");

    ASSERT_TRUE(run({"xdotool", "mousedown", "1"}));
    for (int dx = 20; dx <= 100; dx += 20) {
        ASSERT_TRUE(moveTo(area, left + 150 + dx, top + 100));
        ui::runMainLoopUntil([&] { return *mirror >= 150 + dx; }, 5);
    }
    EXPECT_EQ(*mirror, 250);
    EXPECT_EQ(shownCursor(area), "ew-resize");
    host->saveScreenshot("split-view-dragged.png");
    ASSERT_TRUE(run({"xdotool", "mouseup", "1"}));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->cursorName() == "default"; }, 10));

    // Control-comma, typed on the keyboard, reaches the settings shortcut.
    gtk_widget_grab_focus(area);
    ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "ctrl+comma"}));
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return *settingsOpened == 1; }, 10));

    window->close();
    host.reset();
    ui::MainExecutorGLibSource::uninstall();
}

// Right to left the reference pane (leading) is on the right: dragging its
// divider to the left, away from that edge, grows it with the pointer.
TEST(SplitViewWindowTests, RightToLeftTheDividerFollowsThePointer) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!which("xdotool")) GTEST_SKIP() << "no xdotool";
    ui::MainExecutorGLibSource::install();
    auto mirror = std::make_shared<double>(0);
    ui::GtkHost::Options options;
    options.colorScheme = ui::ColorScheme::light;
    options.layoutDirection = ui::LayoutDirection::rightToLeft;
    auto host = ui::GtkHost::make(Page{mirror, std::make_shared<int>(0)}, options);
    auto window = nvk::NSWindow::make();
    window->setTitle("Split view, right to left");
    host->attach(window);
    window->makeKeyAndOrderFront();
    GtkWidget* area = host->drawingArea();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(area); }, 20));

    // The divider is at 249...250 of the content: the 150-point reference
    // pane ends the row.
    double left = (gtk_widget_get_width(area) - 400) / 2.0, top = (gtk_widget_get_height(area) - 200) / 2.0;
    ASSERT_TRUE(moveTo(area, left + 249.5, top + 100));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->cursorName() == "ew-resize"; }, 10));
    ASSERT_TRUE(run({"xdotool", "mousedown", "1"}));
    for (int dx = 20; dx <= 100; dx += 20) {
        ASSERT_TRUE(moveTo(area, left + 249.5 - dx, top + 100));
        ui::runMainLoopUntil([&] { return *mirror >= 150 + dx; }, 5);
    }
    EXPECT_EQ(*mirror, 250);
    host->saveScreenshot("split-view-right-to-left-dragged.png");
    ASSERT_TRUE(run({"xdotool", "mouseup", "1"}));
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->cursorName() == "default"; }, 10));

    window->close();
    host.reset();
    ui::MainExecutorGLibSource::uninstall();
}

}  // namespace split_view_window_tests
