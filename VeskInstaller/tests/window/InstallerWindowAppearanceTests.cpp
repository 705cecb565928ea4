// The installer's window as the executable shows it (hidden title bar,
// content-sized, the installer view over fake collaborators) in a real
// GTK window: on a dark or a light desktop, and when the desktop switches
// while it is up, the close and minimise controls stay visible on the
// strip over the content. The screenshots go to the build folder.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "InstallerTestSupport.h"
#include "nvk/DesktopAppearance.h"
#include "nvk/InstallerWindow.h"
#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/VeskInstallerView.h"
#include "nvk/VeskInstallerViewModel.h"
#include "nvk/test/ScreenshotContrast.h"
#include "nvk/ui/GtkHost.h"

namespace nvk::test {
namespace installer_window_appearance_tests {

bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

NSAppearance appearanceOf(bool dark) { return dark ? NSAppearance::darkAqua() : NSAppearance::aqua(); }

void expectVisibleControls(ui::GtkHost& host, bool dark, const std::string& label) {
    const auto glyphs = windowControlGlyphs(host, std::string(NVK_TEST_OUTPUT_DIR) + "/installer-controls-" + label + ".png");
    ASSERT_EQ(glyphs.size(), 2u) << label << ": the close and minimise controls";
    for (const auto& glyph : glyphs) {
        EXPECT_EQ(relativeLuminance(glyph.pixels.ground) < 0.2, dark) << label << ": the strip's colour";
        EXPECT_GE(glyph.pixels.contrast(), 3.0) << label << ": " << glyph.kind << " glyph against its strip";
    }
}

TEST(InstallerWindowAppearance, ControlsStayVisibleOnADarkOrLightDesktopAndAcrossALiveSwitch) {
    if (!hasDisplay() || !ui::initializeGtk()) GTEST_SKIP() << "no display";
    ui::MainExecutorGLibSource::install();
    DesktopAppearance::shared();
    GtkSettings* settings = gtk_settings_get_default();
    char* layout = nullptr;
    g_object_get(settings, "gtk-decoration-layout", &layout, nullptr);
    // The buttons a desktop that offers minimising shows.
    g_object_set(settings, "gtk-decoration-layout", ":minimize,close", nullptr);

    for (bool dark : {true, false}) {
        NSApplication::shared()->setEffectiveAppearance(appearanceOf(dark));
        FakeDownloadFactory downloads;
        InstallerDependencies dependencies{downloads.type(), std::make_shared<FakeFileManager>(),
                                           std::make_shared<FakeLifecycle>()};
        auto model = VeskInstallerViewModel::make(std::move(dependencies));
        auto window = InstallerWindow::make();
        ui::GtkHost::Options options;
        options.title = window->title();
        options.resizability = WindowResizability::contentSize;
        auto host = ui::GtkHost::make(VeskInstallerView(model), options);
        host->attach(window);
        window->makeKeyAndOrderFront();
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));
        const std::string start = dark ? "dark" : "light";
        expectVisibleControls(*host, dark, "start-" + start);

        const auto frames = host->framesDrawn();
        NSApplication::shared()->setEffectiveAppearance(appearanceOf(!dark));
        ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->framesDrawn() > frames; }, 20));
        expectVisibleControls(*host, !dark, "from-" + start + "-switched");
        window->close();
        host.reset();
        drainMainExecutor();
    }

    NSApplication::shared()->setEffectiveAppearance(NSAppearance::aqua());
    g_object_set(settings, "gtk-decoration-layout", layout, nullptr);
    g_free(layout);
    ui::MainExecutorGLibSource::uninstall();
}

}  // namespace installer_window_appearance_tests
}  // namespace nvk::test
