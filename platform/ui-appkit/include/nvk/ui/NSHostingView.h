#pragma once
// Declarative views hosted in an AppKit view. The hosting view is flipped,
// as the declarative layer's coordinates are (top-left, y downward), so its
// bounds coordinates are the hosted graph's. It lays the content out at its
// bounds size, draws the graph's display list in drawRect, and hands the
// mouse to the graph (a button inside is pressed and clicked as in a
// window). Invalidations of the content ask the AppKit tree for display.
// Main thread only.

#include "nvk/NSView.h"
#include "nvk/NSViewController.h"
#include "nvk/ui/ViewGraph.h"

namespace nvk::ui {

// Which content sizes the view reports: none, or any of these.
struct NSHostingSizingOptions {
    static constexpr unsigned minSize = 1u << 0;
    static constexpr unsigned intrinsicContentSize = 1u << 1;
    static constexpr unsigned maxSize = 1u << 2;
    static constexpr unsigned standardBounds = minSize | intrinsicContentSize | maxSize;
};

class NSHostingView : public NSView {
public:
    static std::shared_ptr<NSHostingView> make(View rootView, Rect frame = {});
    NSHostingView(View rootView, Rect frame);

    void setRootView(View rootView);
    ViewGraph& graph() { return graph_; }

    unsigned sizingOptions() const { return sizingOptions_; }
    void setSizingOptions(unsigned options);

    bool isFlipped() const override { return true; }
    // Whether the press that activates an inactive window reaches the
    // content too; off unless asked for.
    bool acceptsFirstMouse(const NSEvent*) const override { return acceptsFirstMouseForAllEvents_; }
    void setAcceptsFirstMouseForAllEvents(bool accepts) { acceptsFirstMouseForAllEvents_ = accepts; }
    // The content's ideal size (with intrinsicContentSize sizing), else none.
    Size intrinsicContentSize() const override;
    // The content's ideal size whatever the sizing options.
    Size contentFittingSize();
    void layout() override;
    void drawRect(Rect dirtyRect) override;
    std::shared_ptr<NSView> hitTest(Point point) override;
    void mouseDown(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;
    void mouseDragged(const NSEvent& event) override;
    // The content's window (HostingWindowKey) follows this view's.
    void viewDidMoveToWindow() override;
    // The other buttons, the wheel and motion reach the content too: a
    // secondary press nothing embedded takes is the content's secondary
    // click (context menus); wheel input the content does not use goes on
    // up the responder chain.
    void rightMouseDown(const NSEvent& event) override;
    void rightMouseUp(const NSEvent& event) override;
    void otherMouseDown(const NSEvent& event) override;
    void otherMouseUp(const NSEvent& event) override;
    void scrollWheel(const NSEvent& event) override;
    void mouseMoved(const NSEvent& event) override;
    void mouseExited(const NSEvent& event) override;

    // Content layouts and drawRect calls since the view was made.
    std::uint64_t layoutCount() const { return layouts_; }
    std::uint64_t drawCount() const { return draws_; }

protected:
    // Hooks the content's invalidations to the view's display requests;
    // every way of making a hosting view goes through it.
    static std::shared_ptr<NSHostingView> observingContent(std::shared_ptr<NSHostingView> view);

private:
    Point graphPoint(const NSEvent& event) const;
    void layoutGraphIfNeeded();

    ViewGraph graph_;
    unsigned sizingOptions_ = NSHostingSizingOptions::standardBounds;
    bool acceptsFirstMouseForAllEvents_ = false;
    std::uint64_t layouts_ = 0;
    std::uint64_t draws_ = 0;
};

// A view controller whose view is a hosting view, unless another view was
// assigned to it (setView): then the root view and sizing options are kept
// by the controller alone, and sizes are the assigned view's.
class NSHostingController : public NSViewController {
public:
    static std::shared_ptr<NSHostingController> make(View rootView);
    explicit NSHostingController(View rootView) : rootView_(std::move(rootView)) {}

    // Stores the root view and shows it in the hosting view, when the
    // controller's view is one; any other view is left untouched.
    void setRootView(View rootView);
    const View& rootView() const { return rootView_; }
    // The controller's view (loaded on first use) as a hosting view; null
    // when another kind of view was assigned.
    std::shared_ptr<NSHostingView> hostingView();
    Size sizeThatFits(ProposedViewSize proposal);
    unsigned sizingOptions();
    void setSizingOptions(unsigned options);

protected:
    void loadView() override;

private:
    View rootView_;
    unsigned sizingOptions_ = NSHostingSizingOptions::standardBounds;
};

}  // namespace nvk::ui
