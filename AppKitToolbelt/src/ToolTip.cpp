#include "nvk/ToolTip.h"

#include "nvk/NSView.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"

namespace nvk {

namespace {

// The platform's tooltip rectangles take no clicks; this view does not
// either, so the view it covers keeps its presses.
class ToolTipView final : public NSView {
public:
    ToolTipView() : NSView(Rect{}) {}
    std::shared_ptr<NSView> hitTest(Point) override { return nullptr; }
};

// Bridges the tooltip view into the declarative tree.
struct ToolTip {
    std::string toolTip;

    std::shared_ptr<ToolTipView> makeNSView(ui::NSViewRepresentableContext<ToolTip>&) const {
        return std::make_shared<ToolTipView>();
    }
    void updateNSView(ToolTipView& view, ui::NSViewRepresentableContext<ToolTip>&) const { view.setToolTip(toolTip); }
};

}  // namespace

ui::View withToolTip(ui::View content, std::optional<std::string> toolTip) {
    ui::View overlay = toolTip ? ui::representable(ToolTip{std::move(*toolTip)}) : ui::View();
    return std::move(content) | ui::overlay(std::move(overlay), ui::Alignment::center);
}

}  // namespace nvk
