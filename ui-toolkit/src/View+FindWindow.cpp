/*
 * Reports the window a piece of view content is about to enter and the one it has entered. An
 * invisible platform view placed in the background receives the AppKit moves and passes them to
 * two callbacks. The representable makes that view once and afterwards refreshes its callbacks, so
 * the platform view survives updates of the surrounding tree.
 */
#include "nvk/View+FindWindow.h"

#include "nvk/NonDrawingView.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"

namespace nvk {

namespace {

class WindowFindingPlatformAgnosticView final : public NonDrawingView {
public:
    WindowFindingPlatformAgnosticView(WindowCallback willCallback, WindowCallback didCallback)
        : willCallback_(std::move(willCallback)), didCallback_(std::move(didCallback)) {}

    void setCallbacks(WindowCallback willCallback, WindowCallback didCallback) {
        willCallback_ = std::move(willCallback);
        didCallback_ = std::move(didCallback);
    }
    // AppKit calls this before the move, when window() still gives the old window; the new one is
    // known only from the argument. It is null when the view is being taken out of its window.
    void willMoveToWindow(const std::shared_ptr<NSWindow>& newWindow) override {
        NonDrawingView::willMoveToWindow(newWindow);
        // A copy: the callback may replace the callbacks.
        if (auto callback = willCallback_) callback(newWindow);
    }
    void viewDidMoveToWindow() override {
        NonDrawingView::viewDidMoveToWindow();
        // By now the move is done, so window() gives the new window, or null after a removal. An
        // empty callback is skipped.
        if (auto callback = didCallback_) callback(window());
    }

private:
    WindowCallback willCallback_;
    WindowCallback didCallback_;
};

struct WindowFindingView {
    WindowCallback willMoveToWindow;
    WindowCallback didMoveToWindow;

    std::shared_ptr<WindowFindingPlatformAgnosticView> makeNSView(ui::NSViewRepresentableContext<WindowFindingView>&) const {
        return std::make_shared<WindowFindingPlatformAgnosticView>(willMoveToWindow, didMoveToWindow);
    }
    // Closures cannot be compared, so they are replaced on every update; otherwise the view would
    // go on calling those of the first evaluation, with their old captures.
    void updateNSView(WindowFindingPlatformAgnosticView& view, ui::NSViewRepresentableContext<WindowFindingView>&) const {
        view.setCallbacks(willMoveToWindow, didMoveToWindow);
    }
};

}  // namespace

ui::View windowFinder(WindowCallback willMoveToWindow, WindowCallback didMoveToWindow) {
    // The finder must not take clicks meant for the content, nor show up for assistive technology.
    return ui::representable(WindowFindingView{std::move(willMoveToWindow), std::move(didMoveToWindow)}) |
           ui::allowsHitTesting(false) | ui::accessibilityHidden(true);
}

// As a background the finder enters and leaves the window along with the content, without a part
// in its layout.
ui::View withWindowFinder(ui::View content, WindowCallback willMoveToWindow, WindowCallback didMoveToWindow) {
    return std::move(content) |
           ui::background(windowFinder(std::move(willMoveToWindow), std::move(didMoveToWindow)), ui::Alignment::center);
}

}  // namespace nvk
