/*
 * Implements the views that read or reshape layout geometry: the geometry reader, named coordinate
 * spaces, safe area changes, fixed positions and aspect ratios. The functions at the end wrap
 * content in descriptions, whose methods build child nodes, measure them and place them. A
 * geometry reader runs in a loop: layout records its frame, a queued action invalidates the node,
 * and the next update builds content from that frame. The safe area travels in the layout pass, so
 * code that narrows it for a child must restore it afterwards.
 */
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/EnvironmentKeys.h"

#include <algorithm>

#include "Internal.h"
#include "nvk/ui/DescSupport.h"
#include "nvk/ui/GraphCore.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"

namespace nvk::ui {

namespace {

// Adds a name and no layout code of its own. coordinateSpaceOrigin recognises this type while
// walking up the tree and takes the node's frame origin.
class CoordinateSpaceDesc final : public detail::TransparentDesc {
public:
    CoordinateSpaceDesc(View child, std::string name) : TransparentDesc(std::move(child)), name_(std::move(name)) {}
    bool sameParameters(const ViewDesc& o) const override {
        return static_cast<const CoordinateSpaceDesc&>(o).name_ == name_;
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// The geometry seen at the last recorded layout. The measured flag tells a node not yet laid out
// from one whose frame really is zero.
struct GeometryReaderData {
    bool measured = false;
    Rect frame;
    EdgeInsets insets;
};

class GeometryReaderDesc final : public ViewDesc {
public:
    explicit GeometryReaderDesc(std::function<View(const GeometryProxy&)> content) : content_(std::move(content)) {}
    const void* typeKey() const override {
        // The address serves as the type's identity, so the value carries no meaning and each
        // description class needs a static of its own.
        static const char key = 0;
        return &key;
    }
    void mounted(Node& node, UpdatePass& pass) const override {
        pass.core().registerLayoutObserver(node.shared_from_this());
    }
    void update(Node& node, UpdatePass& pass, const UpdateReason&) const override {
        // Until the first layout there is no geometry to build from.
        auto& data = node.dataAs<GeometryReaderData>();
        std::vector<ChildEntry> entries;
        // An unmeasured node reconciles with an empty list and so has no children in its first
        // layout.
        if (data.measured) entries.push_back(ChildEntry{content_(geometryProxy(node)).desc(), node.env, std::nullopt});
        pass.reconcile(node, std::move(entries));
    }
    // The size comes from the proposal alone. If it followed the content, which is itself built
    // from the size, each rebuild could change the geometry again.
    Size sizeThatFits(Node&, ProposedViewSize p, LayoutPass&) const override { return p.replacingUnspecifiedDimensions(); }
    // Every child is offered the full size and placed at the top left corner, so several children
    // overlap instead of stacking.
    void placeChildren(Node& node, Rect b, ProposedViewSize, LayoutPass& pass) const override {
        for (auto& n : LayoutPass::flatten(node)) {
            Size s = pass.measure(*n, ProposedViewSize(b.size));
            pass.place(*n, Rect(b.origin, s), ProposedViewSize(b.size));
        }
    }
    bool observesGeometryFirst() const override { return true; }
    // Compares the new geometry with the recorded one and asks for a rebuild when they differ. The
    // early return ends the loop: a rebuild that leaves frame and insets alone queues nothing
    // more.
    void layoutFinished(Node& node, std::vector<std::function<void()>>& actions) const override {
        auto& data = node.dataAs<GeometryReaderData>();
        if (data.measured && data.frame == node.frame && data.insets == node.safeAreaInsets) return;
        data.measured = true;
        data.frame = node.frame;
        data.insets = node.safeAreaInsets;
        if (auto g = node.graph.lock()) g->geometryPending = true;
        // Queued for the caller to run instead of invalidating here. The weak pointer lets a node
        // removed in the meantime be skipped.
        actions.push_back([weak = node.weak_from_this()] {
            if (auto n = weak.lock()) n->invalidate();
        });
    }

private:
    std::function<View(const GeometryProxy&)> content_;
};

// Stretches the placed frame to the full area on the chosen edges, where it already touches the
// safe area's border. Just the placement is overridden here, so the stretch does not enter into
// this class's measuring.
class IgnoreSafeAreaDesc final : public detail::PassThroughDesc {
public:
    IgnoreSafeAreaDesc(View child, SafeAreaRegions regions, EdgeSet edges)
        : PassThroughDesc(std::move(child)), regions_(regions), edges_(edges) {}
    bool sameParameters(const ViewDesc& o) const override {
        auto& other = static_cast<const IgnoreSafeAreaDesc&>(o);
        return other.regions_ == regions_ && other.edges_.bits == edges_.bits;
    }
    void placeChildren(Node& node, Rect b, ProposedViewSize p, LayoutPass& pass) const override {
        // The regions are bit flags. Without the container bit the frame is left as it was placed.
        if ((static_cast<unsigned>(regions_) & static_cast<unsigned>(SafeAreaRegions::container)) == 0)
            return PassThroughDesc::placeChildren(node, b, p, pass);
        const auto area = pass.safeArea();
        // Absorbs rounding in the layout sums, so an edge a tiny fraction inside the safe border
        // still counts as touching it.
        constexpr double eps = 1e-6;
        double x0 = b.minX(), y0 = b.minY(), x1 = b.maxX(), y1 = b.maxY();
        const Rect& s = area.safe;
        // The frame is placed already: leading is its right, right to left.
        const bool rightToLeft = node.env.get<LayoutDirectionKey>() == LayoutDirection::rightToLeft;
        const bool left = edges_.contains(rightToLeft ? Edge::trailing : Edge::leading);
        const bool right = edges_.contains(rightToLeft ? Edge::leading : Edge::trailing);
        // With a safe top of 40 and a full top of 0, a frame starting at 40 grows up to 0, while
        // one starting at 60 stays. The min keeps a frame that already begins at -10 from being
        // pulled back to 0.
        if (edges_.contains(Edge::top) && y0 <= s.minY() + eps) y0 = std::min(y0, area.full.minY());
        if (left && x0 <= s.minX() + eps) x0 = std::min(x0, area.full.minX());
        if (edges_.contains(Edge::bottom) && y1 >= s.maxY() - eps) y1 = std::max(y1, area.full.maxY());
        if (right && x1 >= s.maxX() - eps) x1 = std::max(x1, area.full.maxX());
        // The safe area stays where it is: the content learns how far it
        // reaches into the unsafe area from its insets.
        Rect e(x0, y0, x1 - x0, y1 - y0);
        node.frame = e;
        // It now reaches into the unsafe area as far as its content does.
        node.safeAreaInsets = EdgeInsets{std::clamp(s.minY() - e.minY(), 0.0, e.height()), std::clamp(s.minX() - e.minX(), 0.0, e.width()),
                                         std::clamp(e.maxY() - s.maxY(), 0.0, e.height()), std::clamp(e.maxX() - s.maxX(), 0.0, e.width())};
        placeNodes(LayoutPass::flatten(node), e, ProposedViewSize(e.size), pass);
    }

private:
    SafeAreaRegions regions_;
    EdgeSet edges_;
};

// Rectangles that do not overlap give a zero size, not a negative one: spans 0 to 100 and 150 to
// 200 yield a start of 150 and a width of 0.
Rect intersectSafe(const Rect& safe, const Rect& r) {
    double x0 = std::max(safe.minX(), r.minX()), y0 = std::max(safe.minY(), r.minY());
    double x1 = std::min(safe.maxX(), r.maxX()), y1 = std::min(safe.maxY(), r.maxY());
    return Rect(x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0));
}

// An unspecified dimension stays unspecified, and a specified one stops at zero: 10 less 16 gives
// 0.
std::optional<double> shrink(std::optional<double> v, double by) {
    if (!v) return v;
    return std::max(0.0, *v - by);
}

// Pads the content and also moves the safe area in to the padded rectangle, so content inside can
// still reach out through the padding by ignoring the safe area.
class SafeAreaPaddingDesc final : public detail::SingleChildDesc {
public:
    SafeAreaPaddingDesc(View child, EdgeInsets insets) : SingleChildDesc(std::move(child)), insets_(insets) {}
    bool sameParameters(const ViewDesc& o) const override {
        return static_cast<const SafeAreaPaddingDesc&>(o).insets_ == insets_;
    }
    // Shared by measuring and placing, so the child is offered the same reduced space both times.
    ProposedViewSize inner(ProposedViewSize p) const {
        return {shrink(p.width, insets_.horizontal()), shrink(p.height, insets_.vertical())};
    }
    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass& pass) const override {
        Size s = measureNodes(LayoutPass::flatten(node), inner(p), pass);
        return {s.width + insets_.horizontal(), s.height + insets_.vertical()};
    }
    void placeChildren(Node& node, Rect b, ProposedViewSize p, LayoutPass& pass) const override {
        Rect r(b.minX() + insets_.leading, b.minY() + insets_.top, std::max(0.0, b.width() - insets_.horizontal()),
               std::max(0.0, b.height() - insets_.vertical()));
        const auto area = pass.safeArea();
        // With a safe span of 0 to 100 and padding of 10, the child sees 10 to 90. Its edge at 10
        // then lies on the safe border, which is what IgnoreSafeAreaDesc tests before stretching
        // to the full area.
        pass.setSafeArea({intersectSafe(area.safe, r), area.full});
        placeNodes(LayoutPass::flatten(node), r, inner(p), pass);
        // Nodes placed later in this pass must see the outer safe area again.
        pass.setSafeArea(area);
    }

private:
    EdgeInsets insets_;
};

// Puts an inset bar along one edge and gives the content the remaining space, with the safe area
// cut down to match.
class SafeAreaInsetDesc final : public ViewDesc {
public:
    SafeAreaInsetDesc(View content, Edge edge, View inset, Alignment alignment, std::optional<double> spacing)
        : content_(std::move(content)), inset_(std::move(inset)), edge_(edge), alignment_(alignment), spacing_(spacing) {}
    const void* typeKey() const override {
        static const char key = 0;
        return &key;
    }
    void update(Node& node, UpdatePass& pass, const UpdateReason&) const override {
        std::vector<ChildEntry> entries;
        // The order is fixed: the layout methods below read the content as child 0 and the inset
        // as child 1.
        entries.push_back(ChildEntry{content_.desc(), node.env, std::nullopt});
        entries.push_back(ChildEntry{inset_.desc(), node.env, std::nullopt});
        pass.reconcile(node, std::move(entries));
    }
    bool vertical() const { return edge_ == Edge::top || edge_ == Edge::bottom; }
    struct Parts {
        Size inset;
        double spacing;
        ProposedViewSize main;
    };
    // Measures the bar first, with its thickness left unspecified, and offers the content what
    // remains. For a height of 600, a bar of 50 and spacing of 8, the content is offered 542. An
    // inset without nodes takes no spacing and leaves the proposal whole.
    Parts parts(Node& node, ProposedViewSize p, LayoutPass& pass) const {
        auto insetNodes = detail::flattenOne(node.children.at(1));
        Parts r{{}, 0, p};
        if (insetNodes.empty()) return r;
        r.spacing = spacing_.value_or(kDefaultSpacing);
        if (vertical()) {
            r.inset = measureNodes(insetNodes, {p.width, std::nullopt}, pass);
            r.main = {p.width, shrink(p.height, r.inset.height + r.spacing)};
        } else {
            r.inset = measureNodes(insetNodes, {std::nullopt, p.height}, pass);
            r.main = {shrink(p.width, r.inset.width + r.spacing), p.height};
        }
        return r;
    }
    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass& pass) const override {
        Parts r = parts(node, p, pass);
        Size m = measureNodes(detail::flattenOne(node.children.at(0)), r.main, pass);
        // Thicknesses add up along the stacking axis, while the larger of the two counts across
        // it.
        if (vertical()) return {std::max(m.width, r.inset.width), m.height + r.inset.height + r.spacing};
        return {m.width + r.inset.width + r.spacing, std::max(m.height, r.inset.height)};
    }
    void placeChildren(Node& node, Rect b, ProposedViewSize p, LayoutPass& pass) const override {
        // Measured again from the actual bounds, which may differ from the proposal, so bar and
        // content divide the space really given.
        Parts r = parts(node, ProposedViewSize(b.size), pass);
        (void)p;
        double used = (vertical() ? r.inset.height : r.inset.width) + r.spacing;
        Rect main = b, bar;
        // The fraction shares out the free space across the bar: a bar 100 wide in 300 at fraction
        // 0.5 starts 100 in. Top and bottom use the horizontal one, leading and trailing the
        // vertical one.
        double hx = alignment_.horizontal.id->fraction, vy = alignment_.vertical.id->fraction;
        switch (edge_) {
        case Edge::top:
            main = Rect(b.minX(), b.minY() + used, b.width(), std::max(0.0, b.height() - used));
            bar = Rect(b.minX() + (b.width() - r.inset.width) * hx, b.minY(), r.inset.width, r.inset.height);
            break;
        case Edge::bottom:
            main = Rect(b.minX(), b.minY(), b.width(), std::max(0.0, b.height() - used));
            bar = Rect(b.minX() + (b.width() - r.inset.width) * hx, b.maxY() - r.inset.height, r.inset.width, r.inset.height);
            break;
        case Edge::leading:
            main = Rect(b.minX() + used, b.minY(), std::max(0.0, b.width() - used), b.height());
            bar = Rect(b.minX(), b.minY() + (b.height() - r.inset.height) * vy, r.inset.width, r.inset.height);
            break;
        case Edge::trailing:
            main = Rect(b.minX(), b.minY(), std::max(0.0, b.width() - used), b.height());
            bar = Rect(b.maxX() - r.inset.width, b.minY() + (b.height() - r.inset.height) * vy, r.inset.width, r.inset.height);
            break;
        }
        const auto area = pass.safeArea();
        pass.setSafeArea({intersectSafe(area.safe, main), area.full});
        placeNodes(detail::flattenOne(node.children.at(0)), main, ProposedViewSize(main.size), pass);
        // Restored before the bar is placed: the bar lies outside the narrowed area and has to be
        // laid out against the surrounding one.
        pass.setSafeArea(area);
        placeNodes(detail::flattenOne(node.children.at(1)), bar, ProposedViewSize(bar.size), pass);
    }

private:
    View content_;
    View inset_;
    Edge edge_;
    Alignment alignment_;
    std::optional<double> spacing_;
};

// Fills the proposed space and centres the child on a point measured from the top left of its
// bounds. With bounds at the origin, a 20 by 10 child centred at (50, 40) starts at (40, 35).
class PositionDesc final : public detail::SingleChildDesc {
public:
    PositionDesc(View child, Point center) : SingleChildDesc(std::move(child)), center_(center) {}
    bool sameParameters(const ViewDesc& o) const override { return static_cast<const PositionDesc&>(o).center_ == center_; }
    Size sizeThatFits(Node&, ProposedViewSize p, LayoutPass&) const override { return p.replacingUnspecifiedDimensions(); }
    void placeChildren(Node& node, Rect b, ProposedViewSize p, LayoutPass& pass) const override {
        const auto& nodes = LayoutPass::flatten(node);
        Size s = measureNodes(nodes, p, pass);
        placeNodes(nodes, Rect(b.minX() + center_.x - s.width / 2, b.minY() + center_.y - s.height / 2, s.width, s.height),
                   p, pass);
    }

private:
    Point center_;
};

// Proposes a size of the wanted proportions to the child, then takes on whatever size the child
// answers with.
class AspectRatioDesc final : public detail::SingleChildDesc {
public:
    AspectRatioDesc(View child, std::optional<double> ratio, ContentMode mode)
        : SingleChildDesc(std::move(child)), ratio_(ratio), mode_(mode) {}
    bool sameParameters(const ViewDesc& o) const override {
        auto& other = static_cast<const AspectRatioDesc&>(o);
        return other.ratio_ == ratio_ && other.mode_ == mode_;
    }
    // The ratio is width over height. If none above zero is given, the child's ideal size supplies
    // it, and an ideal size with an empty side falls back to 1.
    ProposedViewSize childProposal(const std::vector<NodePtr>& nodes, ProposedViewSize p, LayoutPass& pass) const {
        double r = 1;
        if (ratio_ && *ratio_ > 0) {
            r = *ratio_;
        } else {
            Size ideal = measureNodes(nodes, ProposedViewSize::unspecified(), pass);
            if (ideal.width > 0 && ideal.height > 0) r = ideal.width / ideal.height;
        }
        double w, h;
        if (p.width && p.height) {
            w = *p.width;
            h = *p.height;
            // Fit shortens the side that is too long, fill lengthens the other. At ratio 1.5, a
            // 300 by 100 proposal is too wide: fit gives 150 by 100, fill 300 by 200. A height of
            // zero counts as wider, which also avoids dividing by it.
            bool wider = h <= 0 || w / h > r;
            if ((mode_ == ContentMode::fit) == wider)
                w = h * r;
            else
                h = w / r;
        } else if (p.width) {
            w = *p.width;
            h = w / r;
        } else if (p.height) {
            h = *p.height;
            w = h * r;
        } else {
            // With neither side proposed, the ideal width leads and the height follows from the
            // ratio.
            w = measureNodes(nodes, ProposedViewSize::unspecified(), pass).width;
            h = w / r;
        }
        return {w, h};
    }
    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass& pass) const override {
        const auto& nodes = LayoutPass::flatten(node);
        return measureNodes(nodes, childProposal(nodes, p, pass), pass);
    }
    void placeChildren(Node& node, Rect b, ProposedViewSize p, LayoutPass& pass) const override {
        const auto& nodes = LayoutPass::flatten(node);
        auto cp = childProposal(nodes, p, pass);
        Size s = measureNodes(nodes, cp, pass);
        // Centred in the bounds, so a child larger than them, as fill can produce, overhangs
        // equally on opposite sides.
        placeNodes(nodes, Rect(b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height), cp, pass);
    }

private:
    std::optional<double> ratio_;
    ContentMode mode_;
};

}  // namespace

// Holds the node weakly: frame can look up enclosing spaces through it without keeping a removed
// node alive.
GeometryProxy geometryProxy(const Node& node) {
    return GeometryProxy{node.frame.size, node.frame, node.safeAreaInsets, node.weak_from_this()};
}

// Returns the origin in global coordinates. The scroll view search starts at the parent, so a
// scroll container is not its own answer, while the named search starts at the node itself; in
// both the nearest match wins. A space that is not found acts as the global one.
Point detail::coordinateSpaceOrigin(const Node& node, const CoordinateSpace& space) {
    switch (space.kind) {
    case CoordinateSpace::Kind::global: return {};
    case CoordinateSpace::Kind::local: return node.frame.origin;
    case CoordinateSpace::Kind::scrollView:
        for (auto n = node.parent.lock(); n; n = n->parent.lock())
            if (n->desc->isScrollContainer()) return n->frame.origin;
        return {};
    case CoordinateSpace::Kind::named:
        for (const Node* n = &node; n;) {
            if (auto* d = dynamic_cast<const CoordinateSpaceDesc*>(n->desc.get()); d && d->name() == space.name)
                return n->frame.origin;
            auto parent = n->parent.lock();
            n = parent.get();
        }
        return {};
    }
    return {};
}

// Global and local need no node and work after it is gone; the other spaces then fall back to the
// global frame. A frame at (120, 80) in a space starting at (100, 50) is reported at (20, 30).
Rect GeometryProxy::frame(const CoordinateSpace& space) const {
    if (space.kind == CoordinateSpace::Kind::global) return globalFrame;
    if (space.kind == CoordinateSpace::Kind::local) return Rect(Point{}, globalFrame.size);
    auto n = node.lock();
    if (!n) return globalFrame;
    return Rect(globalFrame.origin - detail::coordinateSpaceOrigin(*n, space), globalFrame.size);
}

View GeometryReader(std::function<View(const GeometryProxy&)> content) {
    return View(detail::makeDesc<GeometryReaderDesc>(std::move(content)));
}
View withCoordinateSpace(View content, std::string name) {
    return View(detail::makeDesc<CoordinateSpaceDesc>(std::move(content), std::move(name)));
}
View ignoringSafeArea(View content, SafeAreaRegions regions, EdgeSet edges) {
    return View(detail::makeDesc<IgnoreSafeAreaDesc>(std::move(content), regions, edges));
}
View safeAreaPadded(View content, EdgeInsets insets) {
    return View(detail::makeDesc<SafeAreaPaddingDesc>(std::move(content), insets));
}
// An absent spacing becomes kDefaultSpacing during layout, whereas an explicit 0 is kept and puts
// the content right against the bar.
View withSafeAreaInset(View content, Edge edge, View inset, Alignment alignment, std::optional<double> spacing) {
    return View(detail::makeDesc<SafeAreaInsetDesc>(std::move(content), edge, std::move(inset), alignment, spacing));
}
View positioned(View content, Point center) { return View(detail::makeDesc<PositionDesc>(std::move(content), center)); }
View withAspectRatio(View content, std::optional<double> ratio, ContentMode mode) {
    return View(detail::makeDesc<AspectRatioDesc>(std::move(content), ratio, mode));
}

}  // namespace nvk::ui
