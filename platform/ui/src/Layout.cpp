/*
 * Sizes and places the children of horizontal, vertical and overlaid stacks, and turns a Layout
 * object into a view description the graph can run. A request reaches LayoutDesc, which fetches
 * the node's subview list first and its cache second, then calls the Layout; the Layout works
 * through LayoutSubview, which hands each measurement and placement back to the LayoutPass for the
 * child node. The built-in stacks keep no sizes between calls: placement computes the metrics
 * again, so it matches the earlier sizing only when the proposal is the same. Per-node state sits
 * in LayoutCacheData and is refreshed by comparing contentStamp values.
 */
#include "nvk/ui/Layout.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <typeinfo>

#include "nvk/ui/DescSupport.h"

namespace nvk::ui {

// MARK: - Dimensions and subviews

std::optional<double> ViewDimensions::explicitValue(const AlignmentID& id) const {
    // Dimensions that carry no node or pass are plain sizes: they have no explicit guide, and
    // guide() then falls back to the fraction.
    if (!node_ || !pass_) return std::nullopt;
    return pass_->explicitAlignment(*node_, id, size_);
}

double ViewDimensions::guide(const AlignmentID& id, double extent) const {
    if (auto v = explicitValue(id)) return *v;
    return id.fraction * extent;
}

// The stack axis travels with each measurement, because a spacer reads it from the pass to decide
// which way to expand.
Size LayoutSubview::sizeThatFits(ProposedViewSize proposal) const { return pass_->measure(*node_, proposal, axis_); }

// The node and pass go along with the size so that an explicit guide is looked up only when
// someone asks for it. The result must therefore not outlive the pass.
ViewDimensions LayoutSubview::dimensions(ProposedViewSize proposal) const {
    return ViewDimensions(sizeThatFits(proposal), node_, pass_);
}

bool LayoutSubview::answersAlignment(const AlignmentID& guide) const {
    return node_->desc->answersAlignment(*node_, guide);
}

double LayoutSubview::priority() const { return node_->desc->layoutPriority(*node_); }

const void* LayoutSubview::value(const void* key) const { return node_->desc->layoutValue(*node_, key); }

// Measures again to learn the size, then shifts the origin back by the anchor's share of it. A 40
// by 20 subview placed at (100, 50) with anchor (0.5, 0.5) gets its origin at (80, 40).
void LayoutSubview::place(Point position, UnitPoint anchor, ProposedViewSize proposal) const {
    Size s = sizeThatFits(proposal);
    pass_->place(*node_, Rect(position.x - anchor.x * s.width, position.y - anchor.y * s.height, s.width, s.height),
                 proposal);
}

// MARK: - Stacks

namespace {

double along(Size s, Axis a) { return a == Axis::horizontal ? s.width : s.height; }
double across(Size s, Axis a) { return a == Axis::horizontal ? s.height : s.width; }
// Lets the stack code think in main and cross lengths for both directions. An empty optional stays
// empty, which asks for the ideal length on that side.
ProposedViewSize makeProposal(Axis a, std::optional<double> main, std::optional<double> cross) {
    return a == Axis::horizontal ? ProposedViewSize{main, cross} : ProposedViewSize{cross, main};
}

// Per-subview work values of one stack measurement. Stacks are measured
// recursively and often (three probes per subview), so the values live on
// the stack frame unless a stack has many subviews.
template <class T>
class StackScratch {
public:
    // Up to 16 subviews use the inline array; from 17 on the vector holds all the values and the
    // inline array goes unused.
    static constexpr std::size_t kInline = 16;
    explicit StackScratch(std::size_t n) : n_(n) {
        if (n > kInline) heap_.resize(n);
    }
    // The storage is chosen from n_ on each access rather than kept as a pointer, so an object
    // that is copied or moved, as in a returned StackMetrics, never points into the old one.
    T& operator[](std::size_t i) { return n_ > kInline ? heap_[i] : inline_[i]; }
    const T& operator[](std::size_t i) const { return n_ > kInline ? heap_[i] : inline_[i]; }
    std::size_t size() const { return n_; }
    T* begin() { return n_ > kInline ? heap_.data() : inline_.data(); }
    T* end() { return begin() + n_; }

private:
    // The braces zero the inline values, matching what resize does for the heap, so both kinds of
    // storage start out alike.
    std::array<T, kInline> inline_{};
    std::vector<T> heap_;
    std::size_t n_;
};

// A stable sort for the few subviews of a stack: std::stable_sort and
// std::stable_partition take a heap buffer on every call.
template <class Less>
void sortStable(std::size_t* first, std::size_t* last, Less less) {
    // Insertion sort needs no buffer but grows quadratically, so longer ranges go to the library
    // sort.
    if (last - first > 32) {
        std::stable_sort(first, last, less);
        return;
    }
    for (std::size_t* i = first + 1; i < last; ++i) {
        std::size_t v = *i;
        std::size_t* j = i;
        // Only a strictly smaller value moves forward, which keeps equal ones in their order:
        // flexes 5, 0, 5 at indices 0, 1, 2 come out as 1, 0, 2.
        for (; j > first && less(v, *(j - 1)); --j) *j = *(j - 1);
        *j = v;
    }
}

// maxGuide is the distance from the stack's leading cross edge to the line on which all the guides
// meet; placement shifts each subview by its difference from it.
struct StackMetrics {
    explicit StackMetrics(std::size_t n) : sizes(n), guides(n) {}
    StackScratch<Size> sizes;
    StackScratch<double> guides;  // cross-axis alignment guide per subview
    double maxGuide = 0;
    Size size;
};

// Sizes of stacked subviews for a proposal: subviews get the remaining
// space in order of increasing flexibility, higher layout priority first,
// after the space that lower priorities need at minimum is set aside.
void distribute(Axis axis, ProposedViewSize proposal, const LayoutSubviews& subviews, double spacing,
                StackScratch<Size>& sizes) {
    std::size_t n = subviews.size();
    auto main = proposal.along(axis);
    auto cross = axis == Axis::horizontal ? proposal.height : proposal.width;
    // With no main length there is nothing to share out, so each subview takes its ideal size.
    // Spacing is not needed here, as stackMetrics adds it to the total.
    if (!main) {
        for (std::size_t i = 0; i < n; ++i) sizes[i] = subviews[i].sizeThatFits(makeProposal(axis, std::nullopt, cross));
        return;
    }
    // The count is unsigned, so n - 1 would wrap to a huge number for an empty stack.
    double totalSpacing = spacing * static_cast<double>(n > 0 ? n - 1 : 0);
    // flex is the largest main length minus the smallest. It is infinite for a view that fills any
    // offer; such views compare as equal and keep their order.
    struct Probe {
        double minMain = 0, flex = 0, priority = 0, ideal = 0;
        bool spacer = false;
        // The same size at the smallest and the largest offer: the size
        // at any offer between, without measuring it.
        std::optional<Size> fixed{};
    };
    StackScratch<Probe> probes(n);
    bool onePriority = true;
    for (std::size_t i = 0; i < n; ++i) {
        Size smallest = subviews[i].sizeThatFits(makeProposal(axis, 0.0, cross));
        Size largest = subviews[i].sizeThatFits(makeProposal(axis, kInfinity, cross));
        double lo = along(smallest, axis), hi = along(largest, axis);
        // ideal starts as the smallest length. That is already right for a subview of fixed size,
        // and a spacer's ideal is never summed, so only the remaining subviews need the third
        // measurement below.
        probes[i] = Probe{lo, hi - lo, subviews[i].priority(), lo, subviews[i].isSpacer()};
        if (smallest == largest)
            probes[i].fixed = smallest;
        else if (!probes[i].spacer)
            probes[i].ideal = along(subviews[i].sizeThatFits(makeProposal(axis, std::nullopt, cross)), axis);
        onePriority = onePriority && probes[i].priority == probes[0].priority;
    }
    // The priority levels, highest first; usually all subviews share one.
    StackScratch<double> levels(onePriority ? std::min<std::size_t>(n, 1) : n);
    // An empty stack has no levels, so the loop over them does not run and probes[0] is never
    // read.
    std::size_t levelCount = levels.size();
    if (!onePriority) {
        for (std::size_t i = 0; i < n; ++i) levels[i] = probes[i].priority;
        // Priorities 0, 1, 0 sort to 1, 0, 0 and shrink to the two levels 1 and 0. The values past
        // levelCount are leftovers and must not be read.
        std::sort(levels.begin(), levels.end(), std::greater<>());
        levelCount = static_cast<std::size_t>(std::unique(levels.begin(), levels.end()) - levels.begin());
    } else if (levelCount) {
        levels[0] = probes[0].priority;
    }

    double remaining = *main - totalSpacing;
    StackScratch<std::size_t> group(n);
    for (std::size_t l = 0; l < levelCount; ++l) {
        const double level = levels[l];
        // Minimums of lower levels are held back before this level shares anything. With 290
        // remaining and a lower subview that needs 40, this level divides 250.
        double reserved = 0;
        std::size_t groupSize = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (probes[i].priority < level) reserved += probes[i].minMain;
            if (probes[i].priority == level) group[groupSize++] = i;
        }
        std::size_t* first = group.begin();
        std::size_t* last = first + groupSize;
        // In order of increasing flexibility, and spacers last: they take
        // what the others leave (at least their minimum), so a spacer
        // beside a text does not halve the text's share.
        sortStable(first, last, [&](std::size_t a, std::size_t b) {
            // When just one of the two is a spacer, a goes first exactly if b is the spacer.
            // Flexibility decides only between two of the same sort.
            if (probes[a].spacer != probes[b].spacer) return probes[b].spacer;
            return probes[a].flex < probes[b].flex;
        });
        // This can be negative when the minimums exceed the space; the offer is then raised to
        // zero before measuring.
        double available = remaining - reserved;
        std::size_t left = 0, spacersLeft = 0;
        double spacerMinimum = 0;
        double idealsLeft = 0;  // of the group's other subviews not yet sized
        for (std::size_t* it = first; it != last; ++it) {
            if (probes[*it].spacer) {
                spacerMinimum += probes[*it].minMain;
                ++spacersLeft;
            } else {
                ++left;
                idealsLeft += probes[*it].ideal;
            }
        }
        for (std::size_t* it = first; it != last; ++it) {
            std::size_t i = *it;
            bool spacer = probes[i].spacer;
            // Spacers share what the others leave equally (each at least
            // its minimum), so a view between two is centred.
            double offer = spacer ? available / static_cast<double>(std::max<std::size_t>(spacersLeft, 1)) : available;
            if (!spacer) {
                // The share is worked out afresh from what is left, so space that a stiff subview
                // declines goes to the later ones. With 300 for three subviews, the first offered
                // 100 and using 50, the next one's equal share is 250 / 2 = 125. left counts this
                // subview too, so it is at least 1.
                offer = (available - spacerMinimum) / static_cast<double>(left);
                // Taken off before room is computed, so idealsLeft then covers only the subviews
                // still to come.
                idealsLeft -= probes[i].ideal;
                // While the space holds every ideal size, a subview is
                // offered at least its own and never so much that a later
                // one loses its own: an equal share alone would wrap a wide
                // text beside a more flexible one, so a stack placed at
                // its ideal size would not fit there. The slack absorbs
                // rounding in sums of the same sizes.
                double room = available - spacerMinimum - idealsLeft;
                // With 200 available, an ideal of 150 here and 30 still to come, room is 170 and
                // the offer rises from the equal share of 100 to 150. With an ideal of 20 here and
                // 150 to come, room is 50 and the offer drops from 100 to 50. If room is below the
                // subview's ideal, the equal share stands.
                double slack = 1e-9 * std::max(1.0, std::abs(*main));
                if (room + slack >= probes[i].ideal) offer = std::max(probes[i].ideal, std::min(offer, room));
            }
            // A subview may return more than it was offered. The excess comes out of available and
            // so out of the later offers.
            sizes[i] = probes[i].fixed ? *probes[i].fixed : subviews[i].sizeThatFits(makeProposal(axis, std::max(0.0, offer), cross));
            available -= along(sizes[i], axis);
            // The counts drop only after the offer is used: two spacers with 90 left are offered
            // 90 / 2 = 45 and then 45 / 1 = 45.
            if (!spacer) --left;
            if (spacer) --spacersLeft;
        }
        // Only the lengths really used are deducted. The reserved minimums were never taken from
        // remaining, so the next level finds them here together with whatever this level left
        // over.
        for (std::size_t* it = first; it != last; ++it) remaining -= along(sizes[*it], axis);
    }
}

StackMetrics stackMetrics(Axis axis, const AlignmentID& alignment, std::optional<double> spacingOption,
                          ProposedViewSize proposal, const LayoutSubviews& subviews) {
    // Sizes come first, because both the guides and the cross extent depend on the final size of
    // each subview.
    std::size_t n = subviews.size();
    StackMetrics m(n);
    double spacing = spacingOption.value_or(kDefaultSpacing);
    distribute(axis, proposal, subviews, spacing, m.sizes);
    double mainTotal = 0, belowGuide = 0;
    m.maxGuide = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A subview measured at its own size only to be asked for the guide
        // is measured so only when it may have one.
        std::optional<double> ex;
        // The guide is asked for at the size already chosen, not at the stack's proposal, so that
        // it belongs to the frame the subview will get.
        if (subviews[i].answersAlignment(alignment))
            ex = subviews[i].dimensions(ProposedViewSize{m.sizes[i].width, m.sizes[i].height}).explicitValue(alignment);
        double extent = across(m.sizes[i], axis);
        m.guides[i] = ex.value_or(alignment.fraction * extent);
        m.maxGuide = std::max(m.maxGuide, m.guides[i]);
        // The cross size is the largest part before the guide plus the largest part after it.
        // Extents 20 and 18 with guides at 10 and 15 give 15 + 10 = 25, more than either subview
        // alone.
        belowGuide = std::max(belowGuide, extent - m.guides[i]);
        mainTotal += along(m.sizes[i], axis);
    }
    if (n > 1) mainTotal += spacing * static_cast<double>(n - 1);
    double crossTotal = n ? m.maxGuide + belowGuide : 0;
    m.size = axis == Axis::horizontal ? Size{mainTotal, crossTotal} : Size{crossTotal, mainTotal};
    return m;
}

void placeStack(Axis axis, const AlignmentID& alignment, std::optional<double> spacingOption, Rect bounds,
                ProposedViewSize proposal, const LayoutSubviews& subviews) {
    // A missing length is filled from the bounds, so the subviews share the space actually granted
    // instead of taking their ideal sizes. A length that was proposed is kept, even if the bounds
    // differ from it.
    ProposedViewSize p{proposal.width ? proposal.width : std::optional<double>(bounds.width()),
                       proposal.height ? proposal.height : std::optional<double>(bounds.height())};
    StackMetrics m = stackMetrics(axis, alignment, spacingOption, p, subviews);
    double spacing = spacingOption.value_or(kDefaultSpacing);
    double pos = axis == Axis::horizontal ? bounds.minX() : bounds.minY();
    for (std::size_t i = 0; i < subviews.size(); ++i) {
        // Guides at 10 and 15 with maxGuide 15 give offsets 5 and 0, which puts both guides on the
        // same line.
        double crossOffset = m.maxGuide - m.guides[i];
        Point origin = axis == Axis::horizontal ? Point{pos, bounds.minY() + crossOffset}
                                                : Point{bounds.minX() + crossOffset, pos};
        // The chosen size is passed as the proposal. place() measures with it again, so the frame
        // is whatever the subview answers to its own size.
        subviews[i].place(origin, UnitPoint::topLeading(), ProposedViewSize{m.sizes[i].width, m.sizes[i].height});
        pos += along(m.sizes[i], axis) + spacing;
    }
}

}  // namespace

Size HStackLayout::sizeThatFits(ProposedViewSize p, const LayoutSubviews& s, std::any&) const {
    return stackMetrics(Axis::horizontal, *alignment_.id, spacing_, p, s).size;
}
void HStackLayout::placeSubviews(Rect b, ProposedViewSize p, const LayoutSubviews& s, std::any&) const {
    placeStack(Axis::horizontal, *alignment_.id, spacing_, b, p, s);
}
// The argument may be a layout of another type, which the cast turns into null and so into
// unequal. An erased container relies on this when its layout type changes.
bool HStackLayout::equalTo(const Layout& o) const {
    auto* other = dynamic_cast<const HStackLayout*>(&o);
    return other && other->alignment_ == alignment_ && other->spacing_ == spacing_;
}

Size VStackLayout::sizeThatFits(ProposedViewSize p, const LayoutSubviews& s, std::any&) const {
    return stackMetrics(Axis::vertical, *alignment_.id, spacing_, p, s).size;
}
void VStackLayout::placeSubviews(Rect b, ProposedViewSize p, const LayoutSubviews& s, std::any&) const {
    placeStack(Axis::vertical, *alignment_.id, spacing_, b, p, s);
}
bool VStackLayout::equalTo(const Layout& o) const {
    auto* other = dynamic_cast<const VStackLayout*>(&o);
    return other && other->alignment_ == alignment_ && other->spacing_ == spacing_;
}

namespace {
struct ZMetrics {
    std::vector<Size> sizes;
    std::vector<Point> guides;
    Point maxGuide;
    Size size;
};
// Each subview is offered the whole proposal, and the result is the union of their frames once the
// guides coincide. Centred views of 100 by 20 and 40 by 60 have guides (50, 10) and (20, 30), so
// the union is 100 by 60.
ZMetrics zMetrics(Alignment alignment, ProposedViewSize p, const LayoutSubviews& subviews) {
    ZMetrics m;
    double right = 0, below = 0;
    for (const auto& s : subviews) {
        Size size = s.sizeThatFits(p);
        ViewDimensions d = s.dimensions(p);
        Point g{d[alignment.horizontal], d[alignment.vertical]};
        m.sizes.push_back(size);
        m.guides.push_back(g);
        m.maxGuide.x = std::max(m.maxGuide.x, g.x);
        m.maxGuide.y = std::max(m.maxGuide.y, g.y);
        right = std::max(right, size.width - g.x);
        below = std::max(below, size.height - g.y);
    }
    m.size = subviews.empty() ? Size{} : Size{m.maxGuide.x + right, m.maxGuide.y + below};
    return m;
}
}  // namespace

Size ZStackLayout::sizeThatFits(ProposedViewSize p, const LayoutSubviews& s, std::any&) const {
    return zMetrics(alignment_, p, s).size;
}
void ZStackLayout::placeSubviews(Rect b, ProposedViewSize p, const LayoutSubviews& s, std::any&) const {
    // The completed proposal serves both the metrics and the placement; different ones could give
    // a subview a size that its guide was not computed for.
    ProposedViewSize q{p.width ? p.width : std::optional<double>(b.width()),
                       p.height ? p.height : std::optional<double>(b.height())};
    ZMetrics m = zMetrics(alignment_, q, s);
    // Align within the bounds as a whole, then each subview on the guide.
    double ox = b.minX() + (b.width() - m.size.width) * alignment_.horizontal.id->fraction;
    // Spare height is split by the alignment's fraction: bounds of 100 around a union of 60 with
    // fraction 0.5 shift it down by 20. A union larger than the bounds gives a negative shift and
    // sticks out on both sides.
    double oy = b.minY() + (b.height() - m.size.height) * alignment_.vertical.id->fraction;
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i].place({ox + m.maxGuide.x - m.guides[i].x, oy + m.maxGuide.y - m.guides[i].y}, UnitPoint::topLeading(), q);
    }
}
bool ZStackLayout::equalTo(const Layout& o) const {
    auto* other = dynamic_cast<const ZStackLayout*>(&o);
    return other && other->alignment_ == alignment_;
}

// MARK: - Layout views

namespace {

// The cache lives as long as the node; it is updated when the subtree
// changed since it was last used, and made afresh for a layout of
// another type (AnyLayout).
struct LayoutCacheData {
    // The layout cache, the subview list and the z-index flag each have their own stamp, since
    // they are refreshed by different calls and one being current says nothing about the others.
    std::uint64_t stamp = 0;
    const std::type_info* type = nullptr;
    std::any cache;
    // The subviews of the latest pass, made once per pass and subtree.
    LayoutSubviews subviews;
    // Used only for comparison and never followed, so it may remain after the pass has ended.
    const LayoutPass* subviewsPass = nullptr;
    std::uint64_t subviewsStamp = 0;
    // Whether any child has a z-index, for the contentStamp it was found at:
    // a frame that only redraws (a moving shine) asks every child again
    // otherwise, through each one's chain of modifiers.
    bool zIndexKnown = false;
    bool anyZIndex = false;
    std::uint64_t zIndexStamp = 0;
};

// Zero stands for no z-index, so a view with an explicit 0 sorts like one without. Nodes of other
// kinds are not asked and count as 0.
double zIndexOf(const NodePtr& node) {
    const void* v = node->desc->kind() == ViewKind::regular || node->desc->kind() == ViewKind::transparent
                        ? node->desc->layoutValue(*node, &detail::LayoutValueTag<ZIndexKey>::id)
                        : nullptr;
    return v ? *static_cast<const double*>(v) : 0;
}

class LayoutDesc final : public ViewDesc {
public:
    LayoutDesc(std::shared_ptr<const Layout> layout, std::vector<View> children, bool erased)
        : layout_(std::move(layout)), children_(std::move(children)), erased_(erased) {}
    // An erased layout shares one key whatever its type, while a plain one is keyed by the
    // concrete layout type. Only erased containers can thus compare equal in key with different
    // layout types.
    const void* typeKey() const override {
        static const char anyLayoutKey = 0;
        const Layout& layout = *layout_;
        return erased_ ? static_cast<const void*>(&anyLayoutKey) : static_cast<const void*>(&typeid(layout));
    }
    bool equalTo(const ViewDesc& o) const override {
        auto& other = static_cast<const LayoutDesc&>(o);
        if (children_.size() != other.children_.size() || !layout_->equalTo(*other.layout_)) return false;
        for (std::size_t i = 0; i < children_.size(); ++i) {
            const auto& a = children_[i].desc();
            const auto& b = other.children_[i].desc();
            // A shared description is equal without a walk. Otherwise the type keys must be
            // compared first, because equalTo casts its argument statically.
            if (a != b && !(a->typeKey() == b->typeKey() && a->equalTo(*b))) return false;
        }
        return true;
    }
    // A container's traits are its own, not its children's.
    double layoutPriority(const Node&) const override { return 0; }
    const void* layoutValue(const Node&, const void*) const override { return nullptr; }
    const std::vector<NodePtr>& drawOrder(const Node& node, std::vector<NodePtr>& storage) const override {
        auto& data = const_cast<Node&>(node).dataAs<LayoutCacheData>();
        // The result refers either to the node's own children or to the caller's storage, so both
        // must outlive its use.
        if (!data.zIndexKnown || data.zIndexStamp != node.contentStamp) {
            data.anyZIndex = std::any_of(node.children.begin(), node.children.end(),
                                         [](const NodePtr& c) { return zIndexOf(c) != 0; });
            data.zIndexKnown = true;
            data.zIndexStamp = node.contentStamp;
        }
        if (!data.anyZIndex) return node.children;
        storage = node.children;
        // Stability keeps tree order among equal values: z-indexes 0, 1, 0 draw the first child,
        // then the third, then the second on top.
        std::stable_sort(storage.begin(), storage.end(), [](const NodePtr& a, const NodePtr& b) { return zIndexOf(a) < zIndexOf(b); });
        return storage;
    }

    void update(Node& node, UpdatePass& pass, const UpdateReason&) const override {
        std::vector<ChildEntry> entries;
        entries.reserve(children_.size());
        // Children receive the container's environment as it is and carry no explicit id.
        for (const auto& c : children_) entries.push_back(ChildEntry{c.desc(), node.env, std::nullopt});
        pass.reconcile(node, std::move(entries));
    }

    // Kept for the pass: a subview stands for its node in that pass only. A
    // later pass at the same address is that pass, so the address is a key.
    const LayoutSubviews& subviews(Node& node, LayoutPass& pass) const {
        // The returned reference points into the node's data and holds until the list is rebuilt
        // for another pass or a changed subtree.
        auto& data = node.dataAs<LayoutCacheData>();
        if (data.subviewsPass != &pass || data.subviewsStamp != node.contentStamp) {
            LayoutSubviews out;
            // Null orientation or not, the value is given to each subview, which passes it on when
            // measuring; this is how a spacer learns its direction.
            auto axis = layout_->properties().stackOrientation;
            const auto& nodes = LayoutPass::flatten(node);
            out.reserve(nodes.size());
            for (const auto& n : nodes) out.emplace_back(n, pass, axis);
            data.subviews = std::move(out);
            data.subviewsPass = &pass;
            data.subviewsStamp = node.contentStamp;
        }
        return data.subviews;
    }
    std::any& cache(Node& node, LayoutPass&, const LayoutSubviews& subviews) const {
        auto& data = node.dataAs<LayoutCacheData>();
        const Layout& layout = *layout_;
        const std::type_info* type = &typeid(layout);
        // A change of type must be checked before the stamp: updateCache would otherwise be given
        // an std::any filled by a different layout.
        if (data.type != type) {
            data.cache = layout_->makeCache(subviews);
            data.type = type;
        } else if (data.stamp != node.contentStamp) {
            layout_->updateCache(data.cache, subviews);
        }
        data.stamp = node.contentStamp;
        return data.cache;
    }

    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass& pass) const override {
        const auto& s = subviews(node, pass);
        return layout_->sizeThatFits(p, s, cache(node, pass, s));
    }
    void placeChildren(Node& node, Rect bounds, ProposedViewSize p, LayoutPass& pass) const override {
        const auto& s = subviews(node, pass);
        layout_->placeSubviews(bounds, p, s, cache(node, pass, s));
    }
    std::optional<double> explicitAlignment(Node& node, const AlignmentID& id, Size size,
                                            LayoutPass& pass) const override {
        const auto& s = subviews(node, pass);
        // The bounds start at the origin, so the answer is relative to the container's own top
        // left corner, as the guides of a surrounding stack expect.
        return layout_->explicitAlignment(id, Rect({}, size), ProposedViewSize(size), s, cache(node, pass, s));
    }
    bool answersAlignment(const Node&, const AlignmentID& id) const override { return layout_->answersAlignment(id); }

private:
    std::shared_ptr<const Layout> layout_;
    std::vector<View> children_;
    bool erased_;
};

class LayoutValueDesc final : public detail::PassThroughDesc {
public:
    LayoutValueDesc(View child, const void* key, std::shared_ptr<const void> value)
        : PassThroughDesc(std::move(child)), key_(key), value_(std::move(value)) {}
    bool sameParameters(const ViewDesc& o) const override {
        auto& other = static_cast<const LayoutValueDesc&>(o);
        // Values are compared by address, so a new object with the same contents counts as a
        // change.
        return other.key_ == key_ && other.value_ == value_;
    }
    const void* layoutValue(const Node& node, const void* key) const override {
        // The outermost wrapper wins when the same key is set twice; other keys continue to the
        // wrapped view.
        return key == key_ ? value_.get() : PassThroughDesc::layoutValue(node, key);
    }

private:
    const void* key_;
    std::shared_ptr<const void> value_;
};

class SpacerDescImpl final : public ViewDesc {
public:
    explicit SpacerDescImpl(std::optional<double> minLength) : minLength_(minLength) {}
    // The address of the static serves as the key, and isSpacer() compares against it. Its value
    // is never read.
    static const void* key() {
        static const char k = 0;
        return &k;
    }
    const void* typeKey() const override { return key(); }
    bool equalTo(const ViewDesc& o) const override {
        return static_cast<const SpacerDescImpl&>(o).minLength_ == minLength_;
    }
    Size sizeThatFits(Node&, ProposedViewSize p, LayoutPass& pass) const override {
        double min = minLength_.value_or(kDefaultSpacing);
        auto axis = pass.stackAxis();
        // With a minimum of 10, an offer of 50 gives 50, while an offer of 3 or none gives 10.
        auto expand = [&](std::optional<double> v) { return std::max(min, v.value_or(min)); };
        // Inside a stack the cross length is 0, so a spacer never makes the stack thicker; without
        // an axis it expands both ways.
        if (axis == Axis::horizontal) return {expand(p.width), 0};
        if (axis == Axis::vertical) return {0, expand(p.height)};
        return {expand(p.width), expand(p.height)};
    }

private:
    std::optional<double> minLength_;
};

}  // namespace

// Stacks ask for every subview of every measurement: the type key is one
// virtual call where a cast walks the class hierarchy.
bool LayoutSubview::isSpacer() const { return node_->desc->typeKey() == SpacerDescImpl::key(); }

View layout(std::shared_ptr<const Layout> l, std::vector<View> children) {
    return View(detail::makeDesc<LayoutDesc>(std::move(l), std::move(children), false));
}
// Passing true selects the shared type key, the only difference from layout().
View AnyLayout(std::shared_ptr<const Layout> l, std::vector<View> children) {
    return View(detail::makeDesc<LayoutDesc>(std::move(l), std::move(children), true));
}
View withLayoutValue(View content, const void* key, std::shared_ptr<const void> value) {
    return View(detail::makeDesc<LayoutValueDesc>(std::move(content), key, std::move(value)));
}

View HStack(std::vector<View> children) { return HStack(HStackOptions{}, std::move(children)); }
View HStack(HStackOptions o, std::vector<View> children) {
    return layout(std::make_shared<HStackLayout>(o.alignment, o.spacing), std::move(children));
}
View VStack(std::vector<View> children) { return VStack(VStackOptions{}, std::move(children)); }
View VStack(VStackOptions o, std::vector<View> children) {
    return layout(std::make_shared<VStackLayout>(o.alignment, o.spacing), std::move(children));
}
View ZStack(std::vector<View> children) { return ZStack(Alignment::center, std::move(children)); }
View ZStack(Alignment a, std::vector<View> children) {
    return layout(std::make_shared<ZStackLayout>(a), std::move(children));
}

View Spacer(std::optional<double> minLength) { return View(detail::makeDesc<SpacerDescImpl>(minLength)); }

Size measureNodes(std::span<const NodePtr> nodes, ProposedViewSize proposal, LayoutPass& pass, const Layout* group) {
    // No nodes measure as zero. A single node skips the group layout altogether, so neither the
    // group's spacing nor its axis applies to it.
    if (nodes.empty()) return {};
    if (nodes.size() == 1) return pass.measure(*nodes.front(), proposal);
    static const VStackLayout kGroup;
    const Layout& l = group ? *group : kGroup;
    LayoutSubviews s;
    for (const auto& n : nodes) s.emplace_back(n, pass, l.properties().stackOrientation);
    // This cache lasts for one call only, unlike the one LayoutDesc keeps on its node, so a layout
    // cannot carry results from here to placeNodes.
    std::any cache = l.makeCache(s);
    return l.sizeThatFits(proposal, s, cache);
}

void placeNodes(std::span<const NodePtr> nodes, Rect bounds, ProposedViewSize proposal, LayoutPass& pass,
                const Layout* group) {
    // Takes the same branches as measureNodes, so callers should pass the same nodes and group to
    // both; otherwise the bounds may not suit the arrangement.
    if (nodes.empty()) return;
    if (nodes.size() == 1) {
        pass.place(*nodes.front(), bounds, proposal);
        return;
    }
    static const VStackLayout kGroup;
    const Layout& l = group ? *group : kGroup;
    LayoutSubviews s;
    for (const auto& n : nodes) s.emplace_back(n, pass, l.properties().stackOrientation);
    std::any cache = l.makeCache(s);
    l.placeSubviews(bounds, proposal, s, cache);
}

}  // namespace nvk::ui
