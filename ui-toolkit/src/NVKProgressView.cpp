#include "nvk/NVKProgressView.h"

#include "nvk/BuildInfo.h"
#include "nvk/ViewExtensions.h"
#include "nvk/ui/DisplayList.h"
#include "nvk/ui/Modifiers.h"

namespace nvk {

namespace {

// Paints the accent colour only where the indicator drew (source-atop),
// confined to the indicator by a compositing group; with animations
// disabled the platform draws the indicator in the tint itself.
struct ProgressViewAccentColorModifier {
    ui::Color accentColor;
    ui::View body(ui::View content) const {
        if constexpr (!BuildInfo::disablesAnimations) {
            return std::move(content) |
                   ui::overlay(ui::View(accentColor) | ui::blendMode(ui::BlendMode::sourceAtop), ui::Alignment::center) |
                   ui::compositingGroup();
        } else {
            return std::move(content) | ui::tint(accentColor);
        }
    }
};

}  // namespace

ui::View NVKProgressView::body() const {
    return progressView_ |
           applyIfLet(accentColor_, [](ui::View v, const ui::Color& c) {
               return std::move(v) | ProgressViewAccentColorModifier{c};
           }) |
           ui::controlSize(controlSize_);
}

}  // namespace nvk
