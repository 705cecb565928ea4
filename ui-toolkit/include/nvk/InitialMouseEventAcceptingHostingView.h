#pragma once
// Hosted declarative content that takes the click which activates its
// inactive window: the click both activates the window and reaches the
// content. Whether the window system hands that click to an inactive
// window at all is its own decision; these views answer AppKit's question
// (acceptsFirstMouse) with yes for every event.
//
// The controller's own hosting view is one of these; a hosting view of the
// same content assigned to the controller later is switched to accept the
// first mouse as well (the object stays, only its answer changes); other
// views are left alone. Main thread only.

#include "nvk/ui/NSHostingView.h"

#include <memory>

namespace nvk {

class InitialMouseEventAcceptingHostingView : public ui::NSHostingView {
public:
    static std::shared_ptr<InitialMouseEventAcceptingHostingView> make(ui::View rootView, Rect frame = {});
    InitialMouseEventAcceptingHostingView(ui::View rootView, Rect frame) : NSHostingView(std::move(rootView), frame) {
        setAcceptsFirstMouseForAllEvents(true);
    }
    bool acceptsFirstMouse(const NSEvent*) const override { return true; }
};

class InitialMouseEventAcceptingHostingViewController : public ui::NSHostingController {
public:
    static std::shared_ptr<InitialMouseEventAcceptingHostingViewController> make(ui::View rootView) {
        return std::make_shared<InitialMouseEventAcceptingHostingViewController>(std::move(rootView));
    }
    explicit InitialMouseEventAcceptingHostingViewController(ui::View rootView) : NSHostingController(std::move(rootView)) {}

    // Assigns the view, then adopts it; views assigned through the base
    // class come here too.
    void setView(const std::shared_ptr<NSView>& view) override;
    // A hosting view as the controller's view starts accepting the first
    // mouse; any other view is left as it is.
    void adoptFirstMouseHostingView();

protected:
    void loadView() override;
};

}  // namespace nvk
