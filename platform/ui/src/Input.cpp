#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

#include "AccessibilityActionsDesc.h"
#include "Controls.h"
#include "InputRouter.h"
#include "Internal.h"
#include "nvk/ui/DescSupport.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GraphCore.h"
#include "nvk/ui/KeyFocusTarget.h"
#include "nvk/ui/PointerTarget.h"

namespace nvk::ui {

namespace detail {

class GestureDesc final : public TransparentDesc {
public:
    GestureDesc(View child, Gesture gesture, GesturePriority priority, GestureMask mask)
        : TransparentDesc(std::move(child)), gesture_(std::move(gesture)), priority_(priority), mask_(mask) {}
    const Gesture& gesture() const { return gesture_; }
    GesturePriority priority() const { return priority_; }
    GestureMask mask() const { return mask_; }

private:
    Gesture gesture_;
    GesturePriority priority_;
    GestureMask mask_;
};

class ContentShapeDesc final : public TransparentDesc {
public:
    ContentShapeDesc(View child, AnyShape shape, bool isRectangle)
        : TransparentDesc(std::move(child)), shape_(std::move(shape)), isRectangle_(isRectangle) {}
    bool hitsContent(const Node& node, Point p) const override {
        return isRectangle_ || shape_.path(node.frame).contains(p);
    }

private:
    AnyShape shape_;
    bool isRectangle_;
};

class ContinuousHoverDesc final : public TransparentDesc {
public:
    ContinuousHoverDesc(View child, CoordinateSpace space, std::function<void(HoverPhase)> action)
        : TransparentDesc(std::move(child)), space_(space), action_(std::move(action)) {}
    void call(const Node& node, bool active, Point location) const {
        if (!action_) return;
        location = location - coordinateSpaceOrigin(node, space_);
        action_(HoverPhase{active, location});
    }

private:
    CoordinateSpace space_;
    std::function<void(HoverPhase)> action_;
};

class CursorDesc final : public TransparentDesc {
public:
    CursorDesc(View child, std::string name) : TransparentDesc(std::move(child)), name_(std::move(name)) {}
    bool sameParameters(const ViewDesc& o) const override { return static_cast<const CursorDesc&>(o).name_ == name_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

class ShortcutDesc final : public TransparentDesc {
public:
    ShortcutDesc(View child, KeyboardShortcut shortcut) : TransparentDesc(std::move(child)), shortcut_(std::move(shortcut)) {}
    bool sameParameters(const ViewDesc& o) const override { return static_cast<const ShortcutDesc&>(o).shortcut_ == shortcut_; }
    const KeyboardShortcut& shortcut() const { return shortcut_; }

private:
    KeyboardShortcut shortcut_;
};

class TextFieldBoxDesc final : public TransparentDesc {
public:
    using TransparentDesc::TransparentDesc;
};

// A layer of the keyboard (keyboardLayer()): Return and Escape act in it.
class KeyboardLayerDesc final : public TransparentDesc {
public:
    using TransparentDesc::TransparentDesc;
};

class KeyPressDesc final : public TransparentDesc {
public:
    KeyPressDesc(View child, std::function<bool(const KeyPressEvent&)> action)
        : TransparentDesc(std::move(child)), action_(std::move(action)) {}
    bool call(const KeyPressEvent& k) const { return action_ && action_(k); }

private:
    std::function<bool(const KeyPressEvent&)> action_;
};

RGBA focusRingColor(const Node& node) {
    RGBA c = Color::accentColor.resolve(node.env.get<ColorSchemeKey>());
    c.alpha *= 0.6;
    return c;
}

bool isFocused(const Node& node) {
    auto core = node.graph.lock();
    return core && core->focused.lock().get() == &node;
}

bool showsFocusRing(const Node& node) {
    auto core = node.graph.lock();
    return core && core->focusVisible && core->focused.lock().get() == &node &&
           (core->focusMovedByKeyboard || !node.env.get<FocusEffectDisabledKey>());
}

// Around the view's frame, outside it, in the accent colour; around what
// a button's style draws past its frame (a toolbar button's plate).
void drawFocusRing(const Node& node, RenderContext& ctx) {
    Rect frame = node.frame;
    const Node* inner = &node;
    for (int depth = 0; depth < 3 && inner->children.size() == 1; ++depth) {
        inner = inner->children.front().get();
        if (dynamic_cast<const ButtonDesc*>(inner->desc.get())) {
            if (const auto& style = inner->env.get<ButtonStyleKey>()) frame = style->focusRingFrame(inner->env, frame);
            break;
        }
    }
    Path ring = RoundedRectangle(4).path(frame.insetBy(-2, -2));
    ctx.list().add(draw::StrokePath{ring, focusRingColor(node), StrokeStyle{.lineWidth = 3}});
}

class FocusRingDesc final : public TransparentDesc {
public:
    using TransparentDesc::TransparentDesc;
    void render(const Node& node, RenderContext& ctx) const override {
        ctx.renderChildren(node);
        drawFocusRing(node, ctx);
    }
};

namespace {
// An embedded view that takes the keyboard itself, while it accepts it.
const KeyFocusTarget* keyTarget(const Node& node) {
    auto* t = dynamic_cast<const KeyFocusTarget*>(node.desc.get());
    return t && t->acceptsKeyFocus(node) ? t : nullptr;
}
// The embedded view a focusable view stands around (a focus binding
// around a hosted field), down its chain of single children: it takes the
// focus itself, so that its widget edits.
NodePtr innerKeyTarget(const Node& node) {
    for (const Node* n = &node; n->children.size() == 1;) {
        const NodePtr& c = n->children.front();
        if (keyTarget(*c)) return c;
        n = c.get();
    }
    return nullptr;
}
}  // namespace

class FocusableDesc final : public TransparentDesc {
public:
    FocusableDesc(View child, bool focusable, std::optional<Binding<bool>> binding)
        : TransparentDesc(std::move(child)), focusable_(focusable), binding_(std::move(binding)) {}
    bool focusable() const { return focusable_; }
    void focusChanged(bool focused) const {
        if (binding_ && binding_->get() != focused) binding_->set(focused);
    }
    // Tells the view that focus came or went: a focusable view its binding,
    // an embedded view its widget and the focus bindings around it.
    static void tell(const Node& node, bool focused) {
        if (auto* f = dynamic_cast<const FocusableDesc*>(node.desc.get())) {
            f->focusChanged(focused);
            return;
        }
        auto* t = dynamic_cast<const KeyFocusTarget*>(node.desc.get());
        if (!t) return;
        DescPtr keep = node.desc;
        t->keyFocusChanged(node, focused);
        for (auto p = node.parent.lock(); p && p->children.size() == 1; p = p->parent.lock())
            if (auto* f = dynamic_cast<const FocusableDesc*>(p->desc.get())) f->focusChanged(focused);
    }
    void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const override {
        TransparentDesc::update(node, pass, reason);
        if (!binding_) return;
        auto core = node.graph.lock();
        if (!core) return;
        bool wants = binding_->get();
        auto current = core->focused.lock();
        // Around an embedded field the field holds the focus (and edits).
        auto field = innerKeyTarget(node);
        const Node* holder = field ? field.get() : &node;
        if (wants && current.get() != holder) {
            auto self = field ? field : node.shared_from_this();
            pass.enqueue([self, current] {
                if (!self->isMounted) return;
                auto c = self->graph.lock();
                if (!c) return;
                c->focused = self;
                if (current && current->isMounted) {
                    tell(*current, false);
                    current->invalidate();
                }
                if (dynamic_cast<const KeyFocusTarget*>(self->desc.get())) tell(*self, true);
                self->invalidate();
            });
            core->focusVisible = true;
            core->focusMovedByKeyboard = false;
        } else if (!wants && current.get() == holder) {
            core->focused.reset();
            node.markDrawChanged(pass.stamp());
            if (field)
                pass.enqueue([field] {
                    if (field->isMounted) tell(*field, false);
                });
        }
    }
    void unmounted(Node& node, UpdatePass&) const override {
        if (auto core = node.graph.lock(); core && core->focused.lock().get() == &node) core->focused.reset();
    }
    void render(const Node& node, RenderContext& ctx) const override {
        ctx.renderChildren(node);
        if (showsFocusRing(node)) drawFocusRing(node, ctx);
    }

private:
    bool focusable_;
    std::optional<Binding<bool>> binding_;
};


std::optional<bool> keyboardFocusState(const Node& node) {
    auto* f = dynamic_cast<const FocusableDesc*>(node.desc.get());
    if (!(f && f->focusable()) && !keyTarget(node)) return std::nullopt;
    // A control disabled while it has focus (a button whose task runs)
    // keeps it, so the keyboard and a reader stay where they were.
    if (!node.env.get<IsEnabledKey>()) return isFocused(node) ? std::optional<bool>(true) : std::nullopt;
    return isFocused(node);
}

// MARK: Gesture candidates

namespace {

constexpr double kTapSlop = 10;
constexpr double kMultiTapInterval = 0.4;
constexpr double kVelocityWindow = 0.1;

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct TapHistory {
    double lastTime = -1e9;
    Point lastLocation;
    int count = 0;
};

}  // namespace

struct InputRouter::Candidate {
    enum class Phase { possible, recognized, failed, done };
    NodePtr node;
    std::optional<Gesture> gesture;  // none for a button
    GesturePriority priority = GesturePriority::normal;
    Phase phase = Phase::possible;
    bool won = false;
    Point start;
    Point location;
    double startTime = 0;
    std::deque<std::pair<double, Point>> samples;

    bool isButton() const { return !gesture.has_value(); }
    Point toSpace(Point p) const {
        auto* drag = gesture ? std::get_if<DragGesture>(&*gesture) : nullptr;
        return p - detail::coordinateSpaceOrigin(*node, drag ? drag->coordinateSpace : CoordinateSpace::local);
    }
    DragValue dragValue(double now) const {
        DragValue v;
        v.startLocation = toSpace(start);
        v.location = toSpace(location);
        v.translation = {location.x - start.x, location.y - start.y};
        v.time = now;
        // The speed over the last window ending now (or since the press),
        // from where the pointer was at the window's start: on the straight
        // line between the samples around it. Every event adds a sample, the
        // release too, so a pause before it counts as standing still (no
        // motion arrives while the pointer holds still).
        const double from = std::max(now - kVelocityWindow, startTime);
        if (now > from && !samples.empty()) {
            Point p0 = samples.front().second;
            for (std::size_t i = 1; i < samples.size(); ++i) {
                const auto& [t, p] = samples[i];
                if (t <= from) {
                    p0 = p;
                    continue;
                }
                const auto& [tp, pp] = samples[i - 1];
                const double f = tp < from ? (from - tp) / (t - tp) : 0;
                p0 = {pp.x + (p.x - pp.x) * f, pp.y + (p.y - pp.y) * f};
                break;
            }
            const double dt = now - from;
            v.velocity = {(location.x - p0.x) / dt, (location.y - p0.y) / dt};
        }
        // Constant deceleration to rest over the horizon covers half the
        // distance the current velocity would.
        double k = kDragPredictionHorizon / 2;
        v.predictedEndTranslation = {v.translation.width + v.velocity.width * k, v.translation.height + v.velocity.height * k};
        v.predictedEndLocation = {v.location.x + v.velocity.width * k, v.location.y + v.velocity.height * k};
        return v;
    }
    // Keeps the last sample at or before the speed window's start and
    // every one after it.
    void addSample(double now, Point p) {
        samples.emplace_back(now, p);
        while (samples.size() >= 2 && samples[1].first <= now - kVelocityWindow) samples.pop_front();
    }
    void setButtonPressed(bool pressed) const {
        auto& data = node->dataAs<ButtonNodeData>();
        if (data.isPressed == pressed) return;
        data.isPressed = pressed;
        node->invalidate();
    }
};

bool InputRouter::pointerDown(const std::vector<NodePtr>& path, Point location, double now) {
    // A new press ends whatever an earlier one left running (a release the
    // window never saw).
    cancel();
    bool hasGesture = std::any_of(path.begin(), path.end(), [](const NodePtr& n) {
        return dynamic_cast<const GestureDesc*>(n->desc.get()) != nullptr;
    });
    if (!hasGesture) return false;
    bool subviews = true;
    std::vector<std::shared_ptr<Candidate>> high, normal, simultaneous;
    for (const auto& n : path) {
        if (!subviews) break;
        if (auto* g = dynamic_cast<const GestureDesc*>(n->desc.get())) {
            if (contains(g->mask(), GestureMask::gesture) && n->env.get<IsEnabledKey>()) {
                auto c = std::make_shared<Candidate>();
                c->node = n;
                c->gesture = g->gesture();
                c->priority = g->priority();
                (c->priority == GesturePriority::high            ? high
                 : c->priority == GesturePriority::simultaneous ? simultaneous
                                                                 : normal)
                    .push_back(c);
            }
            if (!contains(g->mask(), GestureMask::subviews)) subviews = false;
        } else if (dynamic_cast<const ButtonDesc*>(n->desc.get()) && n->env.get<IsEnabledKey>()) {
            auto c = std::make_shared<Candidate>();
            c->node = n;
            normal.push_back(c);
        }
    }
    // High priority outermost first, then the rest innermost first.
    candidates_ = high;
    candidates_.insert(candidates_.end(), normal.rbegin(), normal.rend());
    candidates_.insert(candidates_.end(), simultaneous.begin(), simultaneous.end());
    for (auto& c : candidates_) {
        c->start = c->location = location;
        c->startTime = now;
        c->samples.emplace_back(now, location);
        if (c->isButton()) {
            c->setButtonPressed(true);
            continue;
        }
        std::visit(
            [&](const auto& g) {
                using G = std::decay_t<decltype(g)>;
                if constexpr (std::is_same_v<G, DragGesture>) {
                    if (g.minimumDistance <= 0) c->phase = Candidate::Phase::recognized;
                } else if constexpr (std::is_same_v<G, LongPressGesture>) {
                    if (g.pressing) g.pressing(true);
                } else if constexpr (std::is_same_v<G, TapGesture>) {
                    auto& h = c->node->dataAs<TapHistory>();
                    if (now - h.lastTime > kMultiTapInterval || distance(h.lastLocation, location) > kTapSlop) h.count = 0;
                }
            },
            *c->gesture);
    }
    resolve(location, now);
    return true;
}

bool InputRouter::pointerMoved(Point location, double now) {
    if (candidates_.empty()) return false;
    for (auto& c : candidates_) {
        if (c->phase == Candidate::Phase::failed || c->phase == Candidate::Phase::done) continue;
        c->location = location;
        c->addSample(now, location);
        double moved = distance(c->start, location);
        if (c->isButton()) {
            if (moved > kTapSlop) {
                c->phase = Candidate::Phase::failed;
                c->setButtonPressed(false);
            }
            continue;
        }
        std::visit(
            [&](const auto& g) {
                using G = std::decay_t<decltype(g)>;
                if constexpr (std::is_same_v<G, DragGesture>) {
                    if (c->phase == Candidate::Phase::possible && moved >= g.minimumDistance)
                        c->phase = Candidate::Phase::recognized;
                    if (c->won || (c->priority == GesturePriority::simultaneous && c->phase == Candidate::Phase::recognized)) {
                        auto v = c->dragValue(now);
                        if (g.update) g.update(&v);
                        if (g.changed) g.changed(v);
                    }
                } else if constexpr (std::is_same_v<G, LongPressGesture>) {
                    if (c->phase == Candidate::Phase::possible && moved > g.maximumDistance) {
                        c->phase = Candidate::Phase::failed;
                        if (g.pressing) g.pressing(false);
                    }
                } else {
                    if (c->phase == Candidate::Phase::possible && moved > kTapSlop) c->phase = Candidate::Phase::failed;
                }
            },
            *c->gesture);
    }
    resolve(location, now);
    return true;
}

bool InputRouter::pointerUp(Point location, double now) {
    if (candidates_.empty()) return false;
    for (auto& c : candidates_) {
        if (c->phase == Candidate::Phase::failed || c->phase == Candidate::Phase::done) continue;
        c->location = location;
        c->addSample(now, location);
        if (c->isButton()) {
            if (c->phase == Candidate::Phase::possible) c->phase = Candidate::Phase::recognized;
            continue;
        }
        std::visit(
            [&](const auto& g) {
                using G = std::decay_t<decltype(g)>;
                if constexpr (std::is_same_v<G, DragGesture>) {
                    if (c->phase == Candidate::Phase::possible) c->phase = Candidate::Phase::failed;
                } else if constexpr (std::is_same_v<G, LongPressGesture>) {
                    if (c->phase == Candidate::Phase::possible) {
                        c->phase = Candidate::Phase::failed;
                        if (g.pressing) g.pressing(false);
                    }
                } else {
                    if (c->phase != Candidate::Phase::possible) return;
                    auto& h = c->node->dataAs<TapHistory>();
                    h.count += 1;
                    h.lastTime = now;
                    h.lastLocation = location;
                    if (h.count >= g.count) {
                        h.count = 0;
                        c->phase = Candidate::Phase::recognized;
                    } else {
                        c->phase = Candidate::Phase::failed;
                    }
                }
            },
            *c->gesture);
    }
    resolve(location, now);
    // Whatever has not recognised by the release is over.
    auto pending = candidates_;
    for (auto& c : pending) {
        if (c->isButton()) c->setButtonPressed(false);
        if (c->won || (c->priority == GesturePriority::simultaneous && c->phase == Candidate::Phase::recognized)) {
            if (c->gesture) {
                if (auto* d = std::get_if<DragGesture>(&*c->gesture)) {
                    auto v = c->dragValue(now);
                    if (d->update) d->update(nullptr);
                    if (d->ended) d->ended(v);
                } else if (auto* t = std::get_if<TapGesture>(&*c->gesture); t && c->priority == GesturePriority::simultaneous) {
                    if (t->ended) t->ended();
                }
            }
        } else if (c->gesture && c->phase != Candidate::Phase::failed) {
            if (auto* d = std::get_if<DragGesture>(&*c->gesture); d && d->update) d->update(nullptr);
        }
    }
    finish();
    return true;
}

void InputRouter::tick(double now) {
    bool changed = false;
    for (auto& c : candidates_) {
        if (c->phase != Candidate::Phase::possible || !c->gesture) continue;
        if (auto* lp = std::get_if<LongPressGesture>(&*c->gesture); lp && now - c->startTime >= lp->minimumDuration) {
            c->phase = Candidate::Phase::recognized;
            changed = true;
            if (c->priority == GesturePriority::simultaneous) {
                if (lp->pressing) lp->pressing(false);
                if (lp->ended) lp->ended();
                c->phase = Candidate::Phase::done;
            }
        }
    }
    if (changed && !candidates_.empty()) resolve(candidates_.front()->location, now);
}

void InputRouter::resolve(Point, double now) {
    if (winner_) return;
    for (auto& c : candidates_) {
        if (c->priority == GesturePriority::simultaneous) break;
        if (c->phase == Candidate::Phase::failed) continue;
        if (c->phase == Candidate::Phase::possible) return;  // wait for the higher-ranked one
        winner_ = c;
        c->won = true;
        break;
    }
    if (!winner_) return;
    // Cancel the other exclusive candidates.
    for (auto& c : candidates_) {
        if (c == winner_ || c->priority == GesturePriority::simultaneous) continue;
        bool wasLive = c->phase != Candidate::Phase::failed;
        c->phase = Candidate::Phase::failed;
        if (c->isButton()) {
            c->setButtonPressed(false);
        } else if (auto* d = std::get_if<DragGesture>(&*c->gesture); d && wasLive && d->update) {
            d->update(nullptr);
        } else if (auto* lp = std::get_if<LongPressGesture>(&*c->gesture); lp && wasLive && lp->pressing) {
            lp->pressing(false);
        }
    }
    auto w = winner_;
    if (w->isButton()) {
        w->phase = Candidate::Phase::done;
        w->setButtonPressed(false);
        if (w->node->isMounted) {
            DescPtr keep = w->node->desc;
            static_cast<const ButtonDesc&>(*keep).trigger();
        }
        return;
    }
    if (auto* d = std::get_if<DragGesture>(&*w->gesture)) {
        // The first change of a drag that waited for its turn.
        auto v = w->dragValue(now);
        if (d->update) d->update(&v);
        if (d->changed) d->changed(v);
    } else if (auto* t = std::get_if<TapGesture>(&*w->gesture)) {
        w->phase = Candidate::Phase::done;
        if (t->ended) t->ended();
    } else if (auto* lp = std::get_if<LongPressGesture>(&*w->gesture)) {
        w->phase = Candidate::Phase::done;
        if (lp->pressing) lp->pressing(false);
        if (lp->ended) lp->ended();
    }
}

void InputRouter::cancel() {
    auto pending = candidates_;
    for (auto& c : pending) {
        if (c->isButton()) {
            c->setButtonPressed(false);
            continue;
        }
        if (c->phase == Candidate::Phase::failed || c->phase == Candidate::Phase::done) continue;
        if (auto* d = std::get_if<DragGesture>(&*c->gesture)) {
            const bool running = c->won || (c->priority == GesturePriority::simultaneous && c->phase == Candidate::Phase::recognized);
            if (d->update) d->update(nullptr);
            if (running && d->cancelled) d->cancelled();
        }
        if (auto* lp = std::get_if<LongPressGesture>(&*c->gesture); lp && lp->pressing) lp->pressing(false);
    }
    finish();
}

void InputRouter::finish() {
    candidates_.clear();
    winner_.reset();
}

// MARK: Hover and cursors

namespace {
void collectHoverTargets(const NodePtr& node, Point p, std::vector<NodePtr>& hover, const CursorDesc*& cursor) {
    if (!node->isMounted || !node->desc->isHitTestable(*node)) return;
    Point q = p;
    if (auto t = node->desc->visualTransform(*node)) q = t->inverted().apply(p);
    bool inside = node->frame.contains(q);
    if (inside) {
        if (dynamic_cast<const ContinuousHoverDesc*>(node->desc.get())) hover.push_back(node);
        if (auto* c = dynamic_cast<const CursorDesc*>(node->desc.get())) cursor = c;
    }
    std::vector<NodePtr> storage;
    const auto& order = node->desc->drawOrder(*node, storage);
    for (const auto& c : order) collectHoverTargets(c, q, hover, cursor);
    // Children outside the drawing order still hover; when the order is the
    // child list itself, a second walk would only repeat the first (twice
    // per level of a modifier chain, exponential in its depth).
    if (node->desc->kind() != ViewKind::regular && &order != &node->children)
        for (const auto& c : node->children) collectHoverTargets(c, q, hover, cursor);
}
}  // namespace

void InputRouter::hover(const NodePtr& root, Point location, bool inside,
                        const std::function<void(const std::string&)>& setCursor) {
    std::vector<NodePtr> now;
    const CursorDesc* cursor = nullptr;
    if (inside) collectHoverTargets(root, location, now, cursor);
    std::sort(now.begin(), now.end());
    now.erase(std::unique(now.begin(), now.end()), now.end());
    for (auto& w : hovering_) {
        auto n = w.lock();
        if (n && n->isMounted && !std::binary_search(now.begin(), now.end(), n))
            static_cast<const ContinuousHoverDesc&>(*n->desc).call(*n, false, location);
    }
    hovering_.clear();
    for (auto& n : now) {
        hovering_.push_back(n);
        static_cast<const ContinuousHoverDesc&>(*n->desc).call(*n, true, location);
    }
    std::string declared = cursor ? cursor->name() : "default";
    if (declared != declaredCursor_) {
        declaredCursor_ = declared;
        if (setCursor) setCursor(declared);
    }
}

// MARK: Keys

namespace {
// Focusable views in tree order, which is reading order: stacks list
// their children leading to trailing and mirror only their placement.
// A view made not focusable keeps the controls inside it out (a control
// takes focus through a focusable view around its own description).
// Only what is drawn counts: hidden screens of a navigation stack and
// invisible views take no focus.
// A focusable view around a control that takes focus itself (`focused`
// on a button) makes one stop with it: the outermost focusable view of a
// chain of single children.
NodePtr focusStop(const NodePtr& node) {
    NodePtr stop = node;
    for (auto p = node->parent.lock(); p && p->children.size() == 1; p = p->parent.lock()) {
        auto* f = dynamic_cast<const FocusableDesc*>(p->desc.get());
        if (f && !f->focusable()) break;
        if (f) stop = p;
    }
    return stop;
}
// `anchor` (optional) notes how many focusable views come before that node.
void collectFocusable(const NodePtr& node, std::vector<NodePtr>& out, const Node* anchor = nullptr,
                      std::optional<std::size_t>* before = nullptr) {
    if (anchor && node.get() == anchor && before) *before = out.size();
    if (!node->isMounted || node->isRemoving || !node->desc->isHitTestable(*node)) return;
    if (auto* f = dynamic_cast<const FocusableDesc*>(node->desc.get())) {
        if (!f->focusable()) return;
        // Around an embedded field, the field is the stop.
        if ((node->env.get<IsEnabledKey>() || isFocused(*node)) && focusStop(node) == node && !innerKeyTarget(*node))
            out.push_back(node);
    } else if (keyTarget(*node) && node->env.get<IsEnabledKey>()) {
        out.push_back(node);
    }
    std::vector<NodePtr> storage;
    for (const auto& c : node->desc->drawOrder(*node, storage)) collectFocusable(c, out, anchor, before);
}
// The frontmost view carrying `key` as its shortcut (the last drawn: a
// sheet over a form, the pane in front). Only what is drawn and takes the
// pointer answers, as for Tab: a screen a navigation push covers keeps its
// shortcuts to itself. Return and Escape go by the layer rule instead.
NodePtr findShortcut(const NodePtr& node, const KeyPressEvent& key) {
    if (!node->isMounted || node->isRemoving || !node->desc->isHitTestable(*node)) return nullptr;
    std::vector<NodePtr> storage;
    const auto& order = node->desc->drawOrder(*node, storage);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (auto found = findShortcut(*it, key)) return found;
    if (auto* s = dynamic_cast<const ShortcutDesc*>(node->desc.get());
        s && s->shortcut().key == key.key && s->shortcut().modifiers == key.modifiers &&
        node->env.get<IsEnabledKey>())
        return node;
    return nullptr;
}
// The first button, menu or tap handler inside a shortcut's view (or the
// focused view).
bool triggerInside(const NodePtr& node) {
    if (!node->isMounted || !node->env.get<IsEnabledKey>()) return false;
    if (auto* b = dynamic_cast<const ButtonDesc*>(node->desc.get())) {
        DescPtr keep = node->desc;
        b->trigger();
        return true;
    }
    if (auto* t = asClickTarget(*node)) {
        DescPtr keep = node->desc;
        if (t->activate(*node)) return true;
    }
    if (auto* g = dynamic_cast<const GestureDesc*>(node->desc.get())) {
        if (auto* t = std::get_if<TapGesture>(&g->gesture()); t && t->ended) {
            auto action = t->ended;
            action();
            return true;
        }
    }
    for (const auto& c : node->children)
        if (triggerInside(c)) return true;
    return false;
}
bool isInside(const Node& node, const Node& root) {
    for (const Node* n = &node; n; n = n->parent.lock().get())
        if (n == &root) return true;
    return false;
}

// MARK: Layers of the keyboard
//
// Return and Escape belong to the layer that holds the keyboard: the page
// (the scope the keys act in), a view marked keyboardLayer() (a bottom
// sheet, a pane) or one with the modal trait. Each layer's actions are its
// own; nested layers keep theirs.

bool isKeyboardLayer(const Node& node) {
    if (dynamic_cast<const KeyboardLayerDesc*>(node.desc.get())) return true;
    auto* t = dynamic_cast<const AccessibilityTraitsDesc*>(node.desc.get());
    return t && t->traits().isModal;
}
bool isShown(const Node& node) { return node.isMounted && !node.isRemoving && node.desc->isHitTestable(node); }
// The shown layers inside `scope` (itself first), back to front.
void collectLayers(const NodePtr& node, const NodePtr& scope, std::vector<NodePtr>& out) {
    if (!isShown(*node)) return;
    if (node != scope && isKeyboardLayer(*node)) out.push_back(node);
    std::vector<NodePtr> storage;
    for (const auto& c : node->desc->drawOrder(*node, storage)) collectLayers(c, scope, out);
}
// The frontmost shown view of `layer`'s own (outside nested layers) that
// `is` accepts, enabled or not.
template <class Pred>
NodePtr frontmostInLayer(const NodePtr& node, const NodePtr& layer, const Pred& is) {
    if (!isShown(*node) || (node != layer && isKeyboardLayer(*node))) return nullptr;
    std::vector<NodePtr> storage;
    const auto& order = node->desc->drawOrder(*node, storage);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (auto found = frontmostInLayer(*it, layer, is)) return found;
    return is(*node) ? node : nullptr;
}
bool carries(const Node& node, const KeyPressEvent& key) {
    auto* s = dynamic_cast<const ShortcutDesc*>(node.desc.get());
    return s && s->shortcut().key == key.key && s->shortcut().modifiers == key.modifiers;
}
bool isCancelButton(const Node& node) {
    auto* b = dynamic_cast<const ButtonDesc*>(node.desc.get());
    return b && b->role() == ButtonRole::cancel;
}
// The layer's action for Return (its default action) or Escape (its
// cancel action, else its button of the cancel role): the frontmost.
NodePtr layerAction(const NodePtr& layer, const KeyPressEvent& key) {
    if (auto carrier = frontmostInLayer(layer, layer, [&](const Node& n) { return carries(n, key); })) return carrier;
    if (key.key == KeyEquivalent::escape()) return frontmostInLayer(layer, layer, isCancelButton);
    return nullptr;
}
// The action the focused control itself is: a carrier of the key whose
// first stop it is, or a button of the cancel role for Escape.
NodePtr focusedAction(const NodePtr& focused, const KeyPressEvent& key) {
    for (NodePtr n = focused; n; n = n->parent.lock()) {
        if (carries(*n, key)) {
            std::vector<NodePtr> stops;
            collectFocusable(n, stops);
            return !stops.empty() && stops.front() == focused ? n : nullptr;
        }
        if (isKeyboardLayer(*n)) break;
    }
    if (key.key != KeyEquivalent::escape()) return nullptr;
    // The button the focus stop stands for (a focusable view around it).
    for (NodePtr n = focused; n; n = n->children.size() == 1 ? n->children.front() : nullptr)
        if (dynamic_cast<const ButtonDesc*>(n->desc.get())) return isCancelButton(*n) ? n : nullptr;
    return nullptr;
}
enum class LayerKey { ran, heldBack, none };
// Return or Escape by the layer rule: the focused control when it is that
// action; else the focused layer's action (nothing while it is disabled);
// only where that layer has none, the other shown layers' enabled ones,
// frontmost first. Where focus rests nowhere the frontmost layer holds it.
LayerKey layerKeyDown(const NodePtr& scope, const NodePtr& focused, const KeyPressEvent& key) {
    std::vector<NodePtr> layers{scope};
    collectLayers(scope, scope, layers);
    NodePtr holder = layers.back();
    if (focused) {
        for (NodePtr n = focused; n; n = n->parent.lock())
            if (n == scope || isKeyboardLayer(*n)) {
                if (std::find(layers.begin(), layers.end(), n) != layers.end()) holder = n;
                break;
            }
        if (auto own = focusedAction(focused, key); own && own->env.get<IsEnabledKey>() && triggerInside(own))
            return LayerKey::ran;
    }
    if (auto action = layerAction(holder, key)) {
        if (action->env.get<IsEnabledKey>()) triggerInside(action);
        return action->env.get<IsEnabledKey>() ? LayerKey::ran : LayerKey::heldBack;
    }
    bool disabledShown = false;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        if (*it == holder) continue;
        auto action = layerAction(*it, key);
        if (!action) continue;
        if (action->env.get<IsEnabledKey>() && triggerInside(action)) return LayerKey::ran;
        disabledShown = true;
    }
    return disabledShown ? LayerKey::heldBack : LayerKey::none;
}
// pressed: a press on an embedded view that takes the keyboard focuses it;
// the press itself, handed to that view, gives its widget the keys.
void setFocus(GraphCore& core, const NodePtr& next, bool visible, bool pressed = false) {
    core.focusMovedByKeyboard = visible;
    auto current = core.focused.lock();
    if (current == next) {
        if (next && core.focusVisible != visible) next->invalidate();
        core.focusVisible = visible;
        return;
    }
    core.focused = next;
    core.focusVisible = visible;
    if (current && current->isMounted) {
        FocusableDesc::tell(*current, false);
        current->invalidate();
    }
    if (next) {
        if (!pressed || !keyTarget(*next)) {
            FocusableDesc::tell(*next, true);
        } else {
            // The press hands the widget the keys; the bindings around it
            // still hear that it has focus.
            for (auto p = next->parent.lock(); p && p->children.size() == 1; p = p->parent.lock())
                if (auto* f = dynamic_cast<const FocusableDesc*>(p->desc.get())) f->focusChanged(true);
        }
        next->invalidate();
    }
}
}  // namespace

void InputRouter::modalChanged(GraphCore& core, const NodePtr& modal) {
    // The view that showed may be gone already (its node freed).
    auto shown = shownModal_.lock();
    if (shown == modal && (modal || !modalShown_)) return;
    shownModal_ = modal;
    modalShown_ = modal != nullptr;
    auto focused = core.focused.lock();
    if (focused && !focused->isMounted) focused.reset();
    if (modal) {
        // A modal view over another keeps the first opener.
        if (!shown && focused && !isInside(*focused, *modal)) focusBeforeModal_ = focused;
        if (!keyboardInUse_) return;
        std::vector<NodePtr> all;
        collectFocusable(modal, all);
        if (!all.empty()) setFocus(core, all.front(), true);
        return;
    }
    auto before = std::exchange(focusBeforeModal_, {}).lock();
    // Focus still in the closed view (or gone with it) returns to the
    // opener; focus the program put elsewhere meanwhile stays.
    const bool lost = !focused || (shown && isInside(*focused, *shown));
    if (lost && before && before->isMounted && keyboardFocusState(*before)) setFocus(core, before, keyboardInUse_);
    else if (lost && focused) setFocus(core, nullptr, false);
}

namespace {
void collectTopScreens(const NodePtr& node, std::vector<std::pair<NodePtr, const NavigationScreen*>>& out) {
    if (!node->isMounted || node->isRemoving) return;
    if (auto* s = dynamic_cast<const NavigationScreen*>(node->desc.get()); s && s->isTop()) out.emplace_back(node, s);
    for (const auto& c : node->children) collectTopScreens(c, out);
}
}  // namespace

void InputRouter::followNavigation(GraphCore& core, const NodePtr& root) {
    std::vector<std::pair<NodePtr, const NavigationScreen*>> screens;
    collectTopScreens(root, screens);
    for (const auto& [node, screen] : screens) {
        auto& memory = *screen->focusMemory();
        const std::size_t depth = screen->depth();
        if (memory.seen && memory.depth == depth && memory.top.lock() == node) continue;
        const bool first = !memory.seen;
        const std::size_t was = memory.depth;
        memory.seen = true;
        memory.depth = depth;
        memory.top = node;
        if (first || !keyboardInUse_) continue;
        auto focused = core.focused.lock();
        if (focused && !focused->isMounted) focused.reset();
        if (depth > was) {
            memory.openers.resize(depth);
            memory.openers[was] = focused;
        }
        NodePtr opener;
        if (depth < was && depth < memory.openers.size()) opener = memory.openers[depth].lock();
        memory.openers.resize(std::min(memory.openers.size(), depth));
        if (focused && isInside(*focused, *node)) continue;
        if (opener && opener->isMounted && isInside(*opener, *node) && keyboardFocusState(*opener)) {
            setFocus(core, opener, true);
            continue;
        }
        // The screen's first control, else the nearest one around it.
        for (NodePtr scope = node; scope; scope = scope->parent.lock()) {
            std::vector<NodePtr> all;
            collectFocusable(scope, all);
            if (all.empty()) continue;
            setFocus(core, all.front(), true);
            break;
        }
    }
}

void InputRouter::focusFromPress(const std::vector<NodePtr>& path) {
    keyboardInUse_ = false;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        auto* f = dynamic_cast<const FocusableDesc*>((*it)->desc.get());
        if (!f && keyTarget(**it)) {
            if (!(*it)->env.get<IsEnabledKey>()) return;
            if (auto core = (*it)->graph.lock()) setFocus(*core, *it, false, true);
            return;
        }
        if (!f) continue;
        // A control made not focusable takes no focus from a click either.
        if (!f->focusable() || !(*it)->env.get<IsEnabledKey>()) return;
        if (auto core = (*it)->graph.lock()) setFocus(*core, focusStop(*it), false);
        return;
    }
}

namespace {
// Whether a press on the node is its own (or a control's around it).
bool takesPress(const Node& node) {
    const ViewDesc* d = node.desc.get();
    if (dynamic_cast<const PointerTarget*>(d) || asClickTarget(node) || dynamic_cast<const ButtonDesc*>(d) ||
        dynamic_cast<const GestureDesc*>(d))
        return true;
    auto* f = dynamic_cast<const FocusableDesc*>(d);
    return f && f->focusable();
}
// The first embedded view inside that takes presses and the keyboard.
NodePtr firstField(const NodePtr& node) {
    if (!node->isMounted || node->isRemoving || !node->desc->isHitTestable(*node)) return nullptr;
    if (keyTarget(*node) && dynamic_cast<const PointerTarget*>(node->desc.get())) return node;
    std::vector<NodePtr> storage;
    for (const auto& c : node->desc->drawOrder(*node, storage))
        if (auto found = firstField(c)) return found;
    return nullptr;
}
}  // namespace

NodePtr fieldForBoxPress(const std::vector<NodePtr>& path) {
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (dynamic_cast<const TextFieldBoxDesc*>((*it)->desc.get()))
            return (*it)->env.get<IsEnabledKey>() ? firstField(*it) : nullptr;
        if (takesPress(**it)) return nullptr;
    }
    return nullptr;
}

bool InputRouter::moveFocus(const NodePtr& root, const NodePtr& from, bool backward) {
    auto core = root->graph.lock();
    if (!core) return false;
    std::vector<NodePtr> all;
    std::optional<std::size_t> before;
    collectFocusable(root, all, from.get(), &before);
    if (all.empty()) return false;
    const std::size_t count = all.size();
    std::size_t next = 0;
    if (!before) {
        next = backward ? count - 1 : 0;
    } else if (backward) {
        next = *before == 0 ? count - 1 : *before - 1;
    } else {
        // Focusable views inside `from` are part of it: the next one
        // follows them.
        std::size_t i = *before;
        while (i < count && isInside(*all[i], *from)) ++i;
        next = i % count;
    }
    // An embedded view that is the only stop keeps the keyboard.
    if (from && all[next] == from && keyTarget(*from)) return false;
    setFocus(*core, all[next], true);
    return true;
}

bool InputRouter::keyDown(const NodePtr& root, const KeyPressEvent& key, const std::function<bool()>& escape) {
    auto core = root->graph.lock();
    if (!core) return false;
    keyboardInUse_ = true;
    auto focused = core->focused.lock();
    if (focused && !focused->isMounted) focused.reset();
    // Focus left outside the part of the tree the keyboard acts in (under
    // a modal view) takes no keys; Tab then starts inside.
    if (escape && focused && !isInside(*focused, *root)) focused.reset();
    for (auto n = focused; n; n = n->parent.lock())
        if (auto* k = dynamic_cast<const KeyPressDesc*>(n->desc.get())) {
            DescPtr keep = n->desc;
            if (k->call(key)) return true;
        }
    if (key.key == KeyEquivalent::tab() &&
        (key.modifiers == EventModifiers::none || key.modifiers == EventModifiers::shift)) {
        std::vector<NodePtr> all;
        collectFocusable(root, all);
        if (all.empty()) return false;
        auto it = std::find(all.begin(), all.end(), focused);
        std::ptrdiff_t i = it == all.end() ? -1 : it - all.begin();
        auto count = static_cast<std::ptrdiff_t>(all.size());
        std::ptrdiff_t next = key.modifiers == EventModifiers::shift ? (i <= 0 ? count - 1 : i - 1) : (i + 1) % count;
        setFocus(*core, all[static_cast<std::size_t>(next)], true);
        return true;
    }
    // Space acts on the focused control (presses its button, flips its
    // toggle, opens its menu) before any shortcut. Return and Escape follow
    // the layer rule (layerKeyDown): a layer's disabled action keeps its
    // key, so neither reaches a form's action behind a sheet, nor the
    // focused control, which may be a destructive one. Only where nothing
    // shown carries Return does it act on focus the keyboard moved (focus a
    // click or the program set quietly acts on nothing).
    const bool plain = key.modifiers == EventModifiers::none;
    if (focused && plain && key.key == KeyEquivalent{"space"} && triggerInside(focused)) return true;
    if (plain && key.key == KeyEquivalent::returnKey()) {
        if (layerKeyDown(root, focused, key) != LayerKey::none) return true;
        return focused && showsFocusRing(*focused) && triggerInside(focused);
    }
    if (plain && key.key == KeyEquivalent::escape()) {
        // A modal view's escape action comes before its cancel buttons.
        if (escape && escape()) return true;
        return layerKeyDown(root, focused, key) != LayerKey::none;
    }
    if (auto s = findShortcut(root, key)) return triggerInside(s);
    return false;
}

}  // namespace detail

View withGesture(View content, Gesture gesture, GesturePriority priority, GestureMask mask) {
    return View(detail::makeDesc<detail::GestureDesc>(std::move(content), std::move(gesture), priority, mask));
}

namespace {
struct EnvironmentGestureView {
    View content;
    View body(ViewContext& ctx) const {
        const auto& g = ctx.environment<EnvironmentGestureKey>();
        if (!g) return content;
        return withGesture(content, *g, GesturePriority::normal, GestureMask::all);
    }
};
}  // namespace

View withEnvironmentGesture(View content) { return View(EnvironmentGestureView{std::move(content)}); }

View continuousHoverTracked(View content, CoordinateSpace space, std::function<void(HoverPhase)> action) {
    return View(detail::makeDesc<detail::ContinuousHoverDesc>(std::move(content), space, std::move(action)));
}
View withCursor(View content, std::string name) {
    return View(detail::makeDesc<detail::CursorDesc>(std::move(content), std::move(name)));
}
View withContentShape(View content, AnyShape shape, bool isRectangle) {
    return View(detail::makeDesc<detail::ContentShapeDesc>(std::move(content), std::move(shape), isRectangle));
}
View withKeyboardShortcut(View content, KeyboardShortcut shortcut) {
    return View(detail::makeDesc<detail::ShortcutDesc>(std::move(content), std::move(shortcut)));
}
View withKeyboardLayer(View content) { return View(detail::makeDesc<detail::KeyboardLayerDesc>(std::move(content))); }
View withTextFieldBox(View content) { return View(detail::makeDesc<detail::TextFieldBoxDesc>(std::move(content))); }
View withFocusable(View content, bool focusable, std::optional<Binding<bool>> focused) {
    return View(detail::makeDesc<detail::FocusableDesc>(std::move(content), focusable, std::move(focused)));
}
View withFocusRing(View content) { return View(detail::makeDesc<detail::FocusRingDesc>(std::move(content))); }
View withFocusEffectDisabled(View content, bool disabled) {
    return environmentWriter(std::move(content), [disabled](EnvironmentValues& env) { env.set<FocusEffectDisabledKey>(disabled); });
}
View keyPressHandled(View content, std::function<bool(const KeyPressEvent&)> action) {
    return View(detail::makeDesc<detail::KeyPressDesc>(std::move(content), std::move(action)));
}

}  // namespace nvk::ui
