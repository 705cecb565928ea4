// A tooltip in a real window under a window manager: when the pointer rests
// over a view with a tip (moved there by xdotool), the host shows the tip
// beside it, and nothing shows over a view without one. The screen is read
// with ImageMagick's import; the shot goes to the build folder. Skipped
// without an X display, xdotool, import or a window manager.

#include <gtest/gtest.h>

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

bool which(const char* program) {
    char* path = g_find_program_in_path(program);
    bool found = path != nullptr;
    g_free(path);
    return found;
}

// The whole screen, as the X server shows it (popups included).
GdkPixbuf* screenshot(const std::string& path) {
    std::vector<std::string> args = {"import", "-window", "root", path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = 0;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                      nullptr) ||
        !g_spawn_check_wait_status(status, nullptr))
        return nullptr;
    return gdk_pixbuf_new_from_file(path.c_str(), nullptr);
}

// Pixels that differ between two shots inside a screen rectangle.
int differing(GdkPixbuf* a, GdkPixbuf* b, int x0, int y0, int x1, int y1) {
    const int w = std::min(gdk_pixbuf_get_width(a), gdk_pixbuf_get_width(b));
    const int h = std::min(gdk_pixbuf_get_height(a), gdk_pixbuf_get_height(b));
    const int na = gdk_pixbuf_get_n_channels(a), nb = gdk_pixbuf_get_n_channels(b);
    const int sa = gdk_pixbuf_get_rowstride(a), sb = gdk_pixbuf_get_rowstride(b);
    const guchar* pa = gdk_pixbuf_read_pixels(a);
    const guchar* pb = gdk_pixbuf_read_pixels(b);
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
            const guchar* p = pa + y * sa + x * na;
            const guchar* q = pb + y * sb + x * nb;
            n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30 ? 1 : 0;
        }
    return n;
}

TEST(ToolTipWindowTests, ATipShowsWhereThePointerRests) {
    if (!nvk::test::onX11Display()) GTEST_SKIP() << "no X display";
    if (!nvk::test::xdotoolAvailable() || !which("import")) GTEST_SKIP() << "no xdotool or import";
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
    const int x0 = static_cast<int>(screen->minX()) - 150, x1 = static_cast<int>(screen->maxX()) + 150;
    const int y0 = static_cast<int>(screen->minY()) - 150, y1 = static_cast<int>(screen->maxY()) + 150;
    const std::string dir = NVK_SCREENSHOT_DIR;

    // Resting over the view without a tip shows none.
    ASSERT_TRUE(nvk::test::pointAt(area, {80, 60}));
    ui::runMainLoopUntil([] { return false; }, 0.2);
    GdkPixbuf* before = screenshot(dir + "/tool-tip-before.png");
    ASSERT_TRUE(before);
    ui::runMainLoopUntil([] { return false; }, 1.5);
    GdkPixbuf* still = screenshot(dir + "/tool-tip-none.png");
    ASSERT_TRUE(still);
    EXPECT_LT(differing(before, still, x0, y0, x1, y1), 20) << "a tip showed over the view without one";
    g_object_unref(still);

    // Resting over the view with a tip shows it by the pointer.
    ASSERT_TRUE(nvk::test::pointAt(area, {80, 20}));
    int changed = 0;
    ui::runMainLoopUntil(
        [&] {
            ui::runMainLoopUntil([] { return false; }, 0.2);
            GdkPixbuf* now = screenshot(dir + "/tool-tip.png");
            if (!now) return false;
            changed = differing(before, now, x0, y0, x1, y1);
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
