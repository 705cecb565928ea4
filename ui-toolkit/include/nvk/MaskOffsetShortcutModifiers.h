#pragma once
// An inverted mask, a drawing-only offset whose hit area moves with it,
// and the settings shortcut (Command-comma: Control-comma here).

#include <functional>

#include "nvk/ui/Alignment.h"
#include "nvk/ui/View.h"

namespace nvk {

// Cuts `mask` out of the view: opaque parts of the mask hide the view,
// clear parts leave it, partial alpha gives the complement.
ui::View reverseMasked(ui::View content, ui::Alignment alignment, ui::View mask);
inline auto reverseMask(ui::Alignment alignment, std::function<ui::View()> mask) {
    return ui::decorator([alignment, mask = std::move(mask)](ui::View c) { return reverseMasked(std::move(c), alignment, mask()); });
}
inline auto reverseMask(std::function<ui::View()> mask) { return reverseMask(ui::Alignment::center, std::move(mask)); }

// Moves the drawing, not the layout: geometry readers and neighbours see
// the laid-out frame, while clicks land where the view is drawn.
ui::View offsetIgnoringLayout(ui::View content, double x, double y);
inline auto offsetIgnoredByLayout(double x, double y) {
    return ui::decorator([x, y](ui::View c) { return offsetIgnoringLayout(std::move(c), x, y); });
}

ui::View withSettingsKeyboardShortcut(ui::View content);
inline auto settingsKeyboardShortcut() {
    return ui::decorator([](ui::View c) { return withSettingsKeyboardShortcut(std::move(c)); });
}

}  // namespace nvk
