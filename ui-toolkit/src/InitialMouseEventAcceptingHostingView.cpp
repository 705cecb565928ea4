/*
 * Makes hosting views accept the first mouse event. The controller's setView turns the setting on
 * for a view that is a ui::NSHostingView, and loadView goes through setView too, so a view made on
 * demand gets the same treatment.
 */
#include "nvk/InitialMouseEventAcceptingHostingView.h"

namespace nvk {

std::shared_ptr<InitialMouseEventAcceptingHostingView> InitialMouseEventAcceptingHostingView::make(ui::View rootView,
                                                                                                 Rect frame) {
    auto view = std::make_shared<InitialMouseEventAcceptingHostingView>(std::move(rootView), frame);
    // The same redraw wiring as any hosting view's.
    std::weak_ptr<InitialMouseEventAcceptingHostingView> weak = view;
    // The handler is held by the view's own graph, so a strong capture would form a cycle.
    view->graph().setNeedsUpdateHandler([weak] {
        if (auto v = weak.lock()) {
            v->setNeedsLayout(true);
            v->setNeedsDisplay(true);
        }
    });
    return view;
}

void InitialMouseEventAcceptingHostingViewController::setView(const std::shared_ptr<NSView>& view) {
    // The base call goes first because the adoption step reads the view back through view().
    NSViewController::setView(view);
    adoptFirstMouseHostingView();
}

void InitialMouseEventAcceptingHostingViewController::adoptFirstMouseHostingView() {
    if (!isViewLoaded()) return;
    if (auto hosting = std::dynamic_pointer_cast<ui::NSHostingView>(view())) hosting->setAcceptsFirstMouseForAllEvents(true);
}

void InitialMouseEventAcceptingHostingViewController::loadView() {
    setView(InitialMouseEventAcceptingHostingView::make(rootView()));
}

}  // namespace nvk
