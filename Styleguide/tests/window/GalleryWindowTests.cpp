// The gallery's pages in a real window, light and dark, saved from GTK's
// own rendering into the build folder (gallery-<page>-<light|dark>.png).

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "GalleryPages.h"
#include "nvk/ui/GtkHost.h"

namespace gallery_window_tests {

namespace ui = nvk::ui;

// An empty variable counts as unset. GTK is initialized only when one of the two is filled, so
// true also means GTK is ready to use.
bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return ((x && *x) || (w && *w)) && ui::initializeGtk();
}

TEST(GalleryWindowTests, EveryPageShowsInAWindowInBothAppearances) {
    if (!hasDisplay()) GTEST_SKIP() << "no display";
    ui::MainExecutorGLibSource::install();
    for (const auto& page : nvk::gallery::galleryPages()) {
        for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
            ui::GtkHost::Options options;
            options.title = page.title;
            options.colorScheme = scheme;
            options.fontFamily = "DejaVu Sans";
            options.size = {nvk::gallery::kPageWidth, nvk::gallery::kPageHeight};
            // `make()` runs once per scheme, so the dark window does not reuse the content built
            // for the light one.
            auto host = ui::GtkHost::make(page.make(), options);
            host->show(true);
            // A page that is not drawn and mapped in time ends the whole test, leaving later pages
            // without images.
            ASSERT_TRUE(ui::runMainLoopUntil(
                [&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20))
                << page.name;
            auto path = std::filesystem::path(NVK_SCREENSHOT_DIR) /
                        ("gallery-" + page.name + (scheme == ui::ColorScheme::dark ? "-dark.png" : "-light.png"));
            host->saveScreenshot(path.string());
            // This overload throws when the file is missing, so an unwritten image fails the test
            // too.
            EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
            host->close();
            // The condition never holds, so the loop runs its full 0.05 seconds and can handle the
            // close before the next window opens.
            ui::runMainLoopUntil([] { return false; }, 0.05);
        }
    }
}

}  // namespace gallery_window_tests
