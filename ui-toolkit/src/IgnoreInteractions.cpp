#include "nvk/IgnoreInteractions.h"

#include "nvk/NSApplication.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"

namespace nvk {

namespace {
struct InteractionPassthrough {
    ViewInteractions ignoredInteractions;

    std::shared_ptr<InteractionPassthroughView> makeNSView(ui::NSViewRepresentableContext<InteractionPassthrough>&) const {
        return std::make_shared<InteractionPassthroughView>(ignoredInteractions);
    }
    void updateNSView(InteractionPassthroughView& view, ui::NSViewRepresentableContext<InteractionPassthrough>&) const {
        view.ignoredInteractions = ignoredInteractions;
    }
};
}  // namespace

std::shared_ptr<NSView> InteractionPassthroughView::hitTest(Point point) {
    if (!ignoredInteractions.contains(ViewInteractions::scrollWheel) || !bounds().contains(point)) return nullptr;
    const auto& event = NSApplication::shared()->currentEvent();
    if (!event || event->type() != NSEventType::scrollWheel) return nullptr;
    return sharedView();
}

void InteractionPassthroughView::scrollWheel(const NSEvent& event) {
    if (!ignoredInteractions.contains(ViewInteractions::scrollWheel)) {
        NSView::scrollWheel(event);
        return;
    }
    // The enclosing scroll view is up the chain: an AppKit one among the
    // superviews or, at the root of an embedded tree, the declarative one
    // around it.
    if (auto next = nextResponder()) next->scrollWheel(event);
}

ui::View withIgnoredInteractions(ui::View content, ViewInteractions ignored) {
    return std::move(content) | ui::overlay(ui::representable(InteractionPassthrough{ignored}), ui::Alignment::center);
}

}  // namespace nvk
