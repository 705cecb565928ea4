/*
 * Implements the view modifiers, each as a description that wraps its content and changes one
 * aspect of it: layout, alignment, drawing, hit testing, accessibility or environment. In layout a
 * parent's proposal is turned into one for the child, the child is measured, and placement derives
 * the same child proposal again so that both steps agree on the size. The drawing modifiers leave
 * layout to their base class and put commands around those of their children. Opacity and
 * transform also keep animated values on the node: `update` hands over the old and new parameters,
 * `advanceAnimation` steps them, and rendering reads the values in flight. The functions at the
 * end wrap a view in the matching description.
 */
#include "nvk/ui/Modifiers.h"

#include <algorithm>

#include "nvk/ui/DescSupport.h"
#include "AnimatedParameters.h"
#include "Internal.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Layout.h"

namespace nvk::ui {

using detail::PassThroughDesc;
using detail::SingleChildDesc;
using detail::TransparentDesc;

namespace {

// An unspecified dimension stays unspecified, and the result does not go below zero: 10 less 16
// gives 0.
std::optional<double> inset(std::optional<double> v, double amount) {
    if (!v) return v;
    return std::max(0.0, *v - amount);
}

// Places `nodes` of `size` in `bounds` so that their alignment guides meet
// the bounds' guides.
void placeAligned(Node& parent, const std::vector<NodePtr>& nodes, Rect bounds, Size size, ProposedViewSize childProposal,
                  Alignment alignment, LayoutPass& pass) {
    (void)parent;
    // `gx` and `gy` are the guides' distances from the content's own top left corner, first taken
    // as the plain fraction of its size.
    double gx = alignment.horizontal.id->fraction * size.width;
    double gy = alignment.vertical.id->fraction * size.height;
    // Only a single node can move the guide with an explicit value. Several nodes are placed as
    // one group of `size`, which uses the fraction.
    if (nodes.size() == 1) {
        if (auto v = pass.explicitAlignment(*nodes.front(), *alignment.horizontal.id, size)) gx = *v;
        if (auto v = pass.explicitAlignment(*nodes.front(), *alignment.vertical.id, size)) gy = *v;
    }
    // Puts the content's guide on the bounds' guide. With a fraction of 0.5, content 40 wide in
    // bounds from 0 to 100 starts at 50 - 20 = 30; with an explicit guide at 10 it starts at 50 -
    // 10 = 40.
    double x = bounds.minX() + alignment.horizontal.id->fraction * bounds.width() - gx;
    double y = bounds.minY() + alignment.vertical.id->fraction * bounds.height() - gy;
    placeNodes(nodes, Rect(x, y, size.width, size.height), childProposal, pass);
}

// MARK: Padding

class PaddingDesc final : public SingleChildDesc {
public:
    PaddingDesc(View child, EdgeInsets insets) : SingleChildDesc(std::move(child)), insets_(insets) {}
    // The cast does not check the type, so `o` must be a description of this same class. The other
    // comparisons in this file need the same.
    bool sameParameters(const ViewDesc& o) const override { return static_cast<const PaddingDesc&>(o).insets_ == insets_; }
    // Used for both measuring and placing, so the child is placed with the proposal it was
    // measured with.
    ProposedViewSize inner(ProposedViewSize p) const {
        return {inset(p.width, insets_.horizontal()), inset(p.height, insets_.vertical())};
    }
    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass& pass) const override {
        Size s = measureNodes(LayoutPass::flatten(node), inner(p), pass);
        // The insets are added back in full even where the proposal was too small for them.
        // Offered 10 with 16 of horizontal insets, the child is proposed 0 and the result is at
        // least 16 wide for a child of zero width.
        return {s.width + insets_.horizontal(), s.height + insets_.vertical()};
    }
    void placeChildren(Node& node, Rect b, ProposedViewSize p, LayoutPass& pass) const override {
        // Bounds smaller than the insets give an empty rectangle rather than one of negative size.
        Rect r(b.minX() + insets_.leading, b.minY() + insets_.top, std::max(0.0, b.width() - insets_.horizontal()),
               std::max(0.0, b.height() - insets_.vertical()));
        placeNodes(LayoutPass::flatten(node), r, inner(p), pass);
    }
    // Forwards the question only when the content is exactly one node, the same condition under
    // which `explicitAlignment` can return a value.
    bool answersAlignment(const Node& node, const AlignmentID& id) const override {
        const auto& nodes = LayoutPass::flatten(node);
        return nodes.size() == 1 && nodes.front()->desc->answersAlignment(*nodes.front(), id);
    }
    std::optional<double> explicitAlignment(Node& node, const AlignmentID& id, Size size,
                                            LayoutPass& pass) const override {
        const auto& nodes = LayoutPass::flatten(node);
        if (nodes.size() != 1) return std::nullopt;
        // `size` includes the padding, so it is taken off before asking the child, and the child's
        // answer is moved back into the padded box. A guide at 10 in the child with a leading
        // inset of 8 is at 18 here.
        Size innerSize{std::max(0.0, size.width - insets_.horizontal()), std::max(0.0, size.height - insets_.vertical())};
        auto v = pass.explicitAlignment(*nodes.front(), id, innerSize);
        if (!v) return v;
        return *v + (id.axis == Axis::horizontal ? insets_.leading : insets_.top);
    }

private:
    EdgeInsets insets_;
};

// MARK: Frames

class FixedFrameDesc final : public SingleChildDesc {
public:
    FixedFrameDesc(View child, FrameSize f) : SingleChildDesc(std::move(child)), f_(f) {}
    bool sameParameters(const ViewDesc& o) const override {
        auto& other = static_cast<const FixedFrameDesc&>(o).f_;
        return other.width == f_.width && other.height == f_.height && other.alignment == f_.alignment;
    }
    // A fixed dimension replaces the parent's proposal; the other one passes through unchanged.
    ProposedViewSize childProposal(ProposedViewSize p) const {
        return {f_.width ? f_.width : p.width, f_.height ? f_.height : p.height};
    }
    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass& pass) const override {
        // With both dimensions fixed the content cannot affect the size, so it is not measured
        // here.
        if (f_.width && f_.height) return {*f_.width, *f_.height};
        Size c = measureNodes(LayoutPass::flatten(node), childProposal(p), pass);
        return {f_.width.value_or(c.width), f_.height.value_or(c.height)};
    }
    void placeChildren(Node& node, Rect b, ProposedViewSize p, LayoutPass& pass) const override {
        const auto& nodes = LayoutPass::flatten(node);
        ProposedViewSize cp = childProposal(p);
        // The frame's size says nothing about the content's, so the content is measured again to
        // align it. It may be larger than the frame: 140 wide, centred in a frame of 100, it
        // starts at 50 - 70 = -20 and sticks out 20 on both sides.
        Size c = measureNodes(nodes, cp, pass);
        placeAligned(node, nodes, b, c, cp, f_.alignment, pass);
    }

private:
    FrameSize f_;
};

class FlexibleFrameDesc final : public SingleChildDesc {
public:
    FlexibleFrameDesc(View child, FlexibleFrame f) : SingleChildDesc(std::move(child)), f_(f) {}
    bool sameParameters(const ViewDesc& o) const override {
        auto& g = static_cast<const FlexibleFrameDesc&>(o).f_;
        return g.minWidth == f_.minWidth && g.idealWidth == f_.idealWidth && g.maxWidth == f_.maxWidth &&
               g.minHeight == f_.minHeight && g.idealHeight == f_.idealHeight && g.maxHeight == f_.maxHeight &&
               g.alignment == f_.alignment;
    }
    // What the child is offered: the proposal, else the ideal, held within the limits. With
    // neither it stays unspecified even if there are limits, so the child picks its own size. A
    // proposal of 50 with a minimum of 80 becomes 80.
    static std::optional<double> childDim(std::optional<double> p, std::optional<double> lo, std::optional<double> ideal,
                                          std::optional<double> hi) {
        std::optional<double> v = p ? p : ideal;
        if (v) {
            if (lo) v = std::max(*v, *lo);
            if (hi) v = std::min(*v, *hi);
        }
        return v;
    }
    // The frame's own size in one dimension. Given a limit, it follows the proposal rather than
    // the child, between a low and a high bound; a missing limit is filled in from the child's
    // size.
    static double resultDim(std::optional<double> p, std::optional<double> lo, std::optional<double> ideal,
                            std::optional<double> hi, double child) {
        // Without limits the frame takes the child's size, or the ideal when nothing is proposed.
        // Returning here also guarantees that `hi` is set below whenever `lo` is not.
        if (!lo && !hi) return (!p && ideal) ? *ideal : child;
        double base = p ? *p : (ideal ? *ideal : child);
        // With only a maximum of 200 and a child of 50, the bounds are 50 and 200, so a proposal
        // of 120 gives 120 and one of 300 gives 200. With only a minimum of 22 and a child of 16,
        // both bounds are 22, so the frame is 22 whatever is proposed.
        double low = lo ? *lo : std::min(child, *hi);
        // `std::clamp` requires that the low bound is not above the high one, so the high bound is
        // raised to it where needed.
        double high = hi ? std::max(*hi, low) : std::max(child, low);
        return std::clamp(base, low, high);
    }
    ProposedViewSize childProposal(ProposedViewSize p) const {
        return {childDim(p.width, f_.minWidth, f_.idealWidth, f_.maxWidth),
                childDim(p.height, f_.minHeight, f_.idealHeight, f_.maxHeight)};
    }
    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass& pass) const override {
        Size c = measureNodes(LayoutPass::flatten(node), childProposal(p), pass);
        return {resultDim(p.width, f_.minWidth, f_.idealWidth, f_.maxWidth, c.width),
                resultDim(p.height, f_.minHeight, f_.idealHeight, f_.maxHeight, c.height)};
    }
    void placeChildren(Node& node, Rect b, ProposedViewSize p, LayoutPass& pass) const override {
        const auto& nodes = LayoutPass::flatten(node);
        // The frame can be larger than its content once it has followed the proposal, so the
        // content is measured with its own proposal and then aligned in the bounds.
        ProposedViewSize cp = childProposal(p);
        Size c = measureNodes(nodes, cp, pass);
        placeAligned(node, nodes, b, c, cp, f_.alignment, pass);
    }

private:
    FlexibleFrame f_;
};

class FixedSizeDesc final : public SingleChildDesc {
public:
    FixedSizeDesc(View child, bool h, bool v) : SingleChildDesc(std::move(child)), h_(h), v_(v) {}
    bool sameParameters(const ViewDesc& o) const override {
        auto& other = static_cast<const FixedSizeDesc&>(o);
        return other.h_ == h_ && other.v_ == v_;
    }
    // Leaving a dimension unspecified lets the content take its ideal size there, whatever the
    // parent offered.
    ProposedViewSize childProposal(ProposedViewSize p) const {
        return {h_ ? std::nullopt : p.width, v_ ? std::nullopt : p.height};
    }
    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass& pass) const override {
        // Reports the content's size as it is, which can exceed the parent's proposal.
        return measureNodes(LayoutPass::flatten(node), childProposal(p), pass);
    }
    void placeChildren(Node& node, Rect b, ProposedViewSize p, LayoutPass& pass) const override {
        const auto& nodes = LayoutPass::flatten(node);
        ProposedViewSize cp = childProposal(p);
        Size c = measureNodes(nodes, cp, pass);
        // Matters when the parent's bounds differ from the measured size: the content then keeps
        // its size and is centred, overflowing evenly if it is too large.
        placeAligned(node, nodes, b, c, cp, Alignment::center, pass);
    }

private:
    bool h_, v_;
};

// MARK: Overlay and background

class OverlayDesc final : public ViewDesc {
public:
    // `behind` changes only the drawing order, so an overlay and a background share the same
    // layout.
    OverlayDesc(View content, View overlay, Alignment alignment, bool behind)
        : content_(std::move(content)), overlay_(std::move(overlay)), alignment_(alignment), behind_(behind) {}
    // The class is final, so the address of its type information stands for exactly this type.
    const void* typeKey() const override { return &typeid(*this); }
    bool equalTo(const ViewDesc& o) const override {
        auto& other = static_cast<const OverlayDesc&>(o);
        return other.behind_ == behind_ && other.alignment_ == alignment_ &&
               detail::sameDesc(content_.desc(), other.content_.desc()) &&
               detail::sameDesc(overlay_.desc(), other.overlay_.desc());
    }
    // The content is always child 0 and the overlay child 1; layout, alignment, traits and drawing
    // order all index by this. Both inherit the node's environment unchanged.
    void update(Node& node, UpdatePass& pass, const UpdateReason&) const override {
        std::vector<ChildEntry> entries;
        entries.push_back(ChildEntry{content_.desc(), node.env, std::nullopt});
        entries.push_back(ChildEntry{overlay_.desc(), node.env, std::nullopt});
        pass.reconcile(node, std::move(entries));
    }
    // Only the content is measured, so the overlay has no influence on the size, however large it
    // is.
    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass& pass) const override {
        std::vector<NodePtr> storage;
        return measureNodes(LayoutPass::flattenChild(node.children.at(0), storage), p, pass);
    }
    void placeChildren(Node& node, Rect b, ProposedViewSize p, LayoutPass& pass) const override {
        std::vector<NodePtr> storage;
        placeNodes(LayoutPass::flattenChild(node.children.at(0), storage), b, p, pass);
        // The overlay is laid out as a z stack in the bounds given to the content, and is proposed
        // exactly their size. A flexible overlay, such as a background shape, thus fills the
        // content's frame instead of the space offered by the parent.
        ZStackLayout z(alignment_);
        auto layers = LayoutPass::flattenChild(node.children.at(1), storage);
        LayoutSubviews s;
        s.reserve(layers.size());
        for (auto& n : layers) s.emplace_back(n, pass, std::nullopt);
        // The stack is made for this one placement, so it starts with an empty cache and nothing
        // is kept for the next.
        std::any cache;
        z.placeSubviews(b, ProposedViewSize(b.size), s, cache);
    }
    // Guides come from the content alone; one set inside the overlay is not seen by the parent.
    bool answersAlignment(const Node& node, const AlignmentID& id) const override {
        std::vector<NodePtr> storage;
        auto nodes = LayoutPass::flattenChild(node.children.at(0), storage);
        return nodes.size() == 1 && nodes.front()->desc->answersAlignment(*nodes.front(), id);
    }
    std::optional<double> explicitAlignment(Node& node, const AlignmentID& id, Size size,
                                            LayoutPass& pass) const override {
        std::vector<NodePtr> storage;
        auto nodes = LayoutPass::flattenChild(node.children.at(0), storage);
        if (nodes.size() != 1) return std::nullopt;
        return pass.explicitAlignment(*nodes.front(), id, size);
    }
    // For a background the overlay is drawn first, through a swapped copy in `storage`, which must
    // live as long as the returned reference. The node's own child order is left alone because the
    // other methods depend on it.
    const std::vector<NodePtr>& drawOrder(const Node& node, std::vector<NodePtr>& storage) const override {
        if (!behind_ || node.children.size() != 2) return node.children;
        storage = {node.children[1], node.children[0]};
        return storage;
    }
    // The traits are the content's.
    double layoutPriority(const Node& node) const override {
        std::vector<NodePtr> storage;
        auto nodes = LayoutPass::flattenChild(node.children.at(0), storage);
        // Content that flattens to no node or to several has no single priority, so the result
        // falls back to 0.
        return nodes.size() == 1 ? nodes.front()->desc->layoutPriority(*nodes.front()) : 0;
    }
    const void* layoutValue(const Node& node, const void* key) const override {
        std::vector<NodePtr> storage;
        auto nodes = LayoutPass::flattenChild(node.children.at(0), storage);
        return nodes.size() == 1 ? nodes.front()->desc->layoutValue(*nodes.front(), key) : nullptr;
    }

private:
    View content_;
    View overlay_;
    Alignment alignment_;
    bool behind_;
};

class PriorityDesc final : public PassThroughDesc {
public:
    PriorityDesc(View child, double priority) : PassThroughDesc(std::move(child)), priority_(priority) {}
    bool sameParameters(const ViewDesc& o) const override {
        return static_cast<const PriorityDesc&>(o).priority_ == priority_;
    }
    // Replaces the priority of the content instead of combining with it, so with nested priorities
    // the outermost one counts.
    double layoutPriority(const Node&) const override { return priority_; }

private:
    double priority_;
};

class AlignmentGuideDesc final : public PassThroughDesc {
public:
    // Keeps the address of `id`, not a copy, so the alignment must outlive the description.
    AlignmentGuideDesc(View child, const AlignmentID& id, std::function<double(const ViewDimensions&)> value)
        : PassThroughDesc(std::move(child)), id_(&id), value_(std::move(value)) {}
    std::optional<double> explicitAlignment(Node& node, const AlignmentID& id, Size size,
                                            LayoutPass& pass) const override {
        // Guides are matched by address: two equal but separate `AlignmentID` objects are
        // different guides here. For other guides the content is asked as if this modifier were
        // not there.
        if (&id == id_) return value_(ViewDimensions(size, nullptr, &pass));
        return PassThroughDesc::explicitAlignment(node, id, size, pass);
    }
    bool answersAlignment(const Node& node, const AlignmentID& id) const override {
        return &id == id_ || PassThroughDesc::answersAlignment(node, id);
    }

private:
    const AlignmentID* id_;
    std::function<double(const ViewDimensions&)> value_;
};

// MARK: Drawing

class OpacityDesc final : public TransparentDesc {
public:
    OpacityDesc(View child, double opacity) : TransparentDesc(std::move(child)), opacity_(opacity) {}
    bool sameParameters(const ViewDesc& o) const override {
        return static_cast<const OpacityDesc&>(o).opacity_ == opacity_;
    }
    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override {
        std::vector<double> previous;
        if (reason.oldDesc) previous = {static_cast<const OpacityDesc&>(*reason.oldDesc).opacity_};
        // Runs with the old value as the starting point, or with none when the node has no earlier
        // description.
        detail::animateParameters(node, pass, reason.oldDesc ? &previous : nullptr, {opacity_});
        TransparentDesc::update(node, pass, reason);
    }
    bool advanceAnimation(Node& node, double now, std::uint64_t stamp) const override {
        return detail::advanceParameters(node, now, stamp);
    }
    void render(const Node& node, RenderContext& ctx) const override {
        double opacity = opacity_;
        // `opacity` starts as the description's value and is passed by address, so that a value in
        // flight can replace it.
        detail::presentParameters(node, &opacity, 1);
        // At 0 the children are not drawn at all, and at 1 they are drawn directly. Only values
        // between need a layer, which makes overlapping children fade as one picture instead of
        // showing through each other.
        if (opacity <= 0) return;
        if (opacity >= 1) return ctx.renderChildren(node);
        ctx.list().add(draw::BeginLayer{opacity, BlendMode::normal});
        ctx.renderChildren(node);
        ctx.list().add(draw::EndLayer{});
    }
    // Uses the target value, not the one in flight: a view fading to 0 stops taking hits as soon
    // as the update sets it, while it is still being drawn.
    bool isHitTestable(const Node&) const override { return opacity_ > 0; }
    // What cannot be seen is not read either.
    void applyAccessibility(const Node&, std::vector<AccessibilityElement>& elements) const override {
        // Also goes by the target value, so a view fading out is hidden from accessibility from
        // the start of the fade.
        if (opacity_ <= 0)
            for (auto& e : elements) e.isHidden = true;
    }

private:
    double opacity_;
};

// Scale about an anchor, then an offset in points plus one in units of
// the view's own size (the move transitions).
class TransformDesc final : public TransparentDesc {
public:
    TransformDesc(View child, double sx, double sy, UnitPoint anchor, Point offset, Size relative = {})
        : TransparentDesc(std::move(child)), sx_(sx), sy_(sy), anchor_(anchor), offset_(offset), relative_(relative) {}
    bool sameParameters(const ViewDesc& o) const override {
        auto& other = static_cast<const TransformDesc&>(o);
        return other.sx_ == sx_ && other.sy_ == sy_ && other.anchor_ == anchor_ && other.offset_ == offset_ &&
               other.relative_ == relative_;
    }
    // The order must match the array in `transform`, which is filled from these values by index.
    // The anchor is not among them, so a changed anchor takes effect at once instead of being
    // animated.
    std::vector<double> parameters() const {
        return {sx_, sy_, offset_.x, offset_.y, relative_.width, relative_.height};
    }
    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override {
        std::vector<double> previous;
        if (reason.oldDesc) previous = static_cast<const TransformDesc&>(*reason.oldDesc).parameters();
        detail::animateParameters(node, pass, reason.oldDesc ? &previous : nullptr, parameters());
        TransparentDesc::update(node, pass, reason);
    }
    bool advanceAnimation(Node& node, double now, std::uint64_t stamp) const override {
        return detail::advanceParameters(node, now, stamp);
    }
    Affine transform(const Node& node) const {
        double p[6] = {sx_, sy_, offset_.x, offset_.y, relative_.width, relative_.height};
        detail::presentParameters(node, p, 6);
        const Rect& f = node.frame;
        // Turns the unit anchor into a point in the frame's coordinates: an anchor of 0.5 on a
        // frame from x = 20 with a width of 100 is at 70.
        Point a{f.minX() + anchor_.x * f.width(), f.minY() + anchor_.y * f.height()};
        // The relative offset is multiplied by the frame's current size, so a relative width of 1
        // moves a view 200 wide by 200 points, and follows along if the size changes during an
        // animation.
        return Affine::translation(p[2] + p[4] * f.width(), p[3] + p[5] * f.height()).concat(Affine::scale(p[0], p[1], a));
    }
    void render(const Node& node, RenderContext& ctx) const override {
        Affine t = transform(node);
        // Without a visible change the children are drawn directly, with no saved state around
        // them.
        if (t.isIdentity()) return ctx.renderChildren(node);
        ctx.list().add(draw::Save{});
        ctx.list().add(draw::Concat{t});
        ctx.renderChildren(node);
        ctx.list().add(draw::Restore{});
    }
    // Uses the same matrix as `render`, values in flight included, so callers see the view where
    // it is drawn.
    std::optional<Affine> visualTransform(const Node& node) const override {
        Affine t = transform(node);
        if (t.isIdentity()) return std::nullopt;
        return t;
    }

private:
    double sx_, sy_;
    UnitPoint anchor_;
    Point offset_;
    Size relative_;
};

class LayerDesc final : public TransparentDesc {
public:
    LayerDesc(View child, BlendMode blend) : TransparentDesc(std::move(child)), blend_(blend) {}
    bool sameParameters(const ViewDesc& o) const override { return static_cast<const LayerDesc&>(o).blend_ == blend_; }
    void render(const Node& node, RenderContext& ctx) const override {
        // The children go into a layer at full opacity, so the blend mode applies to their
        // combined picture and not to each one separately.
        ctx.list().add(draw::BeginLayer{1, blend_});
        ctx.renderChildren(node);
        ctx.list().add(draw::EndLayer{});
    }

private:
    BlendMode blend_;
};

class ClipDesc final : public TransparentDesc {
public:
    using TransparentDesc::TransparentDesc;
    // There is nothing of its own to compare, as the clip is read from the node's frame at drawing
    // time.
    bool sameParameters(const ViewDesc&) const override { return true; }
    void render(const Node& node, RenderContext& ctx) const override {
        // Saving before the clip and restoring after the children keeps the clip from reaching
        // what is drawn next.
        ctx.list().add(draw::Save{});
        ctx.list().add(draw::ClipRect{node.frame});
        ctx.renderChildren(node);
        ctx.list().add(draw::Restore{});
    }
};

class HitTestingDesc final : public TransparentDesc {
public:
    HitTestingDesc(View child, bool enabled) : TransparentDesc(std::move(child)), enabled_(enabled) {}
    bool sameParameters(const ViewDesc& o) const override {
        return static_cast<const HitTestingDesc&>(o).enabled_ == enabled_;
    }
    // Changes only this answer; layout and drawing stay with the base class, so a disabled view
    // looks the same.
    bool isHitTestable(const Node&) const override { return enabled_; }

private:
    bool enabled_;
};

class AccessibilityDesc final : public TransparentDesc {
public:
    AccessibilityDesc(View child, AccessibilityAttributes a) : TransparentDesc(std::move(child)), a_(std::move(a)) {}
    // Each attribute is listed by hand. One added to `AccessibilityAttributes` needs a line here
    // as well as in `applyAccessibility`, or two descriptions that differ only in it count as the
    // same.
    bool sameParameters(const ViewDesc& o) const override {
        auto& b = static_cast<const AccessibilityDesc&>(o).a_;
        return b.hidden == a_.hidden && b.label == a_.label && b.value == a_.value && b.identifier == a_.identifier &&
               b.role == a_.role && b.hint == a_.hint && b.isSelected == a_.isSelected &&
               b.checked == a_.checked && b.isExpanded == a_.isExpanded && b.range == a_.range &&
               b.isBusy == a_.isBusy && b.hasPopup == a_.hasPopup && b.ignoresChildren == a_.ignoresChildren;
    }
    // Writes the attributes onto the first element of the content, putting a group in front first
    // when there is no element or when its identifier would be overwritten. If the first element
    // is already called "a" and this modifier sets "b", the result is a group "b" followed by "a".
    void applyAccessibility(const Node& node, std::vector<AccessibilityElement>& elements) const override {
        // A second identifier names the enclosing view, as a group.
        bool needsGroup = elements.empty() || (a_.identifier && !elements.front().identifier.empty());
        if (a_.ignoresChildren && elements.size() > 1) elements.resize(1);
        if (needsGroup) {
            // With no elements, attributes such as a value or a hint alone do not create one; it
            // takes a label, an identifier, a role or ignored children.
            if (!a_.label && !a_.identifier && !a_.role && !a_.ignoresChildren && elements.empty()) return;
            AccessibilityElement group;
            group.role = AccessibilityRole::group;
            group.frame = node.frame;
            // Inserted at the front so that the writes below land on the group and leave the
            // content's element as it was.
            elements.insert(elements.begin(), group);
        }
        auto& first = elements.front();
        // An attribute that is not set leaves the element's own value in place.
        if (a_.label) first.label = *a_.label;
        if (a_.value) first.value = *a_.value;
        if (a_.identifier) first.identifier = *a_.identifier;
        if (a_.role) first.role = *a_.role;
        if (a_.hint) first.hint = *a_.hint;
        if (a_.isSelected) first.isSelected = *a_.isSelected;
        if (a_.checked) first.checked = *a_.checked;
        // This field and `range` are optional in the element too, so the optional itself is
        // copied.
        if (a_.isExpanded) first.isExpanded = a_.isExpanded;
        if (a_.range) first.range = a_.range;
        if (a_.isBusy) first.isBusy = *a_.isBusy;
        if (a_.hasPopup) first.hasPopup = *a_.hasPopup;
        // The element now stands for the whole view, so it takes the frame of this node instead of
        // that of one child.
        if (a_.ignoresChildren) first.frame = node.frame;
        // Hiding covers every element, not just the first. An explicit false is no request to
        // show: elements hidden further in stay hidden.
        if (a_.hidden && *a_.hidden)
            for (auto& e : elements) e.isHidden = true;
    }

private:
    AccessibilityAttributes a_;
};

class EnvironmentWriterDesc final : public TransparentDesc {
public:
    EnvironmentWriterDesc(View child, std::function<void(EnvironmentValues&)> write)
        : TransparentDesc(std::move(child)), write_(std::move(write)) {}
    EnvironmentValues childEnvironment(const Node& node) const override {
        // The writer works on a copy, so the node's own environment keeps its values and only the
        // children see the changes.
        EnvironmentValues env = node.env;
        write_(env);
        return env;
    }

private:
    std::function<void(EnvironmentValues&)> write_;
};

}  // namespace

View padded(View content, EdgeInsets insets) { return View(detail::makeDesc<PaddingDesc>(std::move(content), insets)); }
View framed(View content, FrameSize f) { return View(detail::makeDesc<FixedFrameDesc>(std::move(content), f)); }
View framed(View content, FlexibleFrame f) { return View(detail::makeDesc<FlexibleFrameDesc>(std::move(content), f)); }
View fixedSized(View content, bool h, bool v) { return View(detail::makeDesc<FixedSizeDesc>(std::move(content), h, v)); }
// `masked` wraps this too and relies on getting exactly two children, content first, when `behind`
// is false.
View overlaid(View content, View overlay, Alignment alignment, bool behind) {
    return View(detail::makeDesc<OverlayDesc>(std::move(content), std::move(overlay), alignment, behind));
}
View prioritized(View content, double priority) {
    return View(detail::makeDesc<PriorityDesc>(std::move(content), priority));
}
View withAlignmentGuide(View content, const AlignmentID& guide, std::function<double(const ViewDimensions&)> value) {
    return View(detail::makeDesc<AlignmentGuideDesc>(std::move(content), guide, std::move(value)));
}
View withOpacity(View content, double opacity) { return View(detail::makeDesc<OpacityDesc>(std::move(content), opacity)); }
// Zero opacity stops drawing and hit testing, while the content is still laid out and keeps its
// space.
View hiddenContent(View content) {
    return withAccessibility(withOpacity(std::move(content), 0), {.hidden = true});
}
View transformed(View content, double sx, double sy, UnitPoint anchor, Point offset) {
    return View(detail::makeDesc<TransformDesc>(std::move(content), sx, sy, anchor, offset));
}

// The offset counts in multiples of the view's own size, with the offset in points left at its
// default.
View detail::transformedRelative(View content, double sx, double sy, UnitPoint anchor, Size relativeOffset) {
    return View(detail::makeDesc<TransformDesc>(std::move(content), sx, sy, anchor, Point{}, relativeOffset));
}
View layered(View content, BlendMode blend, bool) { return View(detail::makeDesc<LayerDesc>(std::move(content), blend)); }
View clippedTo(View content) { return View(detail::makeDesc<ClipDesc>(std::move(content))); }
View hitTesting(View content, bool enabled) {
    return View(detail::makeDesc<HitTestingDesc>(std::move(content), enabled));
}
View hoverTracked(View content, std::function<void(bool)> action) {
    return View(detail::makeDesc<detail::HoverDesc>(std::move(content), std::move(action)));
}
View withAccessibility(View content, AccessibilityAttributes attributes) {
    return View(detail::makeDesc<AccessibilityDesc>(std::move(content), std::move(attributes)));
}
View withNavigationSubtitle(View content, std::string subtitle) {
    return View(detail::makeDesc<detail::NavigationSubtitleDesc>(std::move(content), std::move(subtitle)));
}
View environmentWriter(View content, std::function<void(EnvironmentValues&)> write) {
    return View(detail::makeDesc<EnvironmentWriterDesc>(std::move(content), std::move(write)));
}

}  // namespace nvk::ui
