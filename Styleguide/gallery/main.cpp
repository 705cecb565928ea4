// The design system's gallery.
//   styleguide_gallery                 one window: pick a page and the appearance
//   styleguide_gallery --render DIR    every page, light and dark, as DIR/<page>-<light|dark>.png

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "GalleryPages.h"
#include "nvk/CompressedStringsBundle.h"
#include "nvk/DesktopStart.h"
#include "nvk/SmallStrings.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/HeadlessHost.h"

namespace {

using namespace nvk::ui;
using nvk::gallery::galleryPages;

// Writes two pictures for each page and prints the path of each one written, so stdout is a plain
// list of files. It stops at the first failure with 1, leaving the pictures written before it in
// place.
int renderAll(const std::filesystem::path& dir) {
    std::error_code ec;
    // A folder that already exists is not an error here; missing parents are created too.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "styleguide_gallery: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    for (const auto& page : galleryPages()) {
        for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
            HeadlessHost::Options options;
            options.size = {nvk::gallery::kPageWidth, nvk::gallery::kPageHeight};
            options.colorScheme = scheme;
            // The page is made anew for each scheme, so no view or state carries over from the
            // light picture to the dark one.
            HeadlessHost host(page.make(), options);
            host.render();
            // Entrances on appearance come to rest before the picture.
            host.advanceTime(0.5);
            // The page's name becomes the file name: "buttons" in dark gives DIR/buttons-dark.png.
            // Two pages of one name would overwrite each other.
            auto path = dir / (page.name + (scheme == ColorScheme::dark ? "-dark.png" : "-light.png"));
            try {
                host.writePNG(path.string());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "styleguide_gallery: cannot write %s: %s\n", path.c_str(), e.what());
                return 1;
            }
            std::printf("%s\n", path.c_str());
        }
    }
    return 0;
}

// Shows the page browser and blocks in the GLib loop until a close is requested. Without a display
// it returns 1 before any window is made.
int runWindow() {
    if (!nvk::startDesktop()) {
        std::fprintf(stderr, "styleguide_gallery: no display (use --render DIR)\n");
        return 1;
    }
    MainExecutorGLibSource::install();
    GtkHost::Options options;
    options.title = "Design system gallery";
    // Resizable down to what the scrolling content needs at least.
    options.resizability = nvk::WindowResizability::contentMinSize;
    auto host = GtkHost::make(nvk::gallery::galleryBrowser(), options);
    gtk_window_set_default_size(host->window(), static_cast<int>(nvk::gallery::kBrowserWidth),
                                static_cast<int>(nvk::gallery::kBrowserHeight));
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // A close request only ends the loop; the window itself is closed further down, once
    // g_main_loop_run has returned.
    host->setCloseRequestHandler([loop] { g_main_loop_quit(loop); });
    host->show(true);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    host->close();
    return 0;
}

}  // namespace

// The string tables the design system's texts come from, as the installer
// loads them; without them every text falls back to its English default.
void configureStrings() {
    // A failure is reported but not passed on, so the gallery still runs in either mode.
    try {
        nvk::SmallStrings::shared().configure(nvk::compressedStringsBundle());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "styleguide_gallery: no string tables: %s\n", e.what());
    }
}

constexpr const char* kUsage =
    "usage: styleguide_gallery [--render DIR]\n"
    "Shows every page of the design system's gallery in a window, light and dark;\n"
    "with --render DIR, writes each page as DIR/<page>-<light|dark>.png instead.\n";

// Exit codes: 0 for success or help, 1 when rendering or the display fails, 2 for wrong arguments.
// Arguments are checked before the strings are loaded, so a usage error has no other effect.
int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--render") == 0) {
        std::fprintf(stderr, "styleguide_gallery: --render needs a folder (--help for usage)\n");
        return 2;
    }
    if (argc > 1 && !(argc == 3 && std::strcmp(argv[1], "--render") == 0)) {
        // With "--render" first, argc is at least 4 here, as 2 was handled above and 3 is
        // accepted. So "--render out extra" names "extra", while "--foo out" names "--foo".
        const char* bad = std::strcmp(argv[1], "--render") == 0 ? argv[3] : argv[1];
        std::fprintf(stderr, "styleguide_gallery: unknown argument \"%s\" (--help for usage)\n", bad);
        return 2;
    }
    // Comes before either mode builds a page, so that the views find the tables in place.
    configureStrings();
    if (argc == 3) return renderAll(argv[2]);
    return runWindow();
}
