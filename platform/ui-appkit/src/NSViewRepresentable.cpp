/*
 * Hosts an AppKit view tree inside one node of the declarative view graph. The first update builds
 * the tree, later ones refresh it; layout gives it the node's size and render records a drawing
 * that displays it at replay. Pointer and scroll locations arrive in the coordinates of the node's
 * frame, are converted by toAppKit, and go to the view that hit testing finds. The node's Data
 * carries what these calls share: the view, its chain end, and the pressed and hovered views.
 * Unmounting cuts the redraw and window links before the view is dismantled.
 */
#include "nvk/ui/NSViewRepresentable.h"

#include "RepresentedMenuPresenter.h"

#include "nvk/NSApplication.h"
#include "nvk/NSButton.h"
#include "nvk/NSTextContainer.h"
#include "nvk/NSTextField.h"
#include "nvk/NSTextView.h"
#include "nvk/NSEvent.h"
#include "nvk/NSTextInputPeer.h"
#include "nvk/NSWindow.h"
#include "nvk/ui/HostingWindow.h"
#include "nvk/ui/NSHostingView.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/DisplayList.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/RenderContext.h"
#include "nvk/ui/ScrollView.h"

#include <cairo.h>

#include <algorithm>

namespace nvk::ui {

namespace representable_events {

// The end of a representable's responder chain; what reaches it belongs to
// the declarative side.
class ChainEnd final : public NSResponder {
public:
    // Records the arrival and passes nothing on. RepresentableDescBase::scrollWheel reads the flag
    // to tell a step some view kept from one that ran through the whole chain.
    void scrollWheel(const NSEvent&) override { scrollReceived = true; }
    bool scrollReceived = false;
};

// An event of `type` at `location` carrying what the host reported of the
// event being handled (click count, modifier flags, time).
NSEvent withCurrentEvent(NSEventType type, Point location, const std::shared_ptr<NSWindow>& window, int button) {
    // Without a current event the modifiers are empty and the time is 0. A click count of 0
    // becomes 1, while the 2 of a double click is carried over.
    const auto& current = NSApplication::shared()->currentEvent();
    NSEvent event = NSEvent::mouseEvent(type, location, current ? current->modifierFlags() : NSEventModifierFlags{},
                                        current && current->clickCount() > 0 ? current->clickCount() : 1, window,
                                        current ? current->timestamp() : 0);
    event.setButtonNumber(button);
    return event;
}

// A null window takes the tree out of its window. The comparison makes a repeated call do nothing,
// so callers need not track whether the move already happened.
void moveToWindow(NSView& view, const std::shared_ptr<NSWindow>& window) {
    if (view.window() != window) view.viewWillMoveToWindow(window);
}

}  // namespace representable_events

// Creation runs once, while data.view is empty; the rest runs on each evaluation. The order
// matters: appearance and layout direction are set before updateView, and the window move is
// queued after it.
void RepresentableDescBase::update(Node& node, UpdatePass& pass, const UpdateReason&) const {
    auto& data = node.dataAs<Data>();
    if (!data.view) {
        // Made before the view, since makeView receives data and may want the coordinator from it.
        data.coordinator = makeCoordinator();
        data.view = makeView(data, node.env);
        data.chainEnd = std::make_shared<representable_events::ChainEnd>();
        data.view->setNextResponder(data.chainEnd);
        // A redraw the AppKit tree asks for re-evaluates this node, which
        // lets the graph's host schedule the frame.
        std::weak_ptr<Node> weak = node.weak_from_this();
        // The handler lives in the view, which the node's data holds, so a strong node pointer
        // here would form a cycle. The mounted check drops requests from a tree whose node has
        // left the graph.
        data.view->setDisplayRequestHandler([weak] {
            if (auto n = weak.lock(); n && n->isMounted) n->invalidate();
        });
        // Menus of the tree open at its place through the host's menus.
        if (!data.view->menuPresenter()) data.view->setMenuPresenter(std::make_shared<RepresentedMenuPresenter>(weak));
    }
    // The AppKit tree takes the colour scheme of the declarative view it sits
    // in as its appearance, as a subview takes its hosting view's.
    data.view->setInheritedAppearance(node.env.get<ColorSchemeKey>() == ColorScheme::dark ? NSAppearance::darkAqua()
                                                                                         : NSAppearance::aqua());
    // And the layout direction, so its leading constraints resolve as the
    // declarative views around it lay out.
    data.view->setInheritedUserInterfaceLayoutDirection(node.env.get<LayoutDirectionKey>() == LayoutDirection::rightToLeft
                                                            ? NSUserInterfaceLayoutDirection::rightToLeft
                                                            : NSUserInterfaceLayoutDirection::leftToRight);
    // Runs on the first evaluation too, right after makeView, so configuration written only here
    // also reaches a new view.
    updateView(data, node.env);
    ++data.updates;
    // Moves in after the update, outside it, as AppKit inserts a view after
    // configuring it; window callbacks may change state.
    if (data.view->window() != node.env.get<HostingWindowKey>().lock()) {
        // The node may be gone or unmounted by the time this runs, hence the weak pointer and the
        // check. The window is read from the environment again, not captured, so the move goes to
        // the one that is current then.
        pass.enqueue([weak = node.weak_from_this()] {
            auto n = weak.lock();
            if (!n || !n->isMounted) return;
            auto& d = n->dataAs<Data>();
            if (d.view) representable_events::moveToWindow(*d.view, n->env.get<HostingWindowKey>().lock());
        });
    }
}

// The redraw handler goes first, so that leaving the window cannot invalidate a node on its way
// out. dismantleView comes last and sees a view already outside its window. A node that never got
// a view has nothing to undo.
void RepresentableDescBase::unmounted(Node& node, UpdatePass&) const {
    auto& data = node.dataAs<Data>();
    if (!data.view) return;
    data.view->setDisplayRequestHandler(nullptr);
    // Holds the view for the length of the move, whatever the window callbacks do to data.
    auto view = data.view;
    representable_events::moveToWindow(*view, nullptr);
    dismantleView(data);
}

// A custom size wins outright. Otherwise each axis is settled by itself: a view with no intrinsic
// width but an intrinsic height of 22, proposed 200 by 50, gets 200 by 22.
Size RepresentableDescBase::sizeThatFits(Node& node, ProposedViewSize proposal, LayoutPass&) const {
    auto& data = node.dataAs<Data>();
    if (auto size = customSize(proposal, data, node.env)) return *size;
    const Size intrinsic = data.view->intrinsicContentSize();
    const Size fallback = proposal.replacingUnspecifiedDimensions();
    return {intrinsic.width != NSView::noIntrinsicMetric ? intrinsic.width : fallback.width,
            intrinsic.height != NSView::noIntrinsicMetric ? intrinsic.height : fallback.height};
}

void RepresentableDescBase::placeChildren(Node& node, Rect bounds, ProposedViewSize, LayoutPass&) const {
    auto& data = node.dataAs<Data>();
    // The AppKit view is the root of its own tree, at the origin.
    if (data.view->frame() != Rect({0, 0}, bounds.size)) data.view->setFrame({{0, 0}, bounds.size});
    // Runs even when the frame stayed the same, because the content or constraints inside may have
    // changed.
    data.view->layoutSubtreeIfNeeded();
}

// The drawing runs when the list is replayed, so it owns a reference to the view and a copy of the
// origin instead of pointing at the node.
void RepresentableDescBase::render(const Node& node, RenderContext& ctx) const {
    auto view = static_cast<const Data*>(node.data.get())->view;
    const Point origin = node.frame.origin;
    ctx.list().add(draw::CairoDrawing{[view, origin](cairo_t* cr) {
        cairo_translate(cr, origin.x, origin.y);
        // Changes made to the tree between placement and replay are laid out here, before it is
        // drawn.
        view->layoutSubtreeIfNeeded();
        view->display(cr);
    }});
}

// Goes from top-left coordinates to the view's own, with the origin at its bottom left. In a frame
// at (10, 20) of size 100 by 50, the location (30, 30) becomes x = 30 - 10 = 20 and y = 50 - (30 -
// 20) = 40.
Point RepresentableDescBase::toAppKit(const Node& node, Point location) {
    return {location.x - node.frame.minX(), node.frame.height() - (location.y - node.frame.minY())};
}

// The node counts as hit only where the AppKit tree itself returns a view, so places its hit
// testing leaves open fall through to what lies behind.
bool RepresentableDescBase::hitsContent(const Node& node, Point location) const {
    const auto* data = static_cast<const Data*>(node.data.get());
    return data && data->view && data->view->hitTest(toAppKit(node, location)) != nullptr;
}

// The view hit here is kept in data->pressed and receives the drags and the release, even when the
// pointer has left it. With no view under the pointer the press is not claimed.
bool RepresentableDescBase::pointerDown(const Node& node, Point location) const {
    auto* data = static_cast<Data*>(node.data.get());
    if (!data || !data->view) return false;
    const Point p = toAppKit(node, location);
    data->pressed = data->view->hitTest(p);
    if (!data->pressed) return false;
    // A second reference keeps the view alive during mouseDown, whose handler may lead to
    // data->pressed being replaced.
    auto pressed = data->pressed;
    pressed->mouseDown(representable_events::withCurrentEvent(NSEventType::leftMouseDown, p, pressed->window(), 0));
    return true;
}

void RepresentableDescBase::pointerDragged(const Node& node, Point location) const {
    auto* data = static_cast<Data*>(node.data.get());
    if (!data || !data->pressed) return;
    auto pressed = data->pressed;
    pressed->mouseDragged(representable_events::withCurrentEvent(NSEventType::leftMouseDragged, toAppKit(node, location),
                                                                 pressed->window(), 0));
}

void RepresentableDescBase::pointerUp(const Node& node, Point location) const {
    auto* data = static_cast<Data*>(node.data.get());
    if (!data || !data->pressed) return;
    // Moved out before the call, so the press is already over while mouseUp runs, and a further
    // drag or release finds nothing to act on.
    auto pressed = std::move(data->pressed);
    pressed->mouseUp(
        representable_events::withCurrentEvent(NSEventType::leftMouseUp, toAppKit(node, location), pressed->window(), 0));
}

// Each button has its own entry in otherPressed, so several can be held at once and each release
// returns to the view that took its press. A release without a recorded press is not claimed.
bool RepresentableDescBase::otherButton(const Node& node, Point location, int button, bool isDown) const {
    auto* data = static_cast<Data*>(node.data.get());
    if (!data || !data->view) return false;
    const Point p = toAppKit(node, location);
    auto& pressed = data->otherPressed;
    auto slot = std::find_if(pressed.begin(), pressed.end(), [button](const auto& e) { return e.first == button; });
    std::shared_ptr<NSView> view;
    if (isDown) {
        // A second press without a release between them replaces the old entry, which keeps at
        // most one entry per button.
        if (slot != pressed.end()) pressed.erase(slot);
        view = data->view->hitTest(p);
        if (!view) return false;
        pressed.emplace_back(button, view);
    } else {
        if (slot == pressed.end()) return false;
        view = std::move(slot->second);
        // Removed before dispatch, so a handler that leads back here finds the button released.
        pressed.erase(slot);
    }
    // Button 1 gets the right-mouse types and other numbers share the otherMouse types; the
    // event's button number still tells those apart.
    const bool right = button == 1;
    const NSEventType type = right ? (isDown ? NSEventType::rightMouseDown : NSEventType::rightMouseUp)
                                   : (isDown ? NSEventType::otherMouseDown : NSEventType::otherMouseUp);
    view->dispatch(representable_events::withCurrentEvent(type, p, view->window(), button));
    return true;
}

// The claim has three outcomes: ignored when no view is hit, handled when a view keeps the step,
// and enclosing when it reaches the chain end, leaving it to the scroll views around this node.
ScrollClaim RepresentableDescBase::scrollWheel(const Node& node, Point location, const ScrollEvent& step) const {
    auto* data = static_cast<Data*>(node.data.get());
    if (!data || !data->view) return ScrollClaim::ignored;
    const Point p = toAppKit(node, location);
    auto& app = *NSApplication::shared();
    // Hit testing may ask what the current event is; the step is it.
    const auto previous = app.currentEvent();
    // Built while the host's event is still current, since its modifiers and timestamp are taken
    // from there.
    NSEvent event = representable_events::withCurrentEvent(NSEventType::scrollWheel, p, data->view->window(), 0);
    // AppKit's deltas are positive when the content moves down.
    event.setScrollingDelta(-step.deltaX, -step.deltaY);
    app.setCurrentEvent(event);
    auto hit = data->view->hitTest(p);
    ScrollClaim claim = ScrollClaim::ignored;
    if (hit) {
        // The cast holds because update creates the chain end together with the view and with this
        // type.
        auto& end = static_cast<representable_events::ChainEnd&>(*data->chainEnd);
        end.scrollReceived = false;
        hit->scrollWheel(event);
        claim = end.scrollReceived ? ScrollClaim::enclosing : ScrollClaim::handled;
        end.scrollReceived = false;
    }
    // There is no return between setting the step and this line, so the earlier event is put back
    // whether or not a view was hit.
    app.setCurrentEvent(previous);
    return claim;
}

// Moving from view A to view B sends exited to A, then entered and moved to B. Staying in B sends
// only moved, and leaving the node sends only exited.
void RepresentableDescBase::pointerHovered(const Node& node, Point location, bool inside) const {
    auto* data = static_cast<Data*>(node.data.get());
    if (!data || !data->view) return;
    const Point p = toAppKit(node, location);
    auto now = inside ? data->view->hitTest(p) : nullptr;
    auto before = data->hovered.lock();
    // Stored before the events go out, so a handler that leads back here compares with the new
    // view. The reference is weak: hovering does not keep a removed view alive.
    data->hovered = now;
    const auto send = [&p](const std::shared_ptr<NSView>& view, NSEventType type) {
        view->dispatch(representable_events::withCurrentEvent(type, p, view->window(), 0));
    };
    if (before && before != now) send(before, NSEventType::mouseExited);
    if (now && before != now) send(now, NSEventType::mouseEntered);
    if (now) send(now, NSEventType::mouseMoved);
}

namespace representable_accessibility {

// Matches the role strings exactly. An unlisted role gives none, yet collect still reports the
// element with its label and value.
AccessibilityRole roleOf(const std::string& role) {
    if (role == "AXButton") return AccessibilityRole::button;
    if (role == "AXStaticText") return AccessibilityRole::staticText;
    if (role == "AXImage") return AccessibilityRole::image;
    if (role == "AXProgressIndicator") return AccessibilityRole::progressIndicator;
    if (role == "AXGroup") return AccessibilityRole::group;
    if (role == "AXTextField") return AccessibilityRole::textField;
    if (role == "AXTextArea") return AccessibilityRole::textArea;
    if (role == "AXCheckBox") return AccessibilityRole::checkBox;
    if (role == "AXLink") return AccessibilityRole::link;
    return AccessibilityRole::none;
}

// Text views and fields read as their text, labelled by their placeholder
// when they have no label of their own.
void describeText(const NSView& view, AccessibilityElement& e) {
    // A value set on the view itself takes precedence over its text; the same goes for the label
    // and the placeholder below.
    if (const auto* text = dynamic_cast<const NSTextView*>(&view)) {
        if (!view.accessibilityValue()) e.value = text->string();
    } else if (const auto* field = dynamic_cast<const NSTextField*>(&view)) {
        if (!view.accessibilityValue()) e.value = field->stringValue();
        if (!view.accessibilityLabel() && field->placeholderString()) e.label = *field->placeholderString();
    }
}

// Walks the tree depth first and appends to out. Both root and origin stay the same through the
// recursion, because each view is converted straight to the root's coordinates.
void collect(const NSView& view, const NSView& root, Point origin, std::vector<AccessibilityElement>& out) {
    // The top-left corner of the view in window coordinates.
    const Rect inRoot = view.convertRectToView(view.bounds(), &root);
    // Flips the vertical axis: with the root 100 high at origin (10, 20), a view spanning x from 5
    // and y from 70 to 90 has its top left at (15, 20 + 100 - 90) = (15, 30).
    const Point topLeft{origin.x + inRoot.minX(), origin.y + root.frame().height() - inRoot.maxY()};
    if (view.isAccessibilityElement()) {
        AccessibilityElement e;
        e.role = roleOf(view.accessibilityRole());
        e.label = view.accessibilityLabel().value_or("");
        e.value = view.accessibilityValue().value_or("");
        describeText(view, e);
        if (auto* button = dynamic_cast<const NSButton*>(&view); button && button->isEnabled()) {
            // Weak, since the element list may outlive the button; activating it then does
            // nothing. A disabled button gets no action at all.
            e.activate = [weak = std::weak_ptr<NSButton>(
                              std::dynamic_pointer_cast<NSButton>(const_cast<NSButton*>(button)->shared_from_this()))] {
                if (auto b = weak.lock()) b->performClick();
            };
        }
        e.isHidden = view.isHiddenOrHasHiddenAncestor();
        e.frame = {topLeft, inRoot.size};
        out.push_back(std::move(e));
        // An accessible view stands for its whole subtree, so the views inside it are not listed
        // beside it.
        return;
    }
    // The nested graph reports frames from its own top left, so they are shifted: (4, 6) in a
    // hosting view at (15, 30) becomes (19, 36).
    if (const auto* hosting = dynamic_cast<const NSHostingView*>(&view)) {
        for (auto e : const_cast<NSHostingView*>(hosting)->graph().accessibilityElements()) {
            e.frame.origin = {e.frame.minX() + topLeft.x, e.frame.minY() + topLeft.y};
            e.isHidden = e.isHidden || view.isHiddenOrHasHiddenAncestor();
            out.push_back(std::move(e));
        }
    }
    for (const auto& sub : view.subviews()) collect(*sub, root, origin, out);
}

}  // namespace representable_accessibility

// The root view fills the node, so the node's origin serves as the root's top-left corner.
void RepresentableDescBase::applyAccessibility(const Node& node, std::vector<AccessibilityElement>& elements) const {
    const auto* data = static_cast<const Data*>(node.data.get());
    if (!data || !data->view) return;
    representable_accessibility::collect(*data->view, *data->view, node.frame.origin, elements);
}

namespace representable_focus {

// The first shown view of the tree that edits text: an editable field (not
// the editor inside it) or text view.
std::shared_ptr<NSView> keyView(const std::shared_ptr<NSView>& view) {
    if (view->isHidden()) return nullptr;
    // A field or text view decides for its whole branch: one that is not editable gives null
    // without a look at its subviews, and the search goes on with its siblings.
    if (auto* field = dynamic_cast<NSTextField*>(view.get())) return field->isEditable() ? view : nullptr;
    if (auto* text = dynamic_cast<NSTextView*>(view.get())) return text->isEditable() ? view : nullptr;
    for (const auto& sub : view->subviews())
        if (auto found = keyView(sub)) return found;
    return nullptr;
}

}  // namespace representable_focus

// Searched anew on each call, so a field that was hidden or made read-only since then no longer
// accepts focus.
bool RepresentableDescBase::acceptsKeyFocus(const Node& node) const {
    const auto* data = static_cast<const Data*>(node.data.get());
    return data && data->view && representable_focus::keyView(data->view) != nullptr;
}

// Nothing remembers the earlier target; gaining and losing focus both look up the first editable
// view again.
void RepresentableDescBase::keyFocusChanged(const Node& node, bool focused) const {
    const auto* data = static_cast<const Data*>(node.data.get());
    auto target = data && data->view ? representable_focus::keyView(data->view) : nullptr;
    if (!target) return;
    if (auto field = std::dynamic_pointer_cast<NSTextField>(target)) {
        if (!focused) {
            field->endEditing();
        } else if (auto editor = field->currentEditor(); editor && editor->inputPeer()) {
            // The field is already being edited and its widget exists, so no new one will appear
            // to take the keys; the peer has to be asked directly.
            field->selectText();
            editor->inputPeer()->takeKeyboard();
        } else {
            // Its editor's widget takes the keys as it appears.
            field->selectText();
        }
        return;
    }
    // keyView returns only fields and text views, and fields were dealt with above, so the cast
    // holds.
    auto text = std::static_pointer_cast<NSTextView>(target);
    auto window = text->window();
    if (!focused) {
        // Cleared only while this view still holds it, so that a responder which took over in the
        // meantime keeps its place.
        if (window && window->firstResponder().get() == text.get()) window->makeFirstResponder(nullptr);
        text->releaseKeyboard();
        return;
    }
    if (window) window->makeFirstResponder(text);
    // As a desktop entry does, a one-line view the keyboard enters selects
    // its text (a click does not come here: it puts the caret).
    const auto& container = text->textContainer();
    // Text that may run over several lines keeps its selection. Without a text storage the range
    // is empty.
    if (text->isFieldEditor() && container && container->maximumNumberOfLines() == 1)
        text->setSelectedRange({0, text->textStorage() ? text->textStorage()->length() : 0});
    // Focused on the frame it appears, the view may not have its widget
    // yet: the widget then takes the keyboard as it comes.
    text->takeKeyboard();
}

}  // namespace nvk::ui
