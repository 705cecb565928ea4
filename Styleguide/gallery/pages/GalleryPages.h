#pragma once
// The gallery's pages: one per area of the design system, each built from
// the real components. The gallery program shows them in a window or
// renders them to PNG; the tests compare them with reviewed references.
// Pages are still pictures: the shine is shown at fixed points of its
// sweep, so a rendering does not depend on the time.

#include <functional>
#include <string>
#include <vector>

#include "nvk/Async.h"
#include "nvk/ui/View.h"

namespace nvk::gallery {

struct GalleryPage {
    std::string name;
    std::string title;
    std::function<ui::View()> make;
};

std::vector<GalleryPage> galleryPages();
// The controls' pages (buttons, bars, toolbar items, checkbox, rows).
std::vector<GalleryPage> controlPages();
// The search bar, settings, theme selector and progress pages.
std::vector<GalleryPage> formGalleryPages();
// The drawn effects (mesh gradients, the agent pointer), as stills.
std::vector<GalleryPage> effectGalleryPages();
// The adaptive navigation stack, the copy button and the confirmation dialog.
std::vector<GalleryPage> navigationDialogPages();
// The type scale, figures, equal font scale and the toolbar button's tooltip.
std::vector<GalleryPage> typographyPages();

// What the async buttons of the tabs-and-buttons page run when pressed; by
// default a 1.5 s wait, and again after a null task. A test holds the task
// to read the busy state however slow the machine. Main thread only.
void setAsyncButtonTask(std::function<Async<void>()> task);

// The gallery program's window content: a page picker, the dark-mode
// toggle and the chosen page, scrolling where the window is smaller.
ui::View galleryBrowser();
// The gallery window's initial size; it fits a 1280x800 screen and can be
// made smaller or larger.
inline constexpr double kBrowserWidth = 760;
inline constexpr double kBrowserHeight = 560;

// The size every page is laid out at.
inline constexpr double kPageWidth = 520;
inline constexpr double kPageHeight = 400;

}  // namespace nvk::gallery
