#pragma once
// The view graph: owns the tree of one window's content, re-evaluates the
// views whose state or observed properties changed, lays the tree out,
// produces its display list, routes pointer events and answers
// accessibility queries. Hosts (headless, GTK) drive it. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "nvk/ui/Accessibility.h"
#include "nvk/ui/DisplayList.h"
#include "nvk/ui/Environment.h"
#include "nvk/ui/GraphCore.h"
#include "nvk/ui/Node.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

struct ScrollEvent;
struct KeyPressEvent;
namespace detail {
class InputRouter;
}

class ViewGraph {
public:
    explicit ViewGraph(View root, EnvironmentValues environment = {});
    ~ViewGraph();
    ViewGraph(const ViewGraph&) = delete;
    ViewGraph& operator=(const ViewGraph&) = delete;

    void setRoot(View root);
    void setEnvironment(EnvironmentValues environment);
    const EnvironmentValues& environment() const { return environment_; }

    // Called (once per due update) when a view was invalidated; hosts
    // schedule update + layout + redraw from it.
    void setNeedsUpdateHandler(std::function<void()> handler);
    bool needsUpdate() const;
    bool needsLayout() const { return core_->needsLayout; }

    // Re-evaluates invalidated views and runs the lifecycle actions they
    // cause, until nothing is left (bounded, so a view that invalidates
    // itself on every evaluation cannot hang the host).
    void update();

    // Insets of the window's unsafe area (a title bar, say). Content is laid
    // out inside them unless it ignores the safe area.
    void setSafeAreaInsets(EdgeInsets insets);
    const EdgeInsets& safeAreaInsets() const { return safeAreaInsets_; }

    // The content's size for a proposal (the window's content size).
    Size sizeThatFits(ProposedViewSize proposal);
    // Lays the content out in a window of `size`, then reports geometry
    // changes (which may invalidate views: call update again).
    void layout(Size size);
    Size size() const { return size_; }
    // The display list of the last layout.
    DisplayList render() const;

    // Pointer input in window points.
    void pointerMoved(Point location);
    void pointerDown(Point location);
    void pointerUp(Point location);
    // The window lost the press (cancelled by the system, the window
    // minimised or hidden): buttons do not fire, drags reset without ending.
    void pointerCancelled();
    void pointerExited();
    // A press (or release) of another button than the primary one (1 the
    // secondary button, 2 the middle one, 3 onward), offered to the
    // innermost embedded view under the point (PointerTarget); true when
    // taken. A release goes where its press was taken.
    bool otherButton(Point location, int button, bool isDown);
    // A secondary (context) click: the innermost view under the point that
    // takes one (a context menu) runs it.
    void secondaryClick(Point location);
    // Wheel or touchpad input, applied to the innermost scroll view under
    // the location that can move that way; false when none took it.
    bool scroll(Point location, const ScrollEvent& event);
    // Lets time-based gestures (long press) recognise between events.
    void pointerTick();
    // Whether a press is being followed by gestures.
    bool isTrackingPointer() const;
    // The clock gestures read, in seconds (a steady clock by default).
    void setClock(std::function<double()> clock);
    // A key press; true when a view handled it.
    bool keyDown(const KeyPressEvent& key);
    // Tab or Shift-Tab from the view at `from` (window points), a view
    // outside the focus order that held the keyboard (an embedded text
    // field): focus moves, with its ring, to the next focusable view after
    // it in reading order, or the one before it; within the modal view
    // while one shows. False when there is none to move to.
    bool moveFocusFrom(Point from, bool backward);
    // Where the view with keyboard focus is (window points), and whether
    // its focus ring shows; none when nothing has focus.
    std::optional<Rect> focusedFrame() const;
    bool showsFocusRing() const;

    // Accessibility elements in tree order; hidden ones are included and
    // flagged unless `includeHidden` is false.
    std::vector<AccessibilityElement> accessibilityElements(bool includeHidden = true) const;
    std::optional<AccessibilityElement> element(std::string_view identifier) const;
    // Whether a view with the modal trait is shown (the elements outside
    // it are hidden).
    bool hasModalAccessibilityElement() const;
    // Runs the escape action of the frontmost shown view that has one,
    // within the modal view when one is shown; false when none has.
    bool performAccessibilityEscape();

    // The innermost navigation subtitle along the first branch that sets one.
    std::optional<std::string> navigationSubtitle() const;

    // Animation: the host's clock in seconds (the frame clock in a window,
    // a virtual clock in tests). Setting it moves running animations on and
    // answers whether anything animated, i.e. whether to draw again.
    bool setAnimationTime(double seconds);
    double animationTime() const { return core_->animationTime; }
    // Something moves with the clock: the host keeps asking for frames
    // while this holds, and none otherwise.
    bool isAnimating() const;

    std::uint64_t bodyEvaluationCount() const { return core_->bodyEvaluations; }
    // Sizes computed by layout (not taken from the memo) and nodes whose
    // drawing was recorded afresh, since the graph was made.
    std::uint64_t sizeComputationCount() const { return core_->sizesComputed; }
    std::uint64_t recordedNodeCount() const { return core_->nodesRecorded; }
    const NodePtr& root() const { return root_; }
    // The topmost hit-testable node with content at a point, or null.
    NodePtr hitTest(Point location) const;

private:
    void runActions(UpdatePass& pass);
    void updateRounds();
    void finishUpdate();
    void frameChanged(Node& node, const Rect& from, const Rect& to);
    void updateHover(Point location, bool inside);

    std::shared_ptr<GraphCore> core_;
    EnvironmentValues environment_;
    EdgeInsets safeAreaInsets_;
    NodePtr root_;
    Size size_;
    std::vector<std::weak_ptr<Node>> hovered_;
    std::weak_ptr<Node> pressedButton_;
    std::weak_ptr<Node> pressedPointerTarget_;
    // Per button (1, 2, ...): the target that took its press.
    std::vector<std::pair<int, std::weak_ptr<Node>>> otherButtonTargets_;
    std::weak_ptr<Node> hoveredPointerTarget_;
    void hoverPointerTarget(Point location, bool inside);
    std::weak_ptr<Node> pressedTarget_;
    int pressedPart_ = 0;
    std::unique_ptr<detail::InputRouter> input_;
    std::function<double()> clock_;
    // The focused view the scroll views were last made to show.
    std::weak_ptr<Node> revealedFocus_;
    void revealFocus();
};

}  // namespace nvk::ui
