#pragma once
// AppKit views inside declarative views. A representable is a value with
//   std::shared_ptr<V> makeNSView(NSViewRepresentableContext<R>&) const
//   void updateNSView(V&, NSViewRepresentableContext<R>&) const
// and, optionally,
//   Coordinator makeCoordinator() const            (R::Coordinator)
//   static void dismantleNSView(V&, Coordinator&)  (when it leaves the tree)
//   std::optional<Size> sizeThatFits(ProposedViewSize, V&, Context&) const
// where V derives from NSView. representable(r) makes the view: the AppKit
// view is made once per identity, updated on every evaluation, laid out at
// the frame layout gives it, drawn in the tree's display list at its place
// and handed the presses that hit it (its own hit test, in its unflipped
// coordinates), so declarative content hosted inside it (NSHostingView)
// nests either way; the tree's accessibility elements include the AppKit
// tree's. Without sizeThatFits the size is the view's intrinsic
// size where it has one and the proposal (10 points when unspecified)
// elsewhere.
//
// Events reach the AppKit view as the host reported them: the press, its
// drags and release carry the click count, button and modifier flags of the
// application's current event; presses of the other buttons go to
// rightMouseDown/otherMouseDown and their releases; a scroll-wheel step over
// the view goes to the AppKit view its hit test gives while the current event
// is that step, and what that view passes up the responder chain from the
// root of its tree reaches the declarative scroll view around the
// representable. The AppKit view is in the window of the hosting graph
// (HostingWindowKey) while it is in the tree and leaves it when removed,
// before it is dismantled. The AppKit tree's root inherits the environment's
// colour scheme as its appearance (dark aqua or aqua). A tree that holds an
// editable text field or text view is a stop of the keyboard order
// (KeyFocusTarget): focus coming there starts editing the first one (it
// becomes its window's first responder and its editing widget takes the
// keys), focus going elsewhere ends a field's editing or resigns the view
// and takes the keys back from its widget.
// Main thread only.

#include "nvk/NSView.h"
#include "nvk/ui/KeyFocusTarget.h"
#include "nvk/ui/Node.h"
#include "nvk/ui/PointerTarget.h"
#include "nvk/ui/View.h"

#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

namespace nvk::ui {

namespace representable_detail {
template <class R>
struct CoordinatorOf {
    using type = std::monostate;
};
template <class R>
    requires requires { typename R::Coordinator; }
struct CoordinatorOf<R> {
    using type = typename R::Coordinator;
};
}  // namespace representable_detail

template <class R>
struct NSViewRepresentableContext {
    using Coordinator = typename representable_detail::CoordinatorOf<R>::type;
    Coordinator& coordinator;
    const EnvironmentValues& environment;
};

// The type-independent part: layout, drawing, the pointer and the tree's
// bookkeeping of the AppKit view.
class RepresentableDescBase : public ViewDesc, public PointerTarget, public KeyFocusTarget {
public:
    struct Data {
        std::shared_ptr<NSView> view;
        std::shared_ptr<void> coordinator;
        std::shared_ptr<NSView> pressed;
        // Per other button: the AppKit view that took its press.
        std::vector<std::pair<int, std::shared_ptr<NSView>>> otherPressed;
        // Ends the responder chain of the AppKit tree: what reaches it is
        // the declarative side's (a scroll step for the enclosing scroll view).
        std::shared_ptr<NSResponder> chainEnd;
        std::weak_ptr<NSView> hovered;
        std::uint64_t updates = 0;
    };

    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override;
    void unmounted(Node& node, UpdatePass& pass) const override;
    Size sizeThatFits(Node& node, ProposedViewSize proposal, LayoutPass& pass) const override;
    void placeChildren(Node& node, Rect bounds, ProposedViewSize proposal, LayoutPass& pass) const override;
    void render(const Node& node, RenderContext& ctx) const override;
    bool hitsContent(const Node& node, Point location) const override;
    bool pointerDown(const Node& node, Point location) const override;
    void pointerDragged(const Node& node, Point location) const override;
    void pointerUp(const Node& node, Point location) const override;
    // Secondary and further buttons as right and other mouse events (with
    // the button number), wheel input as scroll-wheel events (what falls off
    // the end of the AppKit tree's responder chain goes to the enclosing
    // declarative scroll view), and motion as mouse-moved events, with
    // entered and exited as the view under the pointer changes.
    bool otherButton(const Node& node, Point location, int button, bool isDown) const override;
    ScrollClaim scrollWheel(const Node& node, Point location, const ScrollEvent& event) const override;
    void pointerHovered(const Node& node, Point location, bool inside) const override;
    // The AppKit tree's accessibility elements (views that are elements,
    // and the content of hosting views) in window coordinates.
    void applyAccessibility(const Node& node, std::vector<AccessibilityElement>& elements) const override;
    bool acceptsKeyFocus(const Node& node) const override;
    void keyFocusChanged(const Node& node, bool focused) const override;

    // The view's unflipped root coordinates for a window point.
    static Point toAppKit(const Node& node, Point location);

protected:
    virtual std::shared_ptr<void> makeCoordinator() const = 0;
    virtual std::shared_ptr<NSView> makeView(Data& data, const EnvironmentValues& env) const = 0;
    virtual void updateView(Data& data, const EnvironmentValues& env) const = 0;
    virtual void dismantleView(Data& data) const = 0;
    virtual std::optional<Size> customSize(ProposedViewSize proposal, Data& data, const EnvironmentValues& env) const = 0;
};

template <class R>
class RepresentableDesc final : public RepresentableDescBase {
    using Coordinator = typename NSViewRepresentableContext<R>::Coordinator;
    using V = typename decltype(std::declval<const R&>().makeNSView(
        std::declval<NSViewRepresentableContext<R>&>()))::element_type;

public:
    explicit RepresentableDesc(R r) : r_(std::move(r)) {}
    const void* typeKey() const override { return &typeid(RepresentableDesc); }

protected:
    std::shared_ptr<void> makeCoordinator() const override {
        if constexpr (requires { r_.makeCoordinator(); }) {
            return std::make_shared<Coordinator>(r_.makeCoordinator());
        } else {
            return std::make_shared<Coordinator>();
        }
    }
    std::shared_ptr<NSView> makeView(Data& data, const EnvironmentValues& env) const override {
        NSViewRepresentableContext<R> ctx{coordinator(data), env};
        return r_.makeNSView(ctx);
    }
    void updateView(Data& data, const EnvironmentValues& env) const override {
        NSViewRepresentableContext<R> ctx{coordinator(data), env};
        r_.updateNSView(static_cast<V&>(*data.view), ctx);
    }
    void dismantleView(Data& data) const override {
        if constexpr (requires(V& v, Coordinator& c) { R::dismantleNSView(v, c); }) {
            R::dismantleNSView(static_cast<V&>(*data.view), coordinator(data));
        }
    }
    std::optional<Size> customSize(ProposedViewSize proposal, Data& data, const EnvironmentValues& env) const override {
        if constexpr (requires(V& v, NSViewRepresentableContext<R>& c) { r_.sizeThatFits(proposal, v, c); }) {
            NSViewRepresentableContext<R> ctx{coordinator(data), env};
            return r_.sizeThatFits(proposal, static_cast<V&>(*data.view), ctx);
        } else {
            return std::nullopt;
        }
    }

private:
    static Coordinator& coordinator(Data& data) { return *static_cast<Coordinator*>(data.coordinator.get()); }
    R r_;
};

template <class R>
View representable(R r) {
    return View(detail::makeDesc<RepresentableDesc<R>>(std::move(r)));
}

}  // namespace nvk::ui
