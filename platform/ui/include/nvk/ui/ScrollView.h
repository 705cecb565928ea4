#pragma once
// Scroll views: content larger than its frame, moved by wheel and touchpad
// input, clipped to the frame, with overlay scrollers.
//
// The content is proposed an unbounded (ideal) size along the scroll axes
// and the frame's size across them. The content offset is the point of the
// content (in content coordinates, insets included) at the frame's
// top-leading corner: at rest it is (-leading inset, -top inset); a
// positive y means the content has moved up.
//
// Input arrives as ScrollEvents (ViewGraph::scroll): a wheel click is one
// event without a phase and never leaves the scroll range; a touchpad
// gesture is began / changed... / ended and may pull the content past its
// ends where the bounce behaviour allows (half the movement counts there);
// the end springs back into range and snaps to scroll targets. Only the
// scrolled subtree is laid out and drawn afresh for a scroll step.

#include <functional>
#include <memory>
#include <optional>

#include "nvk/ui/Alignment.h"
#include "nvk/ui/Environment.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/View.h"
#include "nvk/ui/ViewId.h"

namespace nvk::ui {

struct ScrollAxes {
    bool horizontal = false;
    bool vertical = true;
    static constexpr ScrollAxes verticalOnly() { return {false, true}; }
    static constexpr ScrollAxes horizontalOnly() { return {true, false}; }
    static constexpr ScrollAxes both() { return {true, true}; }
    bool contains(Axis a) const { return a == Axis::horizontal ? horizontal : vertical; }
    friend bool operator==(const ScrollAxes&, const ScrollAxes&) = default;
};

View ScrollView(ScrollAxes axes, View content, bool showsIndicators = true);
inline View ScrollView(View content) { return ScrollView(ScrollAxes::verticalOnly(), std::move(content)); }

// What onScrollGeometryChange sees of a scroll view after a layout.
struct ScrollGeometry {
    Point contentOffset;
    Size contentSize;
    EdgeInsets contentInsets;
    Size containerSize;
    Rect visibleRect() const { return {contentOffset, containerSize}; }
    friend bool operator==(const ScrollGeometry&, const ScrollGeometry&) = default;
};

enum class ScrollPhase { none, began, changed, ended };
struct ScrollEvent {
    double deltaX = 0;
    double deltaY = 0;  // positive moves the content up (scrolls down)
    ScrollPhase phase = ScrollPhase::none;
};

// Bounce past the ends: always, or only where the content is larger than
// the frame (basedOnSize). automatic bounces.
enum class ScrollBounceBehavior { automatic, always, basedOnSize };
struct ScrollBounceKey {
    struct Value {
        ScrollBounceBehavior vertical = ScrollBounceBehavior::automatic;
        ScrollBounceBehavior horizontal = ScrollBounceBehavior::automatic;
        friend bool operator==(const Value&, const Value&) = default;
    };
    static Value defaultValue() { return {}; }
};
inline auto scrollBounceBehavior(ScrollBounceBehavior b, ScrollAxes axes = ScrollAxes::both()) {
    return transformEnvironment<ScrollBounceKey>([b, axes](ScrollBounceKey::Value& v) {
        if (axes.vertical) v.vertical = b;
        if (axes.horizontal) v.horizontal = b;
    });
}

// Scroll targets: where a gesture (or a wheel click) comes to rest.
// viewAligned rests with a target view's leading edge at the frame's
// leading edge; the targets are the children of the layout marked with
// scrollTargetLayout (else those of the content's outermost layout).
// `always` moves at most as many targets as the frame showed at the start,
// `alwaysByOne` at most one; `never` does not limit.
struct ScrollTargetBehavior {
    enum class Kind { none, viewAligned };
    enum class Limit { automatic, always, alwaysByOne, never };
    Kind kind = Kind::none;
    Limit limit = Limit::automatic;
    static ScrollTargetBehavior viewAligned(Limit limit = Limit::automatic) { return {Kind::viewAligned, limit}; }
    friend bool operator==(const ScrollTargetBehavior&, const ScrollTargetBehavior&) = default;
};
struct ScrollTargetBehaviorKey {
    using Value = ScrollTargetBehavior;
    static Value defaultValue() { return {}; }
};
inline auto scrollTargetBehavior(ScrollTargetBehavior b) { return environment<ScrollTargetBehaviorKey>(b); }
View withScrollTargetLayout(View content);
inline auto scrollTargetLayout() { return decorator([](View c) { return withScrollTargetLayout(std::move(c)); }); }

struct ScrollContentInsetsKey {
    using Value = EdgeInsets;
    static Value defaultValue() { return {}; }
};
// Space around the scrolled content, inside the scroll range.
inline auto contentMargins(EdgeInsets insets) { return environment<ScrollContentInsetsKey>(insets); }

struct ScrollIndicatorsVisibleKey {
    using Value = bool;
    static Value defaultValue() { return true; }
};
inline auto scrollIndicators(bool visible) { return environment<ScrollIndicatorsVisibleKey>(visible); }

struct ScrollClipDisabledKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};
inline auto scrollClipDisabled(bool disabled = true) { return environment<ScrollClipDisabledKey>(disabled); }

// Where the content rests initially and which of its points stays put when
// its size changes (bottom: a growing log stays scrolled to its end).
struct DefaultScrollAnchorKey {
    using Value = std::optional<UnitPoint>;
    static Value defaultValue() { return std::nullopt; }
};
inline auto defaultScrollAnchor(std::optional<UnitPoint> anchor) { return environment<DefaultScrollAnchorKey>(anchor); }
// The anchor for one role only: where the content rests initially, or
// which point stays put when the content's size changes. Set for a role,
// it replaces the anchor of both roles there (absent: none for that role).
enum class ScrollAnchorRole { initialOffset, sizeChanges };
struct DefaultScrollAnchorForRoleKey {
    struct Value {
        std::optional<std::optional<UnitPoint>> initialOffset{};
        std::optional<std::optional<UnitPoint>> sizeChanges{};
        friend bool operator==(const Value&, const Value&) = default;
    };
    static Value defaultValue() { return {}; }
};
inline auto defaultScrollAnchor(std::optional<UnitPoint> anchor, ScrollAnchorRole role) {
    return transformEnvironment<DefaultScrollAnchorForRoleKey>([anchor, role](DefaultScrollAnchorForRoleKey::Value& v) {
        (role == ScrollAnchorRole::initialOffset ? v.initialOffset : v.sizeChanges) = anchor;
    });
}

// How scrolling dismisses a software keyboard. The desktop has none, so
// nothing reads it; kept so that shared view code says it once.
enum class ScrollDismissesKeyboardMode { automatic, immediately, interactively, never };
struct ScrollDismissesKeyboardKey {
    using Value = ScrollDismissesKeyboardMode;
    static Value defaultValue() { return ScrollDismissesKeyboardMode::automatic; }
};
inline auto scrollDismissesKeyboard(ScrollDismissesKeyboardMode mode) { return environment<ScrollDismissesKeyboardKey>(mode); }

// Scrolls the enclosing scroll views so that the view with an explicit id
// (`id(x)`, a ForEach key, a List row id) is shown: its anchor point on the
// frame's same anchor point, or, without an anchor, the least movement that
// shows it whole. Applied at the next layout.
class ScrollViewProxy {
public:
    explicit ScrollViewProxy(std::weak_ptr<Node> reader) : reader_(std::move(reader)) {}
    void scrollTo(const ViewId& id, std::optional<UnitPoint> anchor = std::nullopt) const;

private:
    std::weak_ptr<Node> reader_;
};
View ScrollViewReader(std::function<View(const ScrollViewProxy&)> content);

// Reports a value made from the scroll geometry of the scroll view this
// modifies, after each layout where it differs from the last one (the
// first layout only records it).
View withScrollGeometryObserver(View content, std::function<bool(const ScrollGeometry&, const ScrollGeometry&)> changed,
                                std::function<void(const ScrollGeometry&, const ScrollGeometry&)> action);
template <class F, class A>
auto onScrollGeometryChange(F transform, A action) {
    return decorator([transform, action](View c) {
        return withScrollGeometryObserver(
            std::move(c), [transform](const ScrollGeometry& a, const ScrollGeometry& b) { return !(transform(a) == transform(b)); },
            [transform, action](const ScrollGeometry& a, const ScrollGeometry& b) { action(transform(a), transform(b)); });
    });
}

// Scrolls each scroll view around the node the least that shows its frame
// whole (its leading part when it is larger than the view), from the
// innermost out; applied at the next layout. True when one moved. The
// graph does it for a view that takes keyboard focus.
bool scrollToReveal(const Node& node);
// The geometry of the innermost scroll view around a node, if any.
std::optional<ScrollGeometry> enclosingScrollGeometry(const Node& node);
// The frame of the innermost scroll view around a node (window points).
std::optional<Rect> enclosingScrollFrame(const Node& node);
// Applies input to the innermost scroll view under `location` that can move
// along the event's axis; false when none took it.
bool dispatchScroll(const NodePtr& root, Point location, const ScrollEvent& event);

}  // namespace nvk::ui
