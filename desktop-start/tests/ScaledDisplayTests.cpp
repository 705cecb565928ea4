// A program started on a display GTK scales by 2 (GDK_SCALE=2, set for this
// binary): screens, windows and views count points, two pixels each.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <memory>

#include "nvk/DesktopStart.h"
#include "nvk/NSScreen.h"
#include "nvk/NSWindow.h"
#include "nvk/ViewUtilities.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk::scaled_display_tests {

using ui::runMainLoopUntil;

// Needs the scale set in the environment before GTK starts. It first compares the screen with
// GDK's monitor, then shows a window and compares its scale and width with GTK's.
TEST(ScaledDisplayTests, ViewsHaveTwoPixelsAPointAndTheMainScreenIsTheDisplaysSizeInPoints) {
    if (!nvk::startDesktop() || !test::onX11Display()) GTEST_SKIP() << "no X display";
    GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
    auto* first = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(first, &geometry);
    const int scale = gdk_monitor_get_scale_factor(first);
    g_object_unref(first);
    // Stops here if the setting had no effect, since the later checks mean nothing at scale 1.
    ASSERT_EQ(scale, 2) << "GDK_SCALE=2 did not reach GTK";
    // GDK's geometry is already in points: a display of 1280 by 1024 pixels gives 640 by 512.
    EXPECT_EQ(mainScreenSize(), (Size{double(geometry.width), double(geometry.height)}));

    test::ScopedWindowManager wm;
    ui::GtkHost::Options options;
    options.title = "Scaled";
    auto host = ui::GtkHost::make(ui::Text("Two pixels a point") | ui::padding(40), options);
    auto window = NSWindow::make();
    host->attach(window);
    window->makeKeyAndOrderFront();
    // The scale is read only after the window has a screen, as the one it reports should be that
    // screen's.
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()) && window->screen(); }, 20))
        << "the window has no screen";
    const auto view = window->contentView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(contentScaleFactor(*view), 2);
    EXPECT_EQ(window->backingScaleFactor(), 2);
    // The window's frame is in points too, as GTK lays it out.
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return std::abs(window->frame().width() - gtk_widget_get_width(GTK_WIDGET(host->window()))) <= 1; }, 20))
        << "frame width " << window->frame().width() << ", GTK width "
        << gtk_widget_get_width(GTK_WIDGET(host->window()));
    window->close();
}

}  // namespace nvk::scaled_display_tests
