/*
 * Lays out, draws and moves scrollable content, keeping the state of each scroll view in the
 * ScrollData of its node. Layout measures the content, settles the offset, places the children
 * shifted by it and then resolves a waiting scrollTo. Wheel and gesture events change the same
 * offset and invalidate the node, so that the next layout moves the children. Event handling and
 * drawing work from the sizes and insets that the last layout stored. Scrolling by id leaves a
 * target for layout to resolve, while scrollToReveal changes the offsets at once.
 */
#include "nvk/ui/ScrollView.h"

#include "nvk/ui/PointerTarget.h"

#include <algorithm>
#include <cmath>

#include "LazyStack.h"
#include "nvk/ui/DescSupport.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GraphCore.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/RenderContext.h"

namespace nvk::ui {

namespace {

constexpr double kScrollIndicatorWidth = 6;
constexpr double kScrollIndicatorMargin = 2;
constexpr double kMinIndicatorLength = 20;
// Past the ends a touchpad moves the content at this fraction of its motion.
constexpr double kRubberBand = 0.5;

// Right to left the content is placed mirrored, so its offset counts from
// the right edge.
bool scrollsFromTheRight(const Node& node) {
    return node.env.get<LayoutDirectionKey>() == LayoutDirection::rightToLeft;
}

// A scrollTo request that waits for layout. The count goes up with each layout that knows the row
// only from a lazy container, and the fifth such layout drops the request.
struct PendingTarget {
    ViewId id;
    std::optional<UnitPoint> anchor;
    int attempts = 0;
};

struct ScrollData {
    Point offset;
    Point placedOffset;  // the offset of the last layout
    // False until the first layout, which starts from the initial anchor; later ones adjust the
    // existing offset.
    bool placed = false;
    Size contentSize;
    Size containerSize;
    EdgeInsets insets;
    // While this is set, layout leaves the offset unclamped, so an overshoot survives a layout in
    // the middle of a gesture.
    bool inGesture = false;
    // Snapping at the end of a gesture takes its direction and its step limit from this offset.
    Point gestureStart;
    std::optional<PendingTarget> target{};
};

double offsetAlong(Point p, Axis a) { return a == Axis::horizontal ? p.x : p.y; }
double offsetAlong(Size s, Axis a) { return a == Axis::horizontal ? s.width : s.height; }
void setAlong(Point& p, Axis a, double v) { (a == Axis::horizontal ? p.x : p.y) = v; }
double leadingInset(const EdgeInsets& e, Axis a) { return a == Axis::horizontal ? e.leading : e.top; }
double trailingInset(const EdgeInsets& e, Axis a) { return a == Axis::horizontal ? e.trailing : e.bottom; }

struct Range {
    double min;
    double max;
    double clamp(double v) const { return std::clamp(v, min, max); }
};
// The insets widen the range at both ends, so the offset can be negative. Content of 1000 in a
// container of 400 with insets of 20 and 30 gives -20 to 630. Content that fits collapses the
// range to its lower end; the max also keeps min <= max, which std::clamp requires.
Range scrollRange(const ScrollData& d, Axis a) {
    double lo = -leadingInset(d.insets, a);
    double hi = offsetAlong(d.contentSize, a) + trailingInset(d.insets, a) - offsetAlong(d.containerSize, a);
    return {lo, std::max(lo, hi)};
}

// Draws nothing of its own and has no parameters: it only marks the subtree in which
// findTargetLayout looks for the layout whose children are snap targets.
class ScrollTargetLayoutDesc final : public detail::TransparentDesc {
public:
    using TransparentDesc::TransparentDesc;
    bool sameParameters(const ViewDesc&) const override { return true; }
};

class ScrollDesc;
const ScrollDesc* asScroll(const Node& n);

// Searches depth first and keeps the first mounted match. A filled out also stops the rest of the
// recursion, so callers must pass it in empty.
void findKeyed(const NodePtr& node, const ViewId& id, NodePtr& out) {
    if (out) return;
    if (node->key && *node->key == id && node->isMounted) {
        out = node;
        return;
    }
    for (const auto& c : node->children) findKeyed(c, id, out);
}

// The fallback for ids without a mounted node: a lazy container may still know where the item
// belongs. The first answer wins, as in findKeyed.
void findLazyRect(const NodePtr& node, const ViewId& id, std::optional<Rect>& out) {
    if (out) return;
    if (auto r = detail::lazyItemRect(*node, id)) {
        out = r;
        return;
    }
    for (const auto& c : node->children) findLazyRect(c, id, out);
}

// Returns the first laid out node inside the marker. An empty marker yields null, and the search
// then goes on among its siblings.
NodePtr findTargetLayout(const NodePtr& node) {
    if (dynamic_cast<const ScrollTargetLayoutDesc*>(node->desc.get())) {
        auto inner = LayoutPass::flatten(*node);
        return inner.empty() ? nullptr : inner.front();
    }
    for (const auto& c : node->children)
        if (auto n = findTargetLayout(c)) return n;
    return nullptr;
}

// The description is shared and const, so whatever changes while scrolling lives in the node's
// ScrollData and not here.
class ScrollDesc final : public detail::SingleChildDesc {
public:
    ScrollDesc(View content, ScrollAxes axes, bool indicators)
        : SingleChildDesc(std::move(content)), axes_(axes), indicators_(indicators) {}
    bool sameParameters(const ViewDesc& o) const override {
        auto& other = static_cast<const ScrollDesc&>(o);
        return other.axes_ == axes_ && other.indicators_ == indicators_;
    }
    bool isScrollContainer() const override { return true; }
    // With clipping turned off, content drawn outside the frame can be hit there too.
    bool clipsHitTesting(const Node& node) const override { return !node.env.get<ScrollClipDisabledKey>(); }
    const ScrollAxes& axes() const { return axes_; }

    // A scrolling axis is left unspecified so that the content takes its own length; a fixed axis
    // offers the container less the insets, never below zero. For a vertical view of 300 by 500
    // with 10 at each side, the content is offered 280 by nothing.
    ProposedViewSize contentProposal(const EdgeInsets& in, ProposedViewSize p) const {
        auto inner = [](std::optional<double> v, double by) {
            return v ? std::optional(std::max(0.0, *v - by)) : v;
        };
        return {axes_.horizontal ? std::nullopt : inner(p.width, in.horizontal()),
                axes_.vertical ? std::nullopt : inner(p.height, in.vertical())};
    }
    // Takes the proposed length wherever it is finite. An absent or infinite one falls back to the
    // content's length plus the insets.
    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass& pass) const override {
        const auto& in = node.env.get<ScrollContentInsetsKey>();
        Size s = measureNodes(LayoutPass::flatten(node), contentProposal(in, p), pass);
        auto pick = [](std::optional<double> proposed, double ideal) {
            return proposed && std::isfinite(*proposed) ? *proposed : ideal;
        };
        return {pick(p.width, s.width + in.horizontal()), pick(p.height, s.height + in.vertical())};
    }

    // Needs contentSize and insets already stored in the node's data. It runs twice in one layout
    // when a target is found, the second time with the corrected offset.
    void placeContent(Node& node, const Rect& b, const std::vector<NodePtr>& nodes, ProposedViewSize cp,
                      LayoutPass& pass) const {
        auto& d = node.dataAs<ScrollData>();
        // Across a fixed axis the content is centred in the space inside the insets.
        double x = b.minX() - d.offset.x, y = b.minY() - d.offset.y;
        // With a width of 300, insets of 10 on each side and content 200 wide, the content starts
        // 10 + (280 - 200) / 2 = 50 from the edge.
        if (!axes_.horizontal) x = b.minX() + d.insets.leading + (b.width() - d.insets.horizontal() - d.contentSize.width) / 2;
        if (!axes_.vertical) y = b.minY() + d.insets.top + (b.height() - d.insets.vertical() - d.contentSize.height) / 2;
        // Kept together with the frames placed below, so that targetPositions can undo exactly
        // this shift even after the offset has moved on.
        d.placedOffset = d.offset;
        placeNodes(nodes, Rect(x, y, d.contentSize.width, d.contentSize.height), cp, pass);
    }

    void placeChildren(Node& node, Rect b, ProposedViewSize, LayoutPass& pass) const override {
        auto& d = node.dataAs<ScrollData>();
        const auto& in = node.env.get<ScrollContentInsetsKey>();
        auto nodes = LayoutPass::flatten(node);
        auto cp = contentProposal(in, ProposedViewSize(b.size));
        Size s = measureNodes(nodes, cp, pass);
        // Copied before the sizes are overwritten, because the size anchor compares the old scroll
        // range with the new one.
        ScrollData before = d;
        d.contentSize = s;
        d.containerSize = b.size;
        d.insets = in;
        const auto anchor = node.env.get<DefaultScrollAnchorKey>();
        const auto& roles = node.env.get<DefaultScrollAnchorForRoleKey>();
        // An anchor given for a role wins over the general one. Without either, the content starts
        // at the lower end of the range, and size changes leave the offset alone apart from
        // clamping.
        const auto initialAnchor = roles.initialOffset.value_or(anchor);
        const auto sizeAnchor = roles.sizeChanges.value_or(anchor);
        for (Axis a : {Axis::horizontal, Axis::vertical}) {
            if (!axes_.contains(a)) {
                // A fixed axis rests at the lower end of its range, whatever the offset was
                // before.
                setAlong(d.offset, a, -leadingInset(in, a));
                continue;
            }
            Range r = scrollRange(d, a);
            auto fraction = [a](const std::optional<UnitPoint>& p) { return p ? (a == Axis::horizontal ? p->x : p->y) : 0; };
            double v = offsetAlong(d.offset, a);
            if (!d.placed) {
                // An anchor of 1 in a range of -20 to 630 starts at 630, one of 0.5 at 305.
                v = r.min + fraction(initialAnchor) * (r.max - r.min);
            } else if (sizeAnchor) {
                // The anchor's point of the content stays where it was.
                Range old = scrollRange(before, a);
                // If the range grows by 200, an anchor of 1 moves the offset by 200 and keeps the
                // end in view, while an anchor of 0 leaves it as it is.
                v += fraction(sizeAnchor) * ((r.max - r.min) - (old.max - old.min));
            }
            // Clamping during a gesture would cancel the overshoot that apply has just allowed.
            if (!d.inGesture) v = r.clamp(v);
            setAlong(d.offset, a, v);
        }
        d.placed = true;
        placeContent(node, b, nodes, cp, pass);
        // Must follow the placement, since the target is located by the frames that it sets.
        if (d.target) resolveTarget(node, b, nodes, cp, pass);
    }

    // Finds the target's rectangle, moves the offset to show it and places the content again. A
    // mounted node with the id is preferred; otherwise a lazy container is asked for the item's
    // place.
    void resolveTarget(Node& node, const Rect& b, const std::vector<NodePtr>& nodes, ProposedViewSize cp,
                       LayoutPass& pass) const {
        auto& d = node.dataAs<ScrollData>();
        NodePtr found;
        for (const auto& c : node.children) findKeyed(c, d.target->id, found);
        std::optional<Rect> rect;
        if (found) {
            rect = found->frame;
            // A node that is only an identity has the union of its content's frames.
            if (found->desc->kind() != ViewKind::regular) {
                auto inner = detail::flattenOne(found);
                if (!inner.empty()) {
                    Rect u = inner.front()->frame;
                    for (auto& n : inner) {
                        double x0 = std::min(u.minX(), n->frame.minX()), y0 = std::min(u.minY(), n->frame.minY());
                        double x1 = std::max(u.maxX(), n->frame.maxX()), y1 = std::max(u.maxY(), n->frame.maxY());
                        u = Rect(x0, y0, x1 - x0, y1 - y0);
                    }
                    rect = u;
                }
            }
        } else {
            for (const auto& c : node.children) findLazyRect(c, d.target->id, rect);
        }
        // This scroll view doesn't hold the id, so the request is dropped rather than tried again
        // on later layouts.
        if (!rect) {
            d.target.reset();
            return;
        }
        // In content coordinates: window position plus the current offset
        // (from the right edge, right to left).
        Point origin{(scrollsFromTheRight(node) ? b.maxX() - rect->maxX() : rect->minX() - b.minX()) + d.offset.x,
                     rect->minY() - b.minY() + d.offset.y};
        for (Axis a : {Axis::horizontal, Axis::vertical}) {
            if (!axes_.contains(a)) continue;
            double pos = offsetAlong(origin, a), len = offsetAlong(rect->size, a), view = offsetAlong(b.size, a);
            double cur = offsetAlong(d.offset, a), v;
            if (d.target->anchor) {
                double f = a == Axis::horizontal ? d.target->anchor->x : d.target->anchor->y;
                // Puts the same fraction of the item and of the view on one line. An item at 500
                // with length 100 in a view of 400, anchored at 0.5, gives 500 + 50 - 200 = 350.
                v = pos + f * len - f * view;
            } else if (pos < cur) {
                v = pos;
            } else if (pos + len > cur + view) {
                // Moves just far enough to show the end: from offset 0 in a view of 400, an item
                // at 500 with length 100 needs 200. For an item longer than the view the min picks
                // its start instead.
                v = std::min(pos, pos + len - view);
            } else {
                v = cur;
            }
            setAlong(d.offset, a, scrollRange(d, a).clamp(v));
        }
        // The frames still reflect the old offset, so the children are placed again within the
        // same layout pass.
        placeContent(node, b, nodes, cp, pass);
        // A lazily built row is placed by estimate until it exists; the
        // next layouts correct the offset once it is measured.
        if (found || ++d.target->attempts > 4) {
            d.target.reset();
        } else if (auto g = node.graph.lock()) {
            // Nothing else need change for the next attempt to run, so another layout is asked for
            // here.
            g->needsLayout = true;
        }
    }

    void render(const Node& node, RenderContext& ctx) const override {
        bool clip = !node.env.get<ScrollClipDisabledKey>();
        if (clip) {
            // The save is matched by the restore after the children, so the clip doesn't reach the
            // indicators or whatever is drawn later.
            ctx.list().add(draw::Save{});
            ctx.list().add(draw::ClipRect{node.frame});
        }
        ctx.renderChildren(node);
        if (clip) ctx.list().add(draw::Restore{});
        // Both the view's own flag and the environment must allow indicators.
        if (!indicators_ || !node.env.get<ScrollIndicatorsVisibleKey>()) return;
        const auto* d = static_cast<const ScrollData*>(node.data.get());
        if (!d) return;
        RGBA color = Color::gray.resolve(node.env.get<ColorSchemeKey>());
        color.alpha = 0.55;
        for (Axis a : {Axis::horizontal, Axis::vertical}) {
            if (!axes_.contains(a)) continue;
            Range r = scrollRange(*d, a);
            double view = offsetAlong(node.frame.size, a);
            // The travel plus the view is the scrolled length with its insets: a range of -20 to
            // 630 in a view of 400 makes 1050.
            double total = r.max - r.min + view;
            // Travel below half a unit shows no indicator, which also keeps the division by the
            // range below away from zero.
            if (r.max - r.min < 0.5 || total <= 0) continue;
            double track = view - 2 * kScrollIndicatorMargin;
            // The knob covers the same share of the track as the view does of the total: 396 * 400
            // / 1050 is about 151. Very long content would make it vanish, hence the minimum.
            double len = std::max(kMinIndicatorLength, track * view / total);
            // An overshoot leaves the range, so the fraction is clamped to keep the knob from
            // running off its track. Offset 305 in a range of -20 to 630 gives 0.5.
            double t = std::clamp((offsetAlong(d->offset, a) - r.min) / (r.max - r.min), 0.0, 1.0);
            double start = kScrollIndicatorMargin + t * (track - len);
            // At the trailing edge; the horizontal one runs from the leading.
            const bool rtl = scrollsFromTheRight(node);
            // Right to left, the vertical knob moves to the left edge and the horizontal one
            // counts its start from the right.
            Rect knob = a == Axis::vertical
                            ? Rect(rtl ? node.frame.minX() + kScrollIndicatorMargin : node.frame.maxX() - kScrollIndicatorWidth - kScrollIndicatorMargin,
                                   node.frame.minY() + start, kScrollIndicatorWidth, len)
                            : Rect(rtl ? node.frame.maxX() - start - len : node.frame.minX() + start,
                                   node.frame.maxY() - kScrollIndicatorWidth - kScrollIndicatorMargin, len, kScrollIndicatorWidth);
            Path p;
            p.addRoundedRect(knob, kScrollIndicatorWidth / 2);
            ctx.list().add(draw::FillPath{std::move(p), color, FillRule::nonZero, true});
        }
    }

    // The positions (content coordinates) where targets rest, in order.
    std::vector<double> targetPositions(const Node& node, Axis a) const {
        const auto& d = *static_cast<const ScrollData*>(node.data.get());
        NodePtr layoutNode;
        for (const auto& c : node.children)
            if (!layoutNode) layoutNode = findTargetLayout(c);
        // Without a marker, the first top node of the content serves as the target layout.
        if (!layoutNode) {
            auto top = LayoutPass::flatten(node);
            if (top.empty()) return {};
            layoutNode = top.front();
        }
        std::vector<double> out;
        // The frames were placed with placedOffset, and apply may have changed the offset since,
        // so the placed one has to be undone. With the view at 100 and a placed offset of 200, a
        // child at 150 lies at 150 - (100 - 200) = 250 in the content.
        double origin = offsetAlong(node.frame.origin, a) - offsetAlong(d.placedOffset, a);
        const bool fromRight = a == Axis::horizontal && scrollsFromTheRight(node);
        for (auto& n : LayoutPass::flatten(*layoutNode))
            out.push_back(fromRight ? node.frame.maxX() - n->frame.maxX() + d.placedOffset.x : offsetAlong(n->frame.origin, a) - origin);
        // Stepping by index in snapped relies on ascending positions, which the order of the
        // children doesn't ensure, for instance right to left.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Returns where a movement from start to proposed comes to rest. Unless targets are view
    // aligned and exist, that is just the proposal clamped, which also ends an overshoot.
    double snapped(const Node& node, Axis a, double start, double proposed) const {
        auto behavior = node.env.get<ScrollTargetBehaviorKey>();
        const auto& d = *static_cast<const ScrollData*>(node.data.get());
        Range r = scrollRange(d, a);
        if (behavior.kind != ScrollTargetBehavior::Kind::viewAligned) return r.clamp(proposed);
        auto targets = targetPositions(node, a);
        if (targets.empty()) return r.clamp(proposed);
        // Of two equally near targets the earlier one wins. It must not be called with an empty
        // list.
        auto nearest = [&](double v) {
            std::size_t best = 0;
            for (std::size_t i = 1; i < targets.size(); ++i)
                if (std::abs(targets[i] - v) < std::abs(targets[best] - v)) best = i;
            return best;
        };
        std::size_t from = nearest(start), to = nearest(proposed);
        // A movement in one direction rests at least one target further.
        if (to == from && std::abs(proposed - start) > 0.5) {
            // With targets at 0, 100 and 200, a move from 0 to 30 is nearest to 0 at both ends and
            // goes on to 100. If the nearest target already lies ahead of the start, it counts as
            // the further one and the index stays.
            if (proposed > start && targets[from] <= start && from + 1 < targets.size()) to = from + 1;
            if (proposed < start && targets[from] >= start && from > 0) to = from - 1;
        }
        // Starting from the number of targets means no limit, since no two indices are that far
        // apart.
        std::size_t limit = targets.size();
        if (behavior.limit == ScrollTargetBehavior::Limit::alwaysByOne) limit = 1;
        if (behavior.limit == ScrollTargetBehavior::Limit::always) {
            double view = offsetAlong(d.containerSize, a);
            std::size_t shown = 0;
            // Counts the targets that start inside the view, with half a unit of tolerance. From 0
            // in a view of 250, targets at 0, 100, 200 and 300 give 3, so the movement passes at
            // most three.
            for (double t : targets)
                if (t >= start - 0.5 && t < start + view - 0.5) ++shown;
            limit = std::max<std::size_t>(1, shown);
        }
        if (to > from + limit) to = from + limit;
        // Written as a sum because the indices are unsigned; the test ensures that from - limit
        // can't wrap below zero.
        if (from > to + limit) to = from - limit;
        // A target near the end can lie beyond the last offset, so the result is still clamped.
        return r.clamp(targets[to]);
    }

    // Asks whether there is any travel at all, not whether some is left in the event's direction.
    // A gesture may also take an axis without travel if it bounces. The data check has to come
    // first, as bounces reads the data unchecked.
    bool canScroll(const Node& node, Axis a, bool gesture) const {
        if (!axes_.contains(a)) return false;
        const auto* d = static_cast<const ScrollData*>(node.data.get());
        if (!d) return false;
        Range r = scrollRange(*d, a);
        return r.max - r.min > 0.5 || (gesture && bounces(node, a));
    }
    bool bounces(const Node& node, Axis a) const {
        const auto& b = node.env.get<ScrollBounceKey>();
        auto behavior = a == Axis::horizontal ? b.horizontal : b.vertical;
        // Only the size based behavior looks at the content, which must exceed the container
        // together with its insets.
        if (behavior != ScrollBounceBehavior::basedOnSize) return true;
        const auto& d = *static_cast<const ScrollData*>(node.data.get());
        return offsetAlong(d.contentSize, a) + leadingInset(d.insets, a) + trailingInset(d.insets, a) > offsetAlong(d.containerSize, a);
    }

    // Moves the offset by one event, then snaps when the event stands alone or ends a gesture.
    // Children don't move here; the invalidated node places them in its next layout.
    void apply(Node& node, const ScrollEvent& e) const {
        auto& d = node.dataAs<ScrollData>();
        Point before = d.offset;
        if (e.phase == ScrollPhase::began) {
            d.inGesture = true;
            d.gestureStart = d.offset;
        }
        for (Axis a : {Axis::horizontal, Axis::vertical}) {
            double delta = a == Axis::horizontal ? e.deltaX : e.deltaY;
            if (!axes_.contains(a) || delta == 0) continue;
            // The offset counts from the leading edge: right to left, moving
            // the content left takes it back.
            if (a == Axis::horizontal && scrollsFromTheRight(node)) delta = -delta;
            Range r = scrollRange(d, a);
            double cur = offsetAlong(d.offset, a), raw = cur + delta, v;
            // Events without a phase have no later end that could bring an overshoot back, so they
            // stop hard at the range, as do axes that don't bounce.
            if (e.phase == ScrollPhase::none || !bounces(node, a)) {
                v = r.clamp(raw);
            } else if (raw >= r.min && raw <= r.max) {
                v = raw;
            } else {
                double bound = raw < r.min ? r.min : r.max;
                bool outward = (raw < r.min) == (delta < 0);
                bool wasOutside = cur < r.min || cur > r.max;
                // With a range up to 630, 30 from 620 lands at 630 + 20 * 0.5 = 640. A further 10
                // is halved by itself to reach 645; measuring it from the bound again would give
                // 640 and stall. Motion back toward the range counts in full.
                v = wasOutside ? cur + delta * (outward ? kRubberBand : 1) : bound + (raw - bound) * kRubberBand;
            }
            setAlong(d.offset, a, v);
        }
        if (e.phase == ScrollPhase::none || e.phase == ScrollPhase::ended) {
            // A single step is measured from where it began, a gesture from where its first event
            // found the offset.
            Point start = e.phase == ScrollPhase::none ? before : d.gestureStart;
            d.inGesture = false;
            for (Axis a : {Axis::horizontal, Axis::vertical})
                if (axes_.contains(a)) setAlong(d.offset, a, snapped(node, a, offsetAlong(start, a), offsetAlong(d.offset, a)));
        }
        // The end of a gesture invalidates even without movement, so a layout runs with clamping
        // switched on again.
        if (!(d.offset == before) || e.phase == ScrollPhase::ended) node.invalidate();
    }

private:
    ScrollAxes axes_;
    bool indicators_;
};

const ScrollDesc* asScroll(const Node& n) { return dynamic_cast<const ScrollDesc*>(n.desc.get()); }

// Starts at the parent, so a scroll view asking about itself gets the one around it.
const Node* enclosingScroll(const Node& node) {
    for (auto p = node.parent.lock(); p; p = p->parent.lock())
        if (asScroll(*p)) return p.get();
    return nullptr;
}

// Gives empty geometry as long as the node has no scroll data.
ScrollGeometry geometryOf(const Node& n) {
    const auto* d = static_cast<const ScrollData*>(n.data.get());
    if (!d) return {};
    return {d->offset, d->contentSize, d->insets, d->containerSize};
}

// Builds its content with a proxy to its own node, so scrollTo reaches the scroll views beneath
// this reader.
class ScrollReaderDesc final : public ViewDesc {
public:
    explicit ScrollReaderDesc(std::function<View(const ScrollViewProxy&)> content) : content_(std::move(content)) {}
    const void* typeKey() const override { return &typeid(*this); }
    ViewKind kind() const override { return ViewKind::transparent; }
    bool isStructural() const override { return true; }
    void update(Node& node, UpdatePass& pass, const UpdateReason&) const override {
        std::vector<ChildEntry> entries;
        // The proxy holds the node weakly: the content usually captures it, and a strong reference
        // would let the node keep itself alive.
        entries.push_back(ChildEntry{content_(ScrollViewProxy(node.weak_from_this())).desc(), node.env, std::nullopt});
        pass.reconcile(node, std::move(entries));
    }

private:
    std::function<View(const ScrollViewProxy&)> content_;
};

class ScrollGeometryObserverDesc final : public LayoutObserverDesc {
public:
    ScrollGeometryObserverDesc(View child, std::function<bool(const ScrollGeometry&, const ScrollGeometry&)> changed,
                               std::function<void(const ScrollGeometry&, const ScrollGeometry&)> action)
        : LayoutObserverDesc(std::move(child)), changed_(std::move(changed)), action_(std::move(action)) {}
    // Compares the geometry after each layout with the last accepted one. The action is queued
    // with its values copied, so it doesn't depend on this node when it runs.
    void layoutFinished(Node& node, std::vector<std::function<void()>>& actions) const override {
        struct Last {
            std::optional<ScrollGeometry> value{};
        };
        auto nodes = LayoutPass::flatten(node);
        // Only the first node of the child is looked at, and it must itself be a scroll view; one
        // nested deeper isn't observed.
        if (nodes.empty() || !asScroll(*nodes.front())) return;
        ScrollGeometry now = geometryOf(*nodes.front());
        auto& last = node.dataAs<Last>();
        // The first reading is only a baseline and triggers no action.
        if (!last.value) {
            last.value = now;
            return;
        }
        // A refused change leaves the old value in place, so small steps add up. If changed wants
        // a difference of 10, steps of 4 fire on the third, at 12.
        if (!changed_(*last.value, now)) return;
        ScrollGeometry old = std::exchange(*last.value, now);
        actions.push_back([action = action_, old, now] { action(old, now); });
    }

private:
    std::function<bool(const ScrollGeometry&, const ScrollGeometry&)> changed_;
    std::function<void(const ScrollGeometry&, const ScrollGeometry&)> action_;
};

// Where a scroll step went: nowhere yet, taken, or claimed by an embedded
// view for the scroll view enclosing it.
enum class ScrollResult { none, handled, enclosing };

// Offers the event to the frontmost, deepest node first and works outward until one takes it.
// Children are walked against the draw order, and any result but none stops the walk, so siblings
// behind don't see the event.
ScrollResult scrollAt(const NodePtr& node, Point p, const ScrollEvent& e, Axis axis) {
    if (!node->isMounted || !node->desc->isHitTestable(*node)) return ScrollResult::none;
    Point q = p;
    // The point goes back through the node's transform, since frames and children are in
    // untransformed coordinates.
    if (auto t = node->desc->visualTransform(*node)) q = t->inverted().apply(p);
    if (node->desc->clipsHitTesting(*node) && !node->frame.contains(q)) return ScrollResult::none;
    ScrollResult result = ScrollResult::none;
    std::vector<NodePtr> storage;
    const auto& order = node->desc->drawOrder(*node, storage);
    for (auto it = order.rbegin(); it != order.rend() && result == ScrollResult::none; ++it)
        result = scrollAt(*it, q, e, axis);
    if (result == ScrollResult::handled) return result;
    // After an embedded view has claimed the event for its enclosing scroll view, pointer targets
    // further out are passed over and only scroll views can take it.
    if (result == ScrollResult::none && node->frame.contains(q)) {
        if (auto* target = dynamic_cast<const PointerTarget*>(node->desc.get())) {
            // The handler may cause this node's description to be replaced; the extra reference
            // keeps the target alive until the call returns.
            DescPtr keep = node->desc;
            switch (target->scrollWheel(*node, q, e)) {
                case ScrollClaim::handled: return ScrollResult::handled;
                case ScrollClaim::enclosing: return ScrollResult::enclosing;
                case ScrollClaim::ignored: break;
            }
        }
    }
    const auto* s = asScroll(*node);
    // Even with clipping turned off, a point outside the frame doesn't scroll this view.
    if (!s || !node->frame.contains(q)) return result;
    bool gesture = e.phase != ScrollPhase::none;
    auto& d = node->dataAs<ScrollData>();
    // A gesture that began here stays here.
    if (!s->canScroll(*node, axis, gesture) && !(d.inGesture && gesture)) return result;
    s->apply(*node, e);
    // Also returned when the offset was already at its end, so an outer scroll view doesn't take
    // over there.
    return ScrollResult::handled;
}

}  // namespace

View ScrollView(ScrollAxes axes, View content, bool showsIndicators) {
    return View(detail::makeDesc<ScrollDesc>(std::move(content), axes, showsIndicators));
}

View withScrollTargetLayout(View content) { return View(detail::makeDesc<ScrollTargetLayoutDesc>(std::move(content))); }

View ScrollViewReader(std::function<View(const ScrollViewProxy&)> content) {
    return View(detail::makeDesc<ScrollReaderDesc>(std::move(content)));
}

View withScrollGeometryObserver(View content, std::function<bool(const ScrollGeometry&, const ScrollGeometry&)> changed,
                                std::function<void(const ScrollGeometry&, const ScrollGeometry&)> action) {
    return View(detail::makeDesc<ScrollGeometryObserverDesc>(std::move(content), std::move(changed), std::move(action)));
}

// Only leaves a request and invalidates; the movement happens in the next layout. Nothing happens
// once the reader is gone or unmounted.
void ScrollViewProxy::scrollTo(const ViewId& id, std::optional<UnitPoint> anchor) const {
    auto reader = reader_.lock();
    if (!reader || !reader->isMounted) return;
    // Every scroll view between the reader and the view moves; the
    // innermost one that holds it is enough in practice, and nested ones
    // find it through their own content.
    std::vector<NodePtr> scrolls;
    std::vector<NodePtr> stack{reader};
    while (!stack.empty()) {
        auto n = stack.back();
        stack.pop_back();
        if (asScroll(*n)) scrolls.push_back(n);
        for (auto& c : n->children) stack.push_back(c);
    }
    for (auto& s : scrolls) {
        // Replaces an unfinished request and starts its attempts afresh. Scroll views that don't
        // hold the id discard theirs in resolveTarget.
        s->dataAs<ScrollData>().target = PendingTarget{id, anchor};
        s->invalidate();
    }
}

// Moves each scroll view around the node by the least amount that shows it and tells whether any
// moved. Frames stay as they are until the next layout, so the expected shift is tracked in rect.
bool scrollToReveal(const Node& node) {
    // From the innermost scroll view out; an outer one sees the frame where
    // the inner ones have moved it.
    Rect rect = node.frame;
    bool moved = false;
    for (auto p = node.parent.lock(); p; p = p->parent.lock()) {
        const auto* s = asScroll(*p);
        if (!s || !p->data) continue;
        auto& d = p->dataAs<ScrollData>();
        const Rect& b = p->frame;
        const Point before = d.offset;
        for (Axis a : {Axis::horizontal, Axis::vertical}) {
            if (!s->axes().contains(a)) continue;
            const bool fromRight = a == Axis::horizontal && scrollsFromTheRight(*p);
            const double cur = offsetAlong(d.offset, a);
            // Content coordinates: the frame's place plus the offset.
            const double pos = (fromRight ? b.maxX() - rect.maxX() : offsetAlong(rect.origin, a) - offsetAlong(b.origin, a)) + cur;
            const double len = offsetAlong(rect.size, a), view = offsetAlong(b.size, a);
            double v = cur;
            if (pos < cur) {
                v = pos;
            } else if (pos + len > cur + view) {
                v = std::min(pos, pos + len - view);
            }
            // A frame already in view keeps the offset, apart from pulling an overshoot back into
            // the range.
            setAlong(d.offset, a, scrollRange(d, a).clamp(v));
        }
        if (d.offset == before) continue;
        const double dx = d.offset.x - before.x, dy = d.offset.y - before.y;
        // An offset that grows from 0 to 200 moves the content up or left by 200, but to the right
        // when it counts from the right edge.
        rect.origin.x += scrollsFromTheRight(*p) ? dx : -dx;
        rect.origin.y -= dy;
        p->invalidate();
        moved = true;
    }
    return moved;
}

// No value means that no scroll view encloses the node; one without data yet yields empty geometry
// instead.
std::optional<ScrollGeometry> enclosingScrollGeometry(const Node& node) {
    const Node* s = enclosingScroll(node);
    if (!s) return std::nullopt;
    return geometryOf(*s);
}

std::optional<Rect> enclosingScrollFrame(const Node& node) {
    const Node* s = enclosingScroll(node);
    if (!s) return std::nullopt;
    return s->frame;
}

// The larger delta picks the axis by which a scroll view is chosen, and a tie counts as vertical.
// The result is false when an embedded view claimed the event for an enclosing scroll view but
// none took it.
bool dispatchScroll(const NodePtr& root, Point location, const ScrollEvent& event) {
    Axis axis = std::abs(event.deltaX) > std::abs(event.deltaY) ? Axis::horizontal : Axis::vertical;
    return scrollAt(root, location, event, axis) == ScrollResult::handled;
}

}  // namespace nvk::ui
