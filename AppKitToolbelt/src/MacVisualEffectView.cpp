/*
 * Wraps NSVisualEffectView for the declarative UI: creation returns an unconfigured view, and each
 * update writes the material, blending mode and state into it.
 */
#include "nvk/MacVisualEffectView.h"

namespace nvk {

std::shared_ptr<NSVisualEffectView> MacVisualEffectView::makeNSView(
    ui::NSViewRepresentableContext<MacVisualEffectView>&) const {
    return NSVisualEffectView::make();
}

void MacVisualEffectView::updateNSView(NSVisualEffectView& view,
                                       ui::NSViewRepresentableContext<MacVisualEffectView>&) const {
    view.setMaterial(material);
    view.setBlendingMode(blendingMode);
    view.setState(state);
}

}  // namespace nvk
