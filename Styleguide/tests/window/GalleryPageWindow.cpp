/*
 * Looks a gallery page up by exact name, opens it in a window and runs the main loop until it is
 * ready for the caller.
 */
#include "GalleryPageWindow.h"

#include <gtk/gtk.h>

#include "GalleryPages.h"

namespace nvk::gallery::test {

std::shared_ptr<ui::GtkHost> showGalleryPage(const std::string& name, PageKeyboard keyboard) {
    for (const auto& page : galleryPages()) {
        if (page.name != name) continue;
        ui::GtkHost::Options options;
        options.fontFamily = "DejaVu Sans";
        options.colorScheme = ui::ColorScheme::light;
        options.size = {kPageWidth, kPageHeight};
        auto host = ui::GtkHost::make(page.make(), options);
        host->show(true);
        const bool shown = ui::runMainLoopUntil(
            [&] {
                // With `take`, a drawn frame is not enough: a window that never becomes active
                // gives null after 20 seconds.
                if (host->framesDrawn() == 0) return false;
                return keyboard == PageKeyboard::take ? bool(gtk_window_is_active(host->window()))
                                                      : bool(gtk_widget_get_mapped(host->drawingArea()));
            },
            20);
        if (!shown) return nullptr;
        // Comes after the wait, so the window is already active when its content asks for focus.
        if (keyboard == PageKeyboard::take) gtk_widget_grab_focus(host->drawingArea());
        return host;
    }
    return nullptr;
}

}  // namespace nvk::gallery::test
