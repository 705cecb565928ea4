// A tooltip in a real window under a window manager: when the pointer rests
// over a view with a tip (moved there by xdotool), the host shows the tip
// beside it, and nothing shows over a view without one. The screen is read
// with ImageMagick's import; the shot goes to the build folder. Skipped
// without an X display, xdotool, import or a window manager.

#include <gtest/gtest.h>

#include "nvk/test/ScreenPicture.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/MainExecutor.h"
#include "nvk/ToolTip.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ToolTipQuery.h"

namespace nvk::tool_tip_window_tests {

using ui::View;

struct Page {
    View body(ui::ViewContext&) const {
        return ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 0},
                          {ui::Text("Rest here") | ui::frame(160, 40) | ui::background(ui::Color::rgb(1, 0.85, 0.3)) |
                               nvk::toolTip("Copies the link"),
                           ui::Rectangle().fill(ui::Color::gray) | ui::frame(160, 40) | nvk::toolTip(std::nullopt)});
    }
};

TEST(ToolTipWindowTests, ATipShowsWhereThePointerRests) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!nvk::test::xdotoolAvailable() || !nvk::test::screenPictureAvailable()) GTEST_SKIP() << "no xdotool or import";
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    ui::MainExecutorGLibSource::install();

    ui::GtkHost::Options options;
    options.title = "Tooltip";
    options.fontFamily = "DejaVu Sans";
    auto host = ui::GtkHost::make(Page{}, options);
    host->show(true);
    GtkWidget* area = host->drawingArea();
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(area); }, 20));
    ui::runMainLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(ui::toolTipAt(host->graph(), {80, 20}), "Copies the link");
    EXPECT_EQ(ui::toolTipAt(host->graph(), {80, 60}), std::nullopt);
    auto screen = nvk::test::screenRectOf(area);
    ASSERT_TRUE(screen);

    // The window and around it, where a tip would show (nothing else there
    // changes as the pointer moves between the two views).
    const ui::Rect around(screen->minX() - 150, screen->minY() - 150, screen->width() + 300, screen->height() + 300);
    const std::string dir = NVK_SCREENSHOT_DIR;

    // Resting over the view without a tip shows none.
    ASSERT_TRUE(nvk::test::pointAt(area, {80, 60}));
    ui::runMainLoopUntil([] { return false; }, 0.2);
    GdkPixbuf* before = nvk::test::screenPicture(dir + "/tool-tip-before.png");
    ASSERT_TRUE(before);
    ui::runMainLoopUntil([] { return false; }, 1.5);
    GdkPixbuf* still = nvk::test::screenPicture(dir + "/tool-tip-none.png");
    ASSERT_TRUE(still);
    EXPECT_LT(nvk::test::differingPixels(before, still, around), 20) << "a tip showed over the view without one";
    g_object_unref(still);

    // Resting over the view with a tip shows it by the pointer.
    ASSERT_TRUE(nvk::test::pointAt(area, {80, 20}));
    int changed = 0;
    ui::runMainLoopUntil(
        [&] {
            ui::runMainLoopUntil([] { return false; }, 0.2);
            GdkPixbuf* now = nvk::test::screenPicture(dir + "/tool-tip.png");
            if (!now) return false;
            changed = nvk::test::differingPixels(before, now, around);
            g_object_unref(now);
            return changed > 150;
        },
        10);
    EXPECT_GT(changed, 150) << "no tip showed by the pointer; see " << dir << "/tool-tip.png";
    g_object_unref(before);

    host->close();
    ui::runMainLoopUntil([] { return false; }, 0.05);
}

}  // namespace nvk::tool_tip_window_tests
