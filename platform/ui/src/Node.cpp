/*
 * Keeps a tree of nodes in step with view descriptions, then measures and places it. An
 * invalidated node is queued in GraphCore; an UpdatePass later hands it its description again, and
 * reconcile matches the new children to the old ones so that surviving nodes keep their state.
 * Each pass takes a fresh stamp and writes it on changed nodes and their ancestors. LayoutPass
 * compares those stamps to decide whether remembered sizes and flattened child lists still hold,
 * so a change that isn't stamped would leave layout working from old answers.
 */
#include "nvk/ui/Node.h"

#include <algorithm>
#include <bit>
#include <unordered_map>

#include "nvk/ui/Accessibility.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Observation.h"
#include "nvk/ui/RenderContext.h"
#include "nvk/ui/View.h"
#include "nvk/ui/GraphCore.h"

namespace nvk::ui {

ViewDesc::~ViewDesc() = default;

DescPtr detail::adoptDesc(const ViewDesc* desc) { return DescPtr(desc); }

void ViewDesc::update(Node&, UpdatePass&, const UpdateReason&) const {}

// The defaults take no space and place nothing, so a description that lays out children has to
// override both this and placeChildren.
Size ViewDesc::sizeThatFits(Node&, ProposedViewSize, LayoutPass&) const { return {}; }

void ViewDesc::placeChildren(Node&, Rect, ProposedViewSize, LayoutPass&) const {}

std::optional<double> ViewDesc::explicitAlignment(Node&, const AlignmentID&, Size, LayoutPass&) const {
    return std::nullopt;
}

bool ViewDesc::answersAlignment(const Node&, const AlignmentID&) const { return false; }

void ViewDesc::render(const Node& node, RenderContext& ctx) const { ctx.renderChildren(node); }

namespace {
// The one regular node a single-child node stands for, if any.
const Node* soleChild(const Node& node) {
    // The quick test on the direct children comes first; flattening then looks through wrappers. A
    // single child that is a list of two gives two nodes and so null.
    if (node.children.size() != 1) return nullptr;
    const auto& nodes = LayoutPass::flatten(node);
    return nodes.size() == 1 ? nodes.front().get() : nullptr;
}
}  // namespace

double ViewDesc::layoutPriority(const Node& node) const {
    // A wrapper passes on the priority of the one view it stands for; with none or several the
    // answer is 0.
    const Node* c = soleChild(node);
    return c ? c->desc->layoutPriority(*c) : 0;
}

const void* ViewDesc::layoutValue(const Node& node, const void* key) const {
    const Node* c = soleChild(node);
    return c ? c->desc->layoutValue(*c, key) : nullptr;
}

// The children as stored, including views on their way out, which reconcile puts last.
const std::vector<NodePtr>& ViewDesc::drawOrder(const Node& node, std::vector<NodePtr>&) const { return node.children; }

std::optional<AccessibilityElement> ViewDesc::accessibilityElement(const Node&) const { return std::nullopt; }

std::optional<Animation> ViewDesc::beginRemoval(Node& node, UpdatePass& pass) const {
    // Asks down through single-child wrappers until a description answers. Without an animation
    // reconcile unmounts the view at once.
    if (kind() != ViewKind::transparent || node.children.size() != 1) return std::nullopt;
    auto& child = *node.children.front();
    return child.desc->beginRemoval(child, pass);
}

const char* toString(AccessibilityRole role) {
    switch (role) {
    case AccessibilityRole::none: return "none";
    case AccessibilityRole::staticText: return "staticText";
    case AccessibilityRole::button: return "button";
    case AccessibilityRole::image: return "image";
    case AccessibilityRole::progressIndicator: return "progressIndicator";
    case AccessibilityRole::group: return "group";
    case AccessibilityRole::textField: return "textField";
    case AccessibilityRole::textArea: return "textArea";
    case AccessibilityRole::checkBox: return "checkBox";
    case AccessibilityRole::toggle: return "toggle";
    case AccessibilityRole::tab: return "tab";
    case AccessibilityRole::link: return "link";
    case AccessibilityRole::splitter: return "splitter";
    case AccessibilityRole::slider: return "slider";
    }
    // Reached only by a value that matches none of the cases.
    return "none";
}

void Node::invalidate() {
    // The flag keeps a node from being queued twice, however many changes arrive before the next
    // update. Unmounted nodes are ignored, so late notifications do no harm.
    if (!isMounted || isDirty) return;
    isDirty = true;
    if (auto g = graph.lock()) g->markDirty(*this);
}

namespace {

// The output of a view that shows its content's children one by one shows
// nodes of that content through aliases; a change there is a change of the
// output too.
void markOutput(Node& node, std::uint64_t stamp, bool content) {
    // A content change is also a draw change, so both stamps move; a draw change leaves remembered
    // sizes valid. The whole subtree is marked, as an alias may sit at any depth.
    if (content) node.contentStamp = stamp;
    node.drawStamp = stamp;
    for (auto& c : node.children) markOutput(*c, stamp, content);
}

void markChain(Node* n, std::uint64_t stamp, bool content) {
    // Marking runs on to the root, so a node that already has this stamp has marked ancestors too
    // and the climb can stop. Many changes in one pass thus don't walk the same path again and
    // again.
    while (n && (content ? n->contentStamp : n->drawStamp) != stamp) {
        if (content) n->contentStamp = stamp;
        n->drawStamp = stamp;
        auto p = n->parent.lock();  // the parent is owned by the tree and outlives this loop
        // For a node that resolves children, child 0 is the content and child 1 the output. A
        // change coming up from the content has to be carried over to the output, which is not
        // among its ancestors.
        if (p && p->desc && p->desc->resolvesChildren() && p->children.size() == 2 && p->children[0].get() == n)
            markOutput(*p->children[1], stamp, content);
        n = p.get();
    }
}

}  // namespace

void Node::markContentChanged(std::uint64_t stamp) { markChain(this, stamp, true); }

void Node::markDrawChanged(std::uint64_t stamp) { markChain(this, stamp, false); }

void GraphCore::startAnimating(Node& node) {
    // The flag keeps the node from entering the list twice. The list holds weak pointers, so it
    // doesn't keep a removed node alive.
    if (node.isAnimating) return;
    node.isAnimating = true;
    animating.push_back(node.weak_from_this());
}

void GraphCore::markDirty(Node& node) {
    // If several explicit transactions mark nodes before the update, the latest one stands.
    if (auto t = currentExplicitTransaction()) pendingTransaction = *t;
    dirty.push_back(node.weak_from_this());
    needsLayout = true;
    // The callback is called once per batch: further dirty nodes only join the queue while a
    // request is outstanding.
    if (!updateRequested) {
        updateRequested = true;
        if (onNeedsUpdate) onNeedsUpdate();
    }
}

// MARK: - Update

UpdatePass::UpdatePass(GraphCore& core) : core_(core), stamp_(++core.stamp) {}

void UpdatePass::updateNode(Node& node, DescPtr desc, EnvironmentValues env) {
    // Pointer equality is tried first because it spares the comparison of contents.
    bool sameDesc = node.desc == desc || desc->equalTo(*node.desc);
    bool sameEnv = node.env.identical(env);
    // This is what cuts an update short: the subtree below is left alone. Dirty nodes further down
    // are still in the queue on their own account.
    if (sameDesc && sameEnv && !node.isDirty) return;
    UpdateReason reason;
    // The old description and environment move into the reason, which keeps them alive for
    // comparison while update runs.
    reason.oldDesc = std::move(node.desc);
    reason.oldEnv = std::move(node.env);
    reason.descChanged = !sameDesc;
    reason.envChanged = !sameEnv;
    reason.invalidated = node.isDirty;
    node.desc = std::move(desc);
    node.env = std::move(env);
    // Cleared before update runs, so that an invalidation made during the update queues the node
    // again instead of being lost.
    node.isDirty = false;
    core_.needsLayout = true;
    node.markContentChanged(stamp_);
    node.desc->update(node, *this, reason);
}

void UpdatePass::reevaluate(Node& node) {
    // A queued node may since have been unmounted, or updated along with its parent; either way
    // there is nothing left to do.
    if (!node.isMounted || !node.isDirty) return;
    UpdateReason reason;
    reason.oldDesc = node.desc;
    reason.oldEnv = node.env;
    reason.descChanged = false;
    reason.envChanged = false;
    reason.invalidated = true;
    node.isDirty = false;
    core_.needsLayout = true;
    node.markContentChanged(stamp_);
    node.desc->update(node, *this, reason);
}

void UpdatePass::reconcile(Node& parent, std::vector<ChildEntry> entries) {
    if (parent.children.empty()) {
        // Nothing to match (a node just mounted): every entry is new.
        if (entries.empty()) return;
        parent.children.reserve(entries.size());
        for (auto& child : entries) parent.children.push_back(mount(parent, std::move(child)));
        core_.needsLayout = true;
        contentChanged(parent);
        return;
    }
    // The old list stays intact until the end, both to keep the nodes alive and to compare with
    // the new list.
    std::vector<NodePtr> old = std::move(parent.children);
    parent.children.clear();
    // Views still leaving keep drawing after the current children.
    std::vector<NodePtr> leaving;
    // Views already leaving are taken out before matching, so a new entry with the same key gets a
    // new node rather than one that is fading away.
    std::erase_if(old, [&](const NodePtr& n) {
        if (!n->isRemoving) return false;
        leaving.push_back(n);
        return true;
    });
    std::vector<NodePtr> matched(entries.size());
    std::vector<bool> taken(old.size(), false);

    // If old children share a key, emplace keeps the first; the others can't be matched and will
    // leave.
    std::unordered_map<ViewId, std::size_t> keyed;
    for (std::size_t j = 0; j < old.size(); ++j)
        if (old[j]->key) keyed.emplace(*old[j]->key, j);

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& child = entries[i];
        std::size_t j = old.size();
        // Keyed entries find their node wherever it was, unkeyed ones only at the same position.
        // With old keys A, B, C and entries C, A, both are kept and reordered, and B leaves.
        if (child.key) {
            auto it = keyed.find(*child.key);
            if (it != keyed.end()) j = it->second;
        } else if (i < old.size() && !old[i]->key) {
            j = i;
        }
        // A node can be taken once, so a second entry with the same key is mounted anew. A
        // different type of description is never matched, since the node's state belongs to the
        // old type.
        if (j < old.size() && !taken[j] && old[j]->desc->typeKey() == child.desc->typeKey()) {
            taken[j] = true;
            matched[i] = old[j];
        }
    }
    // Views that leave go first, so a replaced subtree disappears before
    // its successor appears.
    for (std::size_t j = 0; j < old.size(); ++j) {
        if (taken[j]) continue;
        if (auto animation = old[j]->desc->beginRemoval(*old[j], *this)) {
            old[j]->isRemoving = true;
            // The node stays mounted and in the child list while it animates out, timed from the
            // current animation time; finishRemoval can then take it out.
            core_.removals.push_back(GraphCore::Removal{old[j], *animation, core_.animationTime});
            leaving.push_back(old[j]);
        } else {
            unmount(*old[j]);
        }
    }
    parent.children.reserve(entries.size() + leaving.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto& child = entries[i];
        if (matched[i]) {
            updateNode(*matched[i], std::move(child.desc), std::move(child.env));
            parent.children.push_back(std::move(matched[i]));
        } else {
            parent.children.push_back(mount(parent, std::move(child)));
        }
    }
    if (old.size() != parent.children.size()) core_.needsLayout = true;
    // Compared by node and order before the leaving views are added back, because layout skips
    // those. A pure reorder has the same size but still counts as a change.
    bool same = old.size() == parent.children.size();
    for (std::size_t i = 0; same && i < old.size(); ++i) same = old[i] == parent.children[i];
    for (auto& n : leaving) parent.children.push_back(std::move(n));
    if (!same) contentChanged(parent);
}

void UpdatePass::contentChanged(Node& parent) {
    // Stamps the parent as well, since its cached flattened list would otherwise still name the
    // old children.
    parent.markContentChanged(stamp_);
    // Views that show this content's children one by one resolve them again.
    if (!parent.belowResolver) return;
    NodePtr child = parent.shared_from_this();
    // Climbs with the child it came from, because only a change under the first child, the
    // content, makes a resolver's output out of date. Resolvers can be nested, so the climb goes
    // on to the root.
    for (NodePtr p = parent.parent.lock(); p; child = p, p = p->parent.lock())
        if (p->desc && p->desc->resolvesChildren() && !p->children.empty() && p->children.front() == child) p->invalidate();
}

NodePtr UpdatePass::mount(Node& parent, ChildEntry child) {
    auto node = std::make_shared<Node>();
    node->desc = std::move(child.desc);
    node->env = std::move(child.env);
    node->key = std::move(child.key);
    node->parent = parent.weak_from_this();
    node->graph = parent.graph;
    node->depth = parent.depth + 1;
    // Inherited from the parent, so contentChanged can skip its climb where there is no resolver
    // above.
    node->belowResolver = parent.belowResolver || (parent.desc && parent.desc->resolvesChildren());
    node->isMounted = true;
    node->contentStamp = stamp_;
    node->drawStamp = stamp_;
    core_.needsLayout = true;
    // The mounted hook runs before the first update. The node isn't in its parent's child list
    // yet, as the caller adds it after this returns.
    node->desc->mounted(*node, *this);
    node->desc->update(*node, *this, UpdateReason{});
    return node;
}

void UpdatePass::finishRemoval(Node& parent, Node& child) {
    auto it = std::find_if(parent.children.begin(), parent.children.end(), [&](const NodePtr& n) { return n.get() == &child; });
    if (it == parent.children.end()) return;
    // The child list may hold the last reference, so this one keeps the node alive until unmount
    // has finished.
    NodePtr keep = *it;
    parent.children.erase(it);
    unmount(*keep);
    parent.markContentChanged(stamp_);
}

void UpdatePass::unmount(Node& node) {
    if (!node.isMounted) return;
    // Cleared first, so that invalidations during teardown are ignored and a second unmount does
    // nothing.
    node.isMounted = false;
    // Called while the environment and the children are still in place; parents are told before
    // their children. DestinationDesc relies on the environment here to find its registry.
    node.desc->unmounted(node, *this);
    for (auto& c : node.children) unmount(*c);
    node.children.clear();
    node.flattened.clear();
    node.slots.clear();
    node.tracker.reset();
    core_.needsLayout = true;
}

void CompositeDescBase::update(Node& node, UpdatePass& pass, const UpdateReason& reason) const {
    // An empty child list means the body has never been evaluated, as after mounting, when the
    // reason has no flag set.
    bool needsBody = reason.invalidated || reason.descChanged || node.children.empty();
    if (!needsBody && reason.envChanged) {
        needsBody = node.readsWholeEnvironment;
        // A changed environment costs a new body only if a value this body read has changed; each
        // recorded read compares its value in the old and new environment and returns true if they
        // are equal.
        for (const auto& r : node.environmentReads) {
            if (needsBody) break;
            needsBody = !r.second(reason.oldEnv, node.env);
        }
    }
    if (!needsBody) {
        // The body is kept, but the new environment still has to reach the children, which may
        // read values this node doesn't.
        for (auto& c : node.children) pass.updateNode(*c, c->desc, node.env);
        return;
    }
    // Evaluation records the reads afresh; old ones would cause needless evaluations for values
    // the body no longer uses.
    node.environmentReads.clear();
    node.readsWholeEnvironment = false;
    // The node owns the tracker, so the callback holds the node weakly to avoid a cycle.
    auto tracker = std::make_shared<ObservationTracker>([weak = node.weak_from_this()] {
        if (auto n = weak.lock()) n->invalidate();
    });
    node.tracker = tracker;
    View body;
    {
        // The scope ends before reconcile, so that what is read while the children update isn't
        // counted as a read of this body.
        ObservationScope scope(tracker);
        ViewContext ctx(node, pass);
        body = evaluate(ctx);
    }
    ++pass.core().bodyEvaluations;
    std::vector<ChildEntry> entries;
    // One entry without a key: the child survives as long as the body yields the same type of
    // description, and is replaced when the type changes.
    entries.push_back(ChildEntry{body.desc(), node.env, std::nullopt});
    pass.reconcile(node, std::move(entries));
}

ColorScheme ViewContext::colorScheme() { return environment<ColorSchemeKey>(); }

// MARK: - Layout

namespace {

// An absent dimension as a bit pattern no double arithmetic produces (a
// NaN with a payload of our own). Equal bits mean an equal proposal; the
// converse need not hold (0 and -0), which only costs a measurement.
constexpr std::uint64_t kUnspecifiedBits = 0x7ff8'0000'6e76'6b00ull;

std::uint64_t dimensionBits(const std::optional<double>& d) {
    return d ? std::bit_cast<std::uint64_t>(*d) : kUnspecifiedBits;
}

// The axis is shifted by one so that no axis, 0, stays distinct from an axis whose enumerator is
// 0.
Node::Memo::Key memoKey(ProposedViewSize proposal, std::optional<Axis> axis) {
    return {dimensionBits(proposal.width), dimensionBits(proposal.height),
            axis ? static_cast<std::uint64_t>(*axis) + 1 : 0};
}

}  // namespace

Size LayoutPass::measure(Node& node, ProposedViewSize proposal, std::optional<Axis> stackAxis) {
    const Node::Memo::Key key = memoKey(proposal, stackAxis);
    // Checked before the lookup, as the keys say nothing about the content they were measured for.
    if (node.memoStamp != node.contentStamp) {
        // Answers for an older content: their room is reused.
        node.memo.clear();
        node.memoStamp = node.contentStamp;
        node.memoNext = 0;
    }
    for (const auto& m : node.memo) {
        if (m.key == key) return m.size;
    }
    // Measuring recurses into children with axes of their own, so the outer axis is put back
    // afterwards.
    auto saved = axis_;
    axis_ = stackAxis;
    Size size = node.desc->sizeThatFits(node, proposal, *this);
    axis_ = saved;
    ++measurements_;
    // A few proposals per node are usual (nested stacks probe a dozen or
    // more): room for them is made once, and a layout that probes many
    // keeps only the latest sixteen.
    constexpr std::size_t kKept = 16;
    if (node.memo.size() < kKept) {
        if (node.memo.capacity() == 0) node.memo.reserve(8);
        node.memo.push_back({key, size});
    } else {
        // Once full, the list is a ring: the seventeenth answer overwrites slot 0, the next slot
        // 1, and so on.
        node.memo[node.memoNext] = {key, size};
        node.memoNext = (node.memoNext + 1) % kKept;
    }
    return size;
}

void LayoutPass::place(Node& node, Rect bounds, ProposedViewSize proposal) {
    // The container's frame as it stands now: one that reaches past its
    // bounds (ignoring the safe area) has moved its frame first.
    if (mirrors_) bounds.origin.x = container_->frame.minX() + container_->frame.maxX() - bounds.maxX();
    const Rect& s = safeArea_.safe;
    // How far the bounds reach past the safe area on each side, taken after mirroring. If the safe
    // area starts at y 20, a view from 0 to 100 gets 20 at the top, while one starting at 50 gets
    // -30, clamped to 0.
    EdgeInsets insets{std::clamp(s.minY() - bounds.minY(), 0.0, bounds.height()),
                      std::clamp(s.minX() - bounds.minX(), 0.0, bounds.width()),
                      std::clamp(bounds.maxY() - s.maxY(), 0.0, bounds.height()),
                      std::clamp(bounds.maxX() - s.maxX(), 0.0, bounds.width())};
    if (!(node.frame == bounds) || !(node.safeAreaInsets == insets)) node.markDrawChanged(stamp_);
    // Called before the new frame is stored, so the node still has its old frame at that moment.
    if (frameChanged_ && !(node.frame == bounds)) frameChanged_(node, node.frame, bounds);
    node.frame = bounds;
    node.safeAreaInsets = insets;
    // Set only once the node's frame is final, since mirrored children are reflected within it.
    // The node's own layout direction decides for its children, and the outer values return for
    // its siblings.
    const Node* outer = std::exchange(container_, &node);
    const bool outerMirrors = std::exchange(mirrors_, node.env.get<LayoutDirectionKey>() == LayoutDirection::rightToLeft);
    node.desc->placeChildren(node, bounds, proposal, *this);
    container_ = outer;
    mirrors_ = outerMirrors;
}

void LayoutPass::flattenInto(const NodePtr& node, std::vector<NodePtr>& out) {
    if (node->isRemoving) return;
    switch (node->desc->kind()) {
    case ViewKind::regular: out.push_back(node); break;
    case ViewKind::transparent:
    case ViewKind::list: {
        // Wrappers and lists are replaced by the regular nodes inside them, taken from their own
        // cache.
        const auto& nodes = flatten(*node);
        out.insert(out.end(), nodes.begin(), nodes.end());
        break;
    }
    case ViewKind::empty: break;
    case ViewKind::alias:
        // The target may itself be a wrapper, a list or another alias, so it is flattened in turn;
        // one without a target adds nothing.
        if (auto t = node->desc->aliasTarget(*node)) flattenInto(t, out);
        break;
    }
}

// Avoids copying where it can: the span refers to the node pointer itself, to the node's cached
// list or, for an alias, to storage. The caller has to keep all three alive and unchanged while
// using it.
std::span<const NodePtr> LayoutPass::flattenChild(const NodePtr& node, std::vector<NodePtr>& storage) {
    if (!node || node->isRemoving) return {};
    switch (node->desc->kind()) {
    case ViewKind::regular: return {&node, 1};
    case ViewKind::transparent:
    case ViewKind::list: return flatten(*node);
    case ViewKind::empty: return {};
    case ViewKind::alias: break;
    }
    storage.clear();
    flattenInto(node, storage);
    return storage;
}

const std::vector<NodePtr>& LayoutPass::flatten(const Node& node) {
    // Any change below the node, an alias's target included, moves its
    // contentStamp (as for the size memo).
    if (node.flattenedStamp != node.contentStamp) {
        std::vector<NodePtr> out;
        out.reserve(node.children.size());
        for (const auto& c : node.children) flattenInto(c, out);
        // Built aside and then moved in. The reference returned holds until the node's content
        // changes and it is flattened again, or until it is unmounted.
        node.flattened = std::move(out);
        node.flattenedStamp = node.contentStamp;
    }
    return node.flattened;
}

std::optional<double> LayoutPass::explicitAlignment(Node& node, const AlignmentID& guide, Size size) {
    return node.desc->explicitAlignment(node, guide, size, *this);
}

}  // namespace nvk::ui
