#include "nvk/MaskOffsetShortcutModifiers.h"

#include "nvk/ui/DisplayList.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

ui::View reverseMasked(ui::View content, ui::Alignment alignment, ui::View mask) {
    // Composited alone first, so destination-out acts only between the
    // rectangle and the mask.
    ui::View cutout = ui::ZStack(alignment, {ui::Rectangle{}.fill(ui::Color::black), std::move(mask) | ui::blendMode(ui::BlendMode::destinationOut)}) |
                      ui::compositingGroup();
    return std::move(content) | ui::mask(std::move(cutout), ui::Alignment::center);
}

ui::View offsetIgnoringLayout(ui::View content, double x, double y) {
    // The offset is a drawing transform that hit testing follows; the
    // content shape makes the whole moved rectangle take hits.
    return std::move(content) | ui::contentShape(ui::Rectangle{}) | ui::offset(x, y);
}

ui::View withSettingsKeyboardShortcut(ui::View content) {
    return std::move(content) | ui::keyboardShortcut(",", ui::EventModifiers::command);
}

}  // namespace nvk
