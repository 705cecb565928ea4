#pragma once
// Gesture arbitration, focus, shortcuts and cursors for one view graph.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/ui/Gesture.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Node.h"

namespace nvk::ui::detail {

// Whether the node is a control in the keyboard order (focusable and
// enabled), and then whether it holds keyboard focus; none otherwise.
std::optional<bool> keyboardFocusState(const Node& node);
// Whether the node holds focus and its ring shows.
bool showsFocusRing(const Node& node);
// The text field a press on this hit path goes to: the one inside the
// innermost text field box on it, when nothing inside that box on the path
// takes presses itself (a button, a gesture, a focusable view); else null.
NodePtr fieldForBoxPress(const std::vector<NodePtr>& path);

// What a navigation stack remembers for the keyboard: the screen shown
// last (its node and depth) and, for each screen under it, the control
// that pushed the next one.
struct NavigationFocusMemory {
    bool seen = false;
    std::size_t depth = 0;
    std::weak_ptr<Node> top;
    std::vector<std::weak_ptr<Node>> openers;
};

// Marks one screen of a navigation stack (the stack's description of it).
class NavigationScreen {
public:
    virtual ~NavigationScreen() = default;
    virtual const std::shared_ptr<NavigationFocusMemory>& focusMemory() const = 0;
    virtual std::size_t depth() const = 0;
    virtual bool isTop() const = 0;
};

class InputRouter {
public:
    // Takes over a press when the hit path holds a gesture; false leaves
    // it to the graph's own button handling.
    bool pointerDown(const std::vector<NodePtr>& path, Point location, double now);
    bool pointerMoved(Point location, double now);
    bool pointerUp(Point location, double now);
    void tick(double now);
    bool isTracking() const { return !candidates_.empty(); }
    void cancel();

    // Continuous hover and declared cursors, at every pointer move.
    void hover(const NodePtr& root, Point location, bool inside, const std::function<void(const std::string&)>& setCursor);

    // root: where the keyboard acts (a modal view while one shows: Tab
    // cycles inside it, shortcuts and the cancel button are found in it and
    // focus outside it takes no keys). escape: given while a modal view
    // shows, what Escape runs before any shortcut or cancel button (its
    // escape action); false when it did nothing.
    bool keyDown(const NodePtr& root, const KeyPressEvent& key, const std::function<bool()>& escape = {});
    // Focuses the innermost focusable view on the path of a press (an
    // embedded view that takes the keyboard among them).
    void focusFromPress(const std::vector<NodePtr>& path);
    // Tab (or Shift-Tab) from a view outside the focus order, such as an
    // embedded text field that had the keyboard: focus goes to the first
    // focusable view after `from` in tree order, or the last one before it
    // (wrapping round inside root); false when root has none, or when the
    // embedded view that had it is the only one.
    bool moveFocus(const NodePtr& root, const NodePtr& from, bool backward);
    // Follows the frontmost modal view after an update (null when none
    // shows). One that appears remembers the focused view that opened it
    // and, when a key opened it, takes focus on its first control; when the
    // last one goes, focus returns at once to the opener (with its ring when
    // the keyboard was in use), unless the program moved focus elsewhere.
    void modalChanged(GraphCore& core, const NodePtr& modal);
    // Follows the shown screen of each navigation stack under root after an
    // update. A screen pushed while the keyboard is in use takes focus on
    // its first control (else the nearest control around it, such as a
    // Back button), and the control that had focus is remembered; when a
    // key pops back to that screen, focus returns to it. Focus already in
    // the new screen stays; pointer pushes move nothing.
    void followNavigation(GraphCore& core, const NodePtr& root);

private:
    struct Candidate;
    std::weak_ptr<Node> shownModal_;
    bool modalShown_ = false;
    std::weak_ptr<Node> focusBeforeModal_;
    // Whether the last input was a key (not a press).
    bool keyboardInUse_ = false;
    void resolve(Point location, double now);
    void finish();

    std::vector<std::shared_ptr<Candidate>> candidates_;
    std::shared_ptr<Candidate> winner_;
    std::vector<std::weak_ptr<Node>> hovering_;
    std::string declaredCursor_ = "default";
};

}  // namespace nvk::ui::detail
