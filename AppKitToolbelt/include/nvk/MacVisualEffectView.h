#pragma once
// A declarative view showing an NSVisualEffectView: made with the
// platform's defaults, then (and on every update) given the material,
// blending mode and state of the value. Main thread only.

#include "nvk/NSVisualEffectView.h"
#include "nvk/ui/NSViewRepresentable.h"

namespace nvk {

struct MacVisualEffectView {
    NSVisualEffectView::Material material = NSVisualEffectView::Material::appearanceBased;
    NSVisualEffectView::BlendingMode blendingMode = NSVisualEffectView::BlendingMode::behindWindow;
    NSVisualEffectView::State state = NSVisualEffectView::State::followsWindowActiveState;

    std::shared_ptr<NSVisualEffectView> makeNSView(ui::NSViewRepresentableContext<MacVisualEffectView>& context) const;
    void updateNSView(NSVisualEffectView& view, ui::NSViewRepresentableContext<MacVisualEffectView>& context) const;
    ui::View view() const { return ui::representable(*this); }
};

}  // namespace nvk
