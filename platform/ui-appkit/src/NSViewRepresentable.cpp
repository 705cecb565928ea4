#include "nvk/ui/NSViewRepresentable.h"

#include "nvk/NSEvent.h"
#include "nvk/ui/NSHostingView.h"
#include "nvk/ui/DisplayList.h"
#include "nvk/ui/RenderContext.h"
#include "nvk/ui/ScrollView.h"

#include <cairo.h>

#include <algorithm>

namespace nvk::ui {

void RepresentableDescBase::update(Node& node, UpdatePass&, const UpdateReason&) const {
    auto& data = node.dataAs<Data>();
    if (!data.view) {
        data.coordinator = makeCoordinator();
        data.view = makeView(data, node.env);
        // A redraw the AppKit tree asks for re-evaluates this node, which
        // lets the graph's host schedule the frame.
        std::weak_ptr<Node> weak = node.weak_from_this();
        data.view->setDisplayRequestHandler([weak] {
            if (auto n = weak.lock(); n && n->isMounted) n->invalidate();
        });
    }
    updateView(data, node.env);
    ++data.updates;
}

void RepresentableDescBase::unmounted(Node& node, UpdatePass&) const {
    auto& data = node.dataAs<Data>();
    if (!data.view) return;
    data.view->setDisplayRequestHandler(nullptr);
    dismantleView(data);
}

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
    data.view->layoutSubtreeIfNeeded();
}

void RepresentableDescBase::render(const Node& node, RenderContext& ctx) const {
    auto view = static_cast<const Data*>(node.data.get())->view;
    const Point origin = node.frame.origin;
    ctx.list().add(draw::CairoDrawing{[view, origin](cairo_t* cr) {
        cairo_translate(cr, origin.x, origin.y);
        view->layoutSubtreeIfNeeded();
        view->display(cr);
    }});
}

Point RepresentableDescBase::toAppKit(const Node& node, Point location) {
    return {location.x - node.frame.minX(), node.frame.height() - (location.y - node.frame.minY())};
}

bool RepresentableDescBase::hitsContent(const Node& node, Point location) const {
    const auto* data = static_cast<const Data*>(node.data.get());
    return data && data->view && data->view->hitTest(toAppKit(node, location)) != nullptr;
}

bool RepresentableDescBase::pointerDown(const Node& node, Point location) const {
    auto* data = static_cast<Data*>(node.data.get());
    if (!data || !data->view) return false;
    const Point p = toAppKit(node, location);
    data->pressed = data->view->hitTest(p);
    if (!data->pressed) return false;
    data->pressed->mouseDown(NSEvent::mouseEvent(NSEventType::leftMouseDown, p, {}));
    return true;
}

void RepresentableDescBase::pointerDragged(const Node& node, Point location) const {
    auto* data = static_cast<Data*>(node.data.get());
    if (!data || !data->pressed) return;
    data->pressed->mouseDragged(NSEvent::mouseEvent(NSEventType::leftMouseDragged, toAppKit(node, location), {}));
}

void RepresentableDescBase::pointerUp(const Node& node, Point location) const {
    auto* data = static_cast<Data*>(node.data.get());
    if (!data || !data->pressed) return;
    auto pressed = std::move(data->pressed);
    pressed->mouseUp(NSEvent::mouseEvent(NSEventType::leftMouseUp, toAppKit(node, location), {}));
}

namespace representable_input {

// Stands at the end of a responder chain for one event and notes whether
// the event got there, i.e. nobody used it.
class ChainEnd final : public NSResponder {
public:
    bool reached = false;
    void scrollWheel(const NSEvent&) override { reached = true; }
};

bool dispatchUsed(NSView& view, const NSEvent& event) {
    std::shared_ptr<NSResponder> last = view.shared_from_this();
    for (int guard = 0; guard < 4096; ++guard) {
        auto next = last->nextResponder();
        if (!next) break;
        last = std::move(next);
    }
    auto end = std::make_shared<ChainEnd>();
    last->setNextResponder(end);
    view.dispatch(event);
    last->setNextResponder(nullptr);
    return !end->reached;
}

NSEvent event(NSEventType type, Point p, int button) {
    NSEvent e = NSEvent::mouseEvent(type, p, {});
    e.setButtonNumber(button);
    return e;
}

}  // namespace representable_input

bool RepresentableDescBase::otherButton(const Node& node, Point location, int button, bool isDown) const {
    auto* data = static_cast<Data*>(node.data.get());
    if (!data || !data->view) return false;
    const Point p = toAppKit(node, location);
    auto& pressed = data->otherPressed;
    auto slot = std::find_if(pressed.begin(), pressed.end(), [button](const auto& e) { return e.first == button; });
    std::shared_ptr<NSView> view;
    if (isDown) {
        if (slot != pressed.end()) pressed.erase(slot);
        view = data->view->hitTest(p);
        if (!view) return false;
        pressed.emplace_back(button, view);
    } else {
        if (slot == pressed.end()) return false;
        view = std::move(slot->second);
        pressed.erase(slot);
    }
    const bool right = button == 1;
    const NSEventType type = right ? (isDown ? NSEventType::rightMouseDown : NSEventType::rightMouseUp)
                                   : (isDown ? NSEventType::otherMouseDown : NSEventType::otherMouseUp);
    view->dispatch(representable_input::event(type, p, button));
    return true;
}

ScrollClaim RepresentableDescBase::scrollWheel(const Node& node, Point location, const ScrollEvent& event) const {
    auto* data = static_cast<Data*>(node.data.get());
    if (!data || !data->view) return ScrollClaim::ignored;
    const Point p = toAppKit(node, location);
    auto hit = data->view->hitTest(p);
    if (!hit) return ScrollClaim::ignored;
    NSEvent e = NSEvent::mouseEvent(NSEventType::scrollWheel, p, {});
    // AppKit's deltas are positive towards the top (leading) edge.
    e.setScrollingDelta(-event.deltaX, -event.deltaY);
    return representable_input::dispatchUsed(*hit, e) ? ScrollClaim::handled : ScrollClaim::enclosing;
}

void RepresentableDescBase::pointerHovered(const Node& node, Point location, bool inside) const {
    auto* data = static_cast<Data*>(node.data.get());
    if (!data || !data->view) return;
    const Point p = toAppKit(node, location);
    auto now = inside ? data->view->hitTest(p) : nullptr;
    auto before = data->hovered.lock();
    data->hovered = now;
    if (before && before != now) before->dispatch(representable_input::event(NSEventType::mouseExited, p, 0));
    if (now && before != now) now->dispatch(representable_input::event(NSEventType::mouseEntered, p, 0));
    if (now) now->dispatch(representable_input::event(NSEventType::mouseMoved, p, 0));
}

namespace representable_accessibility {

AccessibilityRole roleOf(const std::string& role) {
    if (role == "AXButton") return AccessibilityRole::button;
    if (role == "AXStaticText") return AccessibilityRole::staticText;
    if (role == "AXImage") return AccessibilityRole::image;
    if (role == "AXProgressIndicator") return AccessibilityRole::progressIndicator;
    if (role == "AXGroup") return AccessibilityRole::group;
    return AccessibilityRole::none;
}

void collect(const NSView& view, const NSView& root, Point origin, std::vector<AccessibilityElement>& out) {
    // The top-left corner of the view in window coordinates.
    const Rect inRoot = view.convertRectToView(view.bounds(), &root);
    const Point topLeft{origin.x + inRoot.minX(), origin.y + root.frame().height() - inRoot.maxY()};
    if (view.isAccessibilityElement()) {
        AccessibilityElement e;
        e.role = roleOf(view.accessibilityRole());
        e.label = view.accessibilityLabel().value_or("");
        e.value = view.accessibilityValue().value_or("");
        e.isHidden = view.isHiddenOrHasHiddenAncestor();
        e.frame = {topLeft, inRoot.size};
        out.push_back(std::move(e));
        return;
    }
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

void RepresentableDescBase::applyAccessibility(const Node& node, std::vector<AccessibilityElement>& elements) const {
    const auto* data = static_cast<const Data*>(node.data.get());
    if (!data || !data->view) return;
    representable_accessibility::collect(*data->view, *data->view, node.frame.origin, elements);
}

}  // namespace nvk::ui
