#include "nvk/ui/ViewGraph.h"

#include "nvk/ui/PointerTarget.h"

#include <algorithm>
#include <chrono>

#include "AccessibilityActionsDesc.h"
#include "Controls.h"
#include "InputRouter.h"
#include "Internal.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/RenderContext.h"
#include "nvk/ui/ScrollView.h"

namespace nvk::ui {

namespace {

// Passes drained per update before giving up on a view that keeps
// invalidating itself; the rest is left for the next update.
constexpr int kMaxUpdateRounds = 64;

class RootDesc final : public ViewDesc {
public:
    explicit RootDesc(View content) : content_(std::move(content)) {}
    const void* typeKey() const override {
        static const char key = 0;
        return &key;
    }
    ViewKind kind() const override { return ViewKind::transparent; }
    bool isStructural() const override { return true; }
    void update(Node& node, UpdatePass& pass, const UpdateReason&) const override {
        std::vector<ChildEntry> entries;
        entries.push_back(ChildEntry{content_.desc(), node.env, std::nullopt});
        pass.reconcile(node, std::move(entries));
    }

private:
    View content_;
};

// The children a node shows: an alias shows what it stands for (the
// content a view reached child by child is shown through its output), a
// choice among candidates the chosen one; in tree order, the reading order.
std::vector<NodePtr> shownChildren(const Node& node) {
    if (node.desc->kind() == ViewKind::alias) {
        auto t = node.desc->aliasTarget(node);
        if (!t) return {};
        return {t};
    }
    std::vector<NodePtr> storage;
    const auto& drawn = node.desc->drawOrder(node, storage);
    // The same children, perhaps reordered (z-index, one drawn behind).
    if (&drawn == &node.children || drawn.size() == node.children.size()) return node.children;
    std::vector<NodePtr> shown;
    for (const auto& c : node.children)
        if (std::find(drawn.begin(), drawn.end(), c) != drawn.end()) shown.push_back(c);
    return shown;
}

Rect unionRect(const Rect& a, const Rect& b) {
    double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

// Frames of transparent and list nodes: the union of their children's.
void assignGroupFrames(Node& node) {
    for (auto& c : node.children) assignGroupFrames(*c);
    if (node.desc->kind() == ViewKind::alias) {
        if (auto t = node.desc->aliasTarget(node)) node.frame = t->frame;
        return;
    }
    if (node.desc->kind() == ViewKind::regular || node.children.empty()) return;
    Rect r = node.children.front()->frame;
    for (std::size_t i = 1; i < node.children.size(); ++i) r = unionRect(r, node.children[i]->frame);
    node.frame = r;
    // A modifier's geometry is its content's, safe-area insets included.
    if (node.children.size() == 1) node.safeAreaInsets = node.children.front()->safeAreaInsets;
}

bool hitPath(const NodePtr& node, Point p, std::vector<NodePtr>& path) {
    if (!node->isMounted || node->isRemoving || !node->desc->isHitTestable(*node)) return false;
    Point q = p;
    if (auto t = node->desc->visualTransform(*node)) q = t->inverted().apply(p);
    if (node->desc->clipsHitTesting(*node) && !node->frame.contains(q)) return false;
    path.push_back(node);
    std::vector<NodePtr> storage;
    const auto& order = node->desc->drawOrder(*node, storage);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (hitPath(*it, q, path)) return true;
    if (node->frame.contains(q) && node->desc->hitsContent(*node, q)) return true;
    path.pop_back();
    return false;
}

void collectHover(const NodePtr& node, Point p, std::vector<NodePtr>& out) {
    if (!node->isMounted || node->isRemoving || !node->desc->isHitTestable(*node)) return;
    Point q = p;
    if (auto t = node->desc->visualTransform(*node)) q = t->inverted().apply(p);
    if (node->desc->clipsHitTesting(*node) && !node->frame.contains(q)) return;
    if (dynamic_cast<const detail::HoverDesc*>(node->desc.get()) && node->frame.contains(q)) out.push_back(node);
    for (const auto& c : shownChildren(*node)) collectHover(c, q, out);
}

const detail::ButtonDesc* asButton(const NodePtr& n) { return dynamic_cast<const detail::ButtonDesc*>(n->desc.get()); }
bool isButton(const Node& n) { return dynamic_cast<const detail::ButtonDesc*>(n.desc.get()) != nullptr; }

// A button inside the one being named keeps its texts: it is an element
// of its own (collectNestedControls).
void collectTexts(const Node& node, std::string& out, bool top = true) {
    if (!top && isButton(node)) return;
    if (auto e = node.desc->accessibilityElement(node); e && e->role == AccessibilityRole::staticText) {
        if (!out.empty()) out += ' ';
        out += e->label;
    }
    for (const auto& c : shownChildren(node)) collectTexts(*c, out, false);
}

void collectNestedControls(const Node& button, std::vector<AccessibilityElement>& out, const Node* modal, bool outside);

// `outside`: the node lies outside the shown modal view, so the elements
// it makes are hidden (those its modal descendant makes are not).
void collectElements(const Node& node, std::vector<AccessibilityElement>& out, const Node* modal = nullptr,
                     bool outside = false) {
    if (node.isRemoving) return;
    if (&node == modal) outside = false;
    if (auto e = node.desc->accessibilityElement(node)) {
        if (e->role == AccessibilityRole::button && e->label.empty()) collectTexts(node, e->label);
        if (outside) e->isHidden = true;
        if (dynamic_cast<const detail::ButtonDesc*>(node.desc.get()) && e->isEnabled && !outside) {
            // Pressed from outside (a screen reader): the node's button as
            // it is then, if it is still there and enabled.
            e->activate = [weak = std::weak_ptr<const Node>(node.shared_from_this())] {
                auto n = weak.lock();
                if (!n || !n->isMounted || !n->env.get<IsEnabledKey>()) return;
                DescPtr keep = n->desc;
                if (auto* b = dynamic_cast<const detail::ButtonDesc*>(keep.get())) b->trigger();
            };
        }
        const bool button = isButton(node);
        out.push_back(std::move(*e));
        if (button) collectNestedControls(node, out, modal, outside);
        return;
    }
    std::vector<AccessibilityElement> sub;
    for (const auto& c : shownChildren(node)) collectElements(*c, sub, modal, outside);
    // A control in the keyboard order lends that to its first element.
    const auto focused = detail::keyboardFocusState(node);
    if (focused && !sub.empty() && !sub.front().isHidden) {
        sub.front().isFocusable = true;
        sub.front().isFocused = *focused;
    }
    const std::size_t before = sub.size();
    node.desc->applyAccessibility(node, sub);
    // A node that makes its elements itself (an embedded AppKit view, such
    // as a text field) lends them its place in the keyboard order too.
    if (focused && before == 0 && !sub.empty() && !sub.front().isHidden) {
        sub.front().isFocusable = true;
        sub.front().isFocused = *focused;
    }
    // A group element this node put in front.
    if (outside && sub.size() > before)
        for (std::size_t i = 0; i < sub.size() - before; ++i) sub[i].isHidden = true;
    out.insert(out.end(), std::make_move_iterator(sub.begin()), std::make_move_iterator(sub.end()));
}

// Buttons inside a button (a pressable banner's Close) are elements of
// their own after it, each with the modifiers around it (its label, its
// place in the keyboard order): the views of its chain of single children.
void findNestedButtons(const Node& node, const Node& head, std::vector<AccessibilityElement>& out, const Node* modal,
                       bool outside) {
    if (node.isRemoving) return;
    if (&node == modal) outside = false;
    if (isButton(node)) {
        collectElements(head, out, modal, outside);
        return;
    }
    const auto children = shownChildren(node);
    for (const auto& c : children) findNestedButtons(*c, children.size() == 1 ? head : *c, out, modal, outside);
}

void collectNestedControls(const Node& button, std::vector<AccessibilityElement>& out, const Node* modal, bool outside) {
    for (const auto& c : shownChildren(button)) findNestedButtons(*c, *c, out, modal, outside);
}

// The frontmost shown view with the modal trait (the last in tree order),
// as the outermost node of its chain of single children: the modifiers
// around the trait (an escape action among them) belong to the view.
const Node* findModal(const Node& node, const Node* chainHead = nullptr) {
    if (node.isRemoving) return nullptr;
    const Node* head = chainHead ? chainHead : &node;
    const Node* found = nullptr;
    if (auto* d = dynamic_cast<const detail::AccessibilityTraitsDesc*>(node.desc.get()); d && d->traits().isModal)
        found = head;
    const auto children = shownChildren(node);
    for (const auto& c : children)
        if (const Node* inner = findModal(*c, children.size() == 1 ? head : nullptr)) found = inner;
    return found;
}

void followModal(Node& root, GraphCore& core, detail::InputRouter& input) {
    const Node* modal = findModal(root);
    input.modalChanged(core, modal ? std::const_pointer_cast<Node>(modal->shared_from_this()) : nullptr);
    input.followNavigation(core, std::const_pointer_cast<Node>(root.shared_from_this()));
}

const detail::AccessibilityActionDesc* lastEscapeAction(const Node& node) {
    if (node.isRemoving) return nullptr;
    const detail::AccessibilityActionDesc* found = nullptr;
    if (auto* d = dynamic_cast<const detail::AccessibilityActionDesc*>(node.desc.get());
        d && d->actionKind() == AccessibilityActionKind::escape && d->action())
        found = d;
    for (const auto& c : shownChildren(node))
        if (auto* inner = lastEscapeAction(*c)) found = inner;
    return found;
}

}  // namespace

ViewGraph::ViewGraph(View root, EnvironmentValues environment)
    : core_(std::make_shared<GraphCore>()),
      environment_(std::move(environment)),
      input_(std::make_unique<detail::InputRouter>()),
      clock_([] {
          return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      }) {
    root_ = std::make_shared<Node>();
    root_->desc = detail::makeDesc<RootDesc>(std::move(root));
    root_->env = environment_;
    root_->graph = core_;
    root_->isMounted = true;
    UpdatePass pass(*core_);
    root_->desc->update(*root_, pass, UpdateReason{});
    runActions(pass);
    update();
}

ViewGraph::~ViewGraph() {
    input_->cancel();
    // Leave the tree so tasks are cancelled and disappear actions run while
    // the graph still exists.
    core_->onNeedsUpdate = nullptr;
    UpdatePass pass(*core_);
    pass.reconcile(*root_, {});
    for (auto& a : pass.takeActions()) a();
    root_->isMounted = false;
}

void ViewGraph::setRoot(View root) {
    UpdatePass pass(*core_);
    pass.updateNode(*root_, detail::makeDesc<RootDesc>(std::move(root)), environment_);
    runActions(pass);
    update();
}

void ViewGraph::setEnvironment(EnvironmentValues environment) {
    environment_ = std::move(environment);
    UpdatePass pass(*core_);
    pass.updateNode(*root_, root_->desc, environment_);
    runActions(pass);
    update();
}

void ViewGraph::setNeedsUpdateHandler(std::function<void()> handler) {
    core_->onNeedsUpdate = std::move(handler);
    if (core_->onNeedsUpdate && needsUpdate()) core_->onNeedsUpdate();
}

bool ViewGraph::needsUpdate() const {
    return std::any_of(core_->dirty.begin(), core_->dirty.end(), [](const auto& w) {
        auto n = w.lock();
        return n && n->isMounted && n->isDirty;
    });
}

void ViewGraph::runActions(UpdatePass& pass) {
    // Actions may enqueue nothing into this pass (they run outside it), but
    // may invalidate views, which the caller's loop picks up.
    for (auto& a : pass.takeActions()) a();
}

void ViewGraph::update() {
    core_->updateRequested = true;  // invalidations from here on are handled by this loop
    // A second pass takes what moving focus after a modal view came or went
    // invalidated (the rings), so the frame shows it at once.
    for (int pass = 0; pass < 2 && !core_->dirty.empty(); ++pass) {
        updateRounds();
        followModal(*root_, *core_, *input_);
    }
    core_->updateRequested = false;
    finishUpdate();
}

void ViewGraph::updateRounds() {
    for (int round = 0; round < kMaxUpdateRounds && !core_->dirty.empty(); ++round) {
        std::vector<NodePtr> nodes;
        for (auto& w : std::exchange(core_->dirty, {}))
            if (auto n = w.lock(); n && n->isMounted && n->isDirty) nodes.push_back(std::move(n));
        std::stable_sort(nodes.begin(), nodes.end(), [](const NodePtr& a, const NodePtr& b) { return a->depth < b->depth; });
        // Changes made inside withTransaction update under its transaction.
        core_->transaction = core_->pendingTransaction.value_or(Transaction{});
        core_->pendingTransaction.reset();
        if (auto a = core_->activeAnimation()) core_->updateAnimation = *a;
        UpdatePass pass(*core_);
        for (auto& n : nodes) pass.reevaluate(*n);
        core_->transaction = Transaction{};
        runActions(pass);
    }
}

void ViewGraph::finishUpdate() {
    // Focus moved: the next layout scrolls it into view. Focus that is not
    // revealed (a click's, or none) asks for no layout of its own.
    if (auto focused = core_->focused.lock(); focused != revealedFocus_.lock()) {
        if (focused && focused->isMounted && core_->focusVisible) {
            core_->needsLayout = true;
        } else {
            revealedFocus_ = focused;
        }
    }
    if (!core_->dirty.empty()) {
        core_->updateRequested = true;
        if (core_->onNeedsUpdate) core_->onNeedsUpdate();
    }
}

Size ViewGraph::sizeThatFits(ProposedViewSize proposal) {
    LayoutPass pass(++core_->layoutGeneration, ++core_->stamp);
    auto inset = [](std::optional<double> v, double by) { return v ? std::optional(std::max(0.0, *v - by)) : v; };
    ProposedViewSize inner{inset(proposal.width, safeAreaInsets_.horizontal()),
                           inset(proposal.height, safeAreaInsets_.vertical())};
    Size s = measureNodes(LayoutPass::flatten(*root_), inner, pass);
    core_->sizesComputed += pass.measurements();
    return {s.width + safeAreaInsets_.horizontal(), s.height + safeAreaInsets_.vertical()};
}

void ViewGraph::setSafeAreaInsets(EdgeInsets insets) {
    if (insets == safeAreaInsets_) return;
    safeAreaInsets_ = insets;
    core_->needsLayout = true;
}

void ViewGraph::layout(Size size) {
    size_ = size;
    LayoutPass pass(++core_->layoutGeneration, ++core_->stamp);
    const EdgeInsets& in = safeAreaInsets_;
    Rect full(0, 0, size.width, size.height);
    Rect safe(in.leading, in.top, std::max(0.0, size.width - in.horizontal()), std::max(0.0, size.height - in.vertical()));
    pass.setSafeArea({safe, full});
    if (core_->updateAnimation || !core_->animatedScopes.empty() || !core_->frameAnimations.empty())
        pass.setFrameChangeHandler([this](Node& node, const Rect& from, const Rect& to) { frameChanged(node, from, to); });
    const auto& nodes = LayoutPass::flatten(*root_);
    Size content = measureNodes(nodes, ProposedViewSize(safe.size), pass);
    Rect bounds(safe.minX() + (safe.width() - content.width) / 2, safe.minY() + (safe.height() - content.height) / 2,
                content.width, content.height);
    placeNodes(nodes, bounds, ProposedViewSize(content), pass);
    assignGroupFrames(*root_);
    core_->sizesComputed += pass.measurements();
    core_->needsLayout = false;
    core_->updateAnimation.reset();
    core_->animatedScopes.clear();

    std::vector<std::function<void()>> actions;
    std::erase_if(core_->layoutObservers, [](const auto& w) {
        auto n = w.lock();
        return !n || !n->isMounted;
    });
    auto observers = core_->layoutObservers;
    core_->geometryPending = false;
    for (auto& w : observers)
        if (auto n = w.lock(); n && n->desc->observesGeometryFirst()) n->desc->layoutFinished(*n, actions);
    if (!core_->geometryPending) {
        for (auto& w : observers)
            if (auto n = w.lock(); n && !n->desc->observesGeometryFirst()) n->desc->layoutFinished(*n, actions);
    }
    for (auto& a : actions) a();
    // Views built at layout (a geometry reader's) may have brought or taken
    // a modal view.
    followModal(*root_, *core_, *input_);
    revealFocus();
}

void ViewGraph::revealFocus() {
    // A view that takes focus from the keyboard or the program is scrolled
    // into view (a click focuses what the pointer already shows, and must
    // not move the content under it).
    auto focused = core_->focused.lock();
    if (focused == revealedFocus_.lock()) return;
    revealedFocus_ = focused;
    if (focused && focused->isMounted && core_->focusVisible) scrollToReveal(*focused);
}

DisplayList ViewGraph::render() const {
    // Frames on their way to a new layout are drawn where they are now.
    struct Swap {
        NodePtr node;
        Rect frame;
    };
    std::vector<Swap> swapped;
    for (const auto& f : core_->frameAnimations) {
        auto n = f.node.lock();
        if (!n || !n->isMounted) continue;
        AnimationTrack track{{f.from.minX(), f.from.minY(), f.from.width(), f.from.height()},
                             {f.to.minX(), f.to.minY(), f.to.width(), f.to.height()},
                             f.animation,
                             f.start};
        auto v = track.valueAt(core_->animationTime);
        swapped.push_back({n, n->frame});
        n->frame = Rect(v[0], v[1], v[2], v[3]);
    }
    DisplayList list;
    RenderContext ctx(list, &core_->nodesRecorded);
    ctx.render(*root_);
    for (auto& s : swapped) s.node->frame = s.frame;
    return list;
}

void ViewGraph::frameChanged(Node& node, const Rect& from, const Rect& to) {
    auto& anims = core_->frameAnimations;
    auto it = std::find_if(anims.begin(), anims.end(), [&](const auto& f) { return f.node.lock().get() == &node; });
    // A view placed for the first time appears where it is laid out.
    std::optional<Animation> animation;
    if (!(from == Rect())) {
        for (const Node* n = &node; n && !animation; n = n->parent.lock().get())
            for (const auto& [scope, a] : core_->animatedScopes)
                if (scope.lock().get() == n) animation = a;
        if (!animation) animation = core_->updateAnimation;
    }
    if (!animation) {
        if (it != anims.end()) anims.erase(it);
        return;
    }
    Rect start = from;
    if (it != anims.end()) {
        AnimationTrack track{{it->from.minX(), it->from.minY(), it->from.width(), it->from.height()},
                             {it->to.minX(), it->to.minY(), it->to.width(), it->to.height()},
                             it->animation,
                             it->start};
        auto v = track.valueAt(core_->animationTime);
        start = Rect(v[0], v[1], v[2], v[3]);
        anims.erase(it);
    }
    anims.push_back(GraphCore::FrameAnimation{node.weak_from_this(), start, to, *animation, core_->animationTime});
}

bool ViewGraph::isAnimating() const {
    return !core_->animating.empty() || !core_->frameAnimations.empty() || !core_->removals.empty();
}

bool ViewGraph::setAnimationTime(double seconds) {
    core_->animationTime = seconds;
    if (!isAnimating()) return false;
    std::uint64_t stamp = ++core_->stamp;
    auto nodes = std::exchange(core_->animating, {});
    for (auto& w : nodes) {
        auto n = w.lock();
        if (!n) continue;
        if (n->isMounted && n->desc->advanceAnimation(*n, seconds, stamp)) {
            core_->animating.push_back(std::move(w));
        } else {
            n->isAnimating = false;
        }
    }
    std::erase_if(core_->frameAnimations, [&](const GraphCore::FrameAnimation& f) {
        auto n = f.node.lock();
        if (!n || !n->isMounted) return true;
        n->markDrawChanged(stamp);
        return f.animation.isFinished(seconds - f.start);
    });
    std::vector<NodePtr> ended;
    std::erase_if(core_->removals, [&](const GraphCore::Removal& r) {
        auto n = r.node.lock();
        if (!n || !n->isMounted) return true;
        if (!r.animation.isFinished(seconds - r.start)) return false;
        ended.push_back(std::move(n));
        return true;
    });
    if (!ended.empty()) {
        UpdatePass pass(*core_);
        for (auto& n : ended)
            if (auto p = n->parent.lock()) pass.finishRemoval(*p, *n);
        core_->needsLayout = true;
        runActions(pass);
    }
    return true;
}

NodePtr ViewGraph::hitTest(Point location) const {
    std::vector<NodePtr> path;
    if (!hitPath(root_, location, path)) return nullptr;
    return path.back();
}

void ViewGraph::updateHover(Point location, bool inside) {
    std::vector<NodePtr> now;
    if (inside) collectHover(root_, location, now);
    std::vector<std::weak_ptr<Node>> next;
    for (auto& n : now) next.push_back(n);
    auto contains = [](const std::vector<NodePtr>& v, const NodePtr& n) { return std::find(v.begin(), v.end(), n) != v.end(); };
    std::vector<NodePtr> previous;
    for (auto& w : hovered_)
        if (auto n = w.lock()) previous.push_back(n);
    hovered_ = std::move(next);
    for (auto& n : previous)
        if (!contains(now, n) && n->isMounted) static_cast<const detail::HoverDesc&>(*n->desc).call(false);
    for (auto& n : now)
        if (!contains(previous, n)) static_cast<const detail::HoverDesc&>(*n->desc).call(true);
}

void ViewGraph::hoverPointerTarget(Point location, bool inside) {
    NodePtr now;
    if (inside) {
        std::vector<NodePtr> path;
        hitPath(root_, location, path);
        for (auto it = path.rbegin(); it != path.rend() && !now; ++it)
            if (dynamic_cast<const PointerTarget*>((*it)->desc.get())) now = *it;
    }
    auto before = hoveredPointerTarget_.lock();
    hoveredPointerTarget_ = now;
    if (before && before != now && before->isMounted) {
        DescPtr desc = before->desc;
        dynamic_cast<const PointerTarget&>(*desc).pointerHovered(*before, location, false);
    }
    if (now) {
        DescPtr desc = now->desc;
        dynamic_cast<const PointerTarget&>(*desc).pointerHovered(*now, location, true);
    }
}

void ViewGraph::pointerMoved(Point location) {
    updateHover(location, true);
    input_->hover(root_, location, true, environment_.get<CursorKey>());
    // Motion with a button down belongs to the press.
    if (pressedPointerTarget_.expired() && otherButtonTargets_.empty() && !input_->isTracking()) {
        hoverPointerTarget(location, true);
    }
    if (auto target = pressedPointerTarget_.lock(); target && target->isMounted) {
        DescPtr desc = target->desc;
        dynamic_cast<const PointerTarget&>(*desc).pointerDragged(*target, location);
    }
    if (input_->pointerMoved(location, clock_())) return;
    if (auto button = pressedButton_.lock()) {
        std::vector<NodePtr> path;
        hitPath(root_, location, path);
        bool inside = std::find(path.begin(), path.end(), button) != path.end();
        auto& data = button->dataAs<detail::ButtonNodeData>();
        if (data.isPressed != inside) {
            data.isPressed = inside;
            button->invalidate();
        }
    }
}

void ViewGraph::pointerDown(Point location) {
    std::vector<NodePtr> path;
    if (!hitPath(root_, location, path)) return;
    // A press on a text field's box, off anything inside that takes it, is
    // a press into the field at its nearest point.
    if (auto field = detail::fieldForBoxPress(path)) {
        const Rect f = field->frame;
        auto clampInto = [](double v, double lo, double hi) { return hi > lo + 1 ? std::clamp(v, lo + 0.5, hi - 0.5) : (lo + hi) / 2; };
        const Point inside{clampInto(location.x, f.minX(), f.maxX()), clampInto(location.y, f.minY(), f.maxY())};
        std::vector<NodePtr> into;
        if (hitPath(root_, inside, into) && std::find(into.begin(), into.end(), field) != into.end()) {
            path = std::move(into);
            location = inside;
        }
    }
    input_->focusFromPress(path);
    if (input_->pointerDown(path, location, clock_())) return;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (auto* pointerTarget = dynamic_cast<const PointerTarget*>((*it)->desc.get())) {
            if (!(*it)->env.get<IsEnabledKey>()) return;
            DescPtr desc = (*it)->desc;
            if (pointerTarget->pointerDown(**it, location)) {
                pressedPointerTarget_ = *it;
                return;
            }
            continue;
        }
        if (auto* target = detail::asClickTarget(**it)) {
            auto part = target->clickPart(**it, location, false);
            if (!part) continue;
            if (!(*it)->env.get<IsEnabledKey>()) return;
            pressedTarget_ = *it;
            pressedPart_ = *part;
            return;
        }
        if (!asButton(*it)) continue;
        if (!(*it)->env.get<IsEnabledKey>()) return;
        (*it)->dataAs<detail::ButtonNodeData>().isPressed = true;
        (*it)->invalidate();
        pressedButton_ = *it;
        return;
    }
}

void ViewGraph::pointerUp(Point location) {
    if (auto target = pressedPointerTarget_.lock()) {
        pressedPointerTarget_.reset();
        if (!target->isMounted) return;
        DescPtr desc = target->desc;
        dynamic_cast<const PointerTarget&>(*desc).pointerUp(*target, location);
        return;
    }
    if (input_->pointerUp(location, clock_())) return;
    if (auto target = pressedTarget_.lock()) {
        pressedTarget_.reset();
        if (!target->isMounted) return;
        std::vector<NodePtr> path;
        hitPath(root_, location, path);
        if (std::find(path.begin(), path.end(), target) == path.end()) return;
        DescPtr desc = target->desc;
        auto* clickTarget = detail::asClickTarget(*target);
        if (clickTarget && clickTarget->clickPart(*target, location, false) == pressedPart_ &&
            target->env.get<IsEnabledKey>())
            clickTarget->click(*target, pressedPart_, location, false);
        return;
    }
    auto button = pressedButton_.lock();
    pressedButton_.reset();
    if (!button || !button->isMounted) return;
    std::vector<NodePtr> path;
    hitPath(root_, location, path);
    bool inside = std::find(path.begin(), path.end(), button) != path.end();
    button->dataAs<detail::ButtonNodeData>().isPressed = false;
    button->invalidate();
    if (inside && button->env.get<IsEnabledKey>()) {
        // Keep the description alive through the action, which may replace it.
        DescPtr desc = button->desc;
        static_cast<const detail::ButtonDesc&>(*desc).trigger();
    }
}

void ViewGraph::pointerCancelled() {
    // Released where nothing is: buttons and click targets let go without
    // acting; a gesture is cancelled first, so no drag ends there.
    if (pressedPointerTarget_.expired()) input_->cancel();
    pointerUp({-1e9, -1e9});
}

void ViewGraph::pointerExited() {
    updateHover({}, false);
    input_->hover(root_, {}, false, environment_.get<CursorKey>());
    hoverPointerTarget({}, false);
}

bool ViewGraph::otherButton(Point location, int button, bool isDown) {
    auto slot = std::find_if(otherButtonTargets_.begin(), otherButtonTargets_.end(),
                             [button](const auto& entry) { return entry.first == button; });
    if (!isDown) {
        if (slot == otherButtonTargets_.end()) return false;
        auto target = slot->second.lock();
        otherButtonTargets_.erase(slot);
        if (!target || !target->isMounted) return false;
        DescPtr desc = target->desc;
        return dynamic_cast<const PointerTarget&>(*desc).otherButton(*target, location, button, false);
    }
    if (slot != otherButtonTargets_.end()) otherButtonTargets_.erase(slot);
    std::vector<NodePtr> path;
    if (!hitPath(root_, location, path)) return false;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        auto* target = dynamic_cast<const PointerTarget*>((*it)->desc.get());
        if (!target) continue;
        if (!(*it)->env.get<IsEnabledKey>()) return false;
        DescPtr desc = (*it)->desc;
        if (target->otherButton(**it, location, button, true)) {
            otherButtonTargets_.emplace_back(button, *it);
            return true;
        }
    }
    return false;
}

void ViewGraph::pointerTick() { input_->tick(clock_()); }

bool ViewGraph::isTrackingPointer() const { return input_->isTracking(); }

void ViewGraph::setClock(std::function<double()> clock) { clock_ = std::move(clock); }

bool ViewGraph::keyDown(const KeyPressEvent& key) {
    // A modal view owns the keyboard while it shows: its escape action runs
    // before any cancel button, and nothing it covers takes keys.
    const Node* modal = findModal(*root_);
    if (!modal) return input_->keyDown(root_, key);
    NodePtr scope = std::const_pointer_cast<Node>(modal->shared_from_this());
    return input_->keyDown(scope, key, [this] { return performAccessibilityEscape(); });
}

bool ViewGraph::moveFocusFrom(Point from, bool backward) {
    const Node* modal = findModal(*root_);
    NodePtr scope = modal ? std::const_pointer_cast<Node>(modal->shared_from_this()) : root_;
    const bool moved = input_->moveFocus(scope, hitTest(from), backward);
    if (moved) revealFocus();
    return moved;
}

std::optional<Rect> ViewGraph::focusedFrame() const {
    auto focused = core_->focused.lock();
    if (!focused || !focused->isMounted) return std::nullopt;
    return focused->frame;
}

bool ViewGraph::showsFocusRing() const {
    auto focused = core_->focused.lock();
    return focused && focused->isMounted && detail::showsFocusRing(*focused);
}

void ViewGraph::secondaryClick(Point location) {
    std::vector<NodePtr> path;
    if (!hitPath(root_, location, path)) return;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        auto* target = detail::asClickTarget(**it);
        if (!target) continue;
        auto part = target->clickPart(**it, location, true);
        if (!part) continue;
        if (!(*it)->env.get<IsEnabledKey>()) return;
        // Keep the description alive through the action, which may replace it.
        DescPtr desc = (*it)->desc;
        target->click(**it, *part, location, true);
        return;
    }
}

// Embedded views under the pointer are offered the step inside the
// dispatch, before the scroll views that enclose them.
bool ViewGraph::scroll(Point location, const ScrollEvent& event) { return dispatchScroll(root_, location, event); }

std::vector<AccessibilityElement> ViewGraph::accessibilityElements(bool includeHidden) const {
    std::vector<AccessibilityElement> out;
    const Node* modal = findModal(*root_);
    collectElements(*root_, out, modal, modal != nullptr);
    if (!includeHidden) std::erase_if(out, [](const AccessibilityElement& e) { return e.isHidden; });
    return out;
}

namespace {
bool findSubtitle(const Node& node, std::optional<std::string>& out) {
    bool found = false;
    if (auto* d = dynamic_cast<const detail::NavigationSubtitleDesc*>(node.desc.get())) {
        out = d->subtitle();
        found = true;
    }
    for (const auto& c : node.children)
        if (findSubtitle(*c, out)) return true;
    return found;
}
}  // namespace

std::optional<std::string> ViewGraph::navigationSubtitle() const {
    std::optional<std::string> out;
    findSubtitle(*root_, out);
    return out;
}

bool ViewGraph::hasModalAccessibilityElement() const { return findModal(*root_) != nullptr; }

bool ViewGraph::performAccessibilityEscape() {
    const Node* modal = findModal(*root_);
    auto* desc = lastEscapeAction(modal ? *modal : *root_);
    if (!desc) return false;
    // Keep the action alive through the call, which may replace the view.
    auto action = desc->action();
    action();
    return true;
}

std::optional<AccessibilityElement> ViewGraph::element(std::string_view identifier) const {
    for (auto& e : accessibilityElements(true))
        if (e.identifier == identifier) return e;
    return std::nullopt;
}

}  // namespace nvk::ui
