#pragma once
// One gallery page in a real window, as the gallery shows it (its page
// size, light, DejaVu Sans), for the window tests that press keys and read
// the bus.

#include <memory>
#include <string>

#include "nvk/ui/GtkHost.h"

namespace nvk::gallery::test {

enum class PageKeyboard {
    // Shown and drawn; the keyboard stays where the window manager puts it.
    leave,
    // Also active, with the keyboard on the page's content.
    take,
};

// The page so named, shown and drawn, or null when there is none or it
// never drew within 20 seconds.
std::shared_ptr<ui::GtkHost> showGalleryPage(const std::string& name, PageKeyboard keyboard = PageKeyboard::leave);

}  // namespace nvk::gallery::test
